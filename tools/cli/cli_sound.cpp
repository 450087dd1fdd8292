#include "cli_sound.h"

#include <dlfcn.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <utility>
#include <vector>

#include "cli_resample.h"
#include "mixer.h"

static_assert(std::endian::native == std::endian::little, "PCM words are written as they lie in memory");

namespace {

constexpr int32_t FrameBytes = 4;
constexpr int32_t WavHeaderBytes = 44;

struct FormatRow {
    SoundFormat format;
    const char* name;
    int sndfileFormat;  // libsndfile's major and minor format; 0 for our own WAV
};
constexpr FormatRow Formats[] = {
    {SoundFormat::Wav, "wav", 0},
    {SoundFormat::Flac, "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {SoundFormat::Ogg, "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {SoundFormat::Opus, "opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
    {SoundFormat::Mp3, "mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
};

const FormatRow& RowOf(SoundFormat format) {
    for (const FormatRow& row : Formats)
        if (row.format == format) return row;
    return Formats[0];
}

void Put16(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}
void Put32(uint8_t* at, uint32_t value) {
    Put16(at, value);
    Put16(at + 2, value >> 16);
}

// The header of a 16-bit stereo PCM file of dataBytes bytes: known before the
// first frame, so the file can go to a pipe as it is written.
void MakeWavHeader(uint8_t* header, uint32_t dataBytes) {
    std::memcpy(header, "RIFF", 4);
    Put32(header + 4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, 16);  // format chunk size
    Put16(header + 20, 1);   // PCM
    Put16(header + 22, 2);   // channels
    Put32(header + 24, MixRate);
    Put32(header + 28, MixRate * FrameBytes);
    Put16(header + 32, FrameBytes);
    Put16(header + 34, 16);  // bits per sample
    std::memcpy(header + 36, "data", 4);
    Put32(header + 40, dataBytes);
}

class WavWriter : public SoundWriter {
public:
    explicit WavWriter(FILE* stream) : stream_(stream) { setvbuf(stream_, buffer_, _IOFBF, sizeof(buffer_)); }
    ~WavWriter() override {
        if (stream_ != nullptr) std::fclose(stream_);
    }
    bool Header(int64_t frames) {
        uint8_t header[WavHeaderBytes];
        MakeWavHeader(header, uint32_t(frames * FrameBytes));
        return Check(std::fwrite(header, 1, sizeof(header), stream_) == sizeof(header));
    }
    bool Write(const uint32_t* frames, int32_t count) override {
        return Check(std::fwrite(frames, FrameBytes, size_t(count), stream_) == size_t(count));
    }
    bool Finish() override {
        const bool flushed = Check(std::fflush(stream_) == 0);
        const bool closed = std::fclose(stream_) == 0;
        stream_ = nullptr;
        return flushed && Check(closed);
    }

private:
    bool Check(bool ok) {
        if (!ok) error_ = std::strerror(errno);
        return ok;
    }
    FILE* stream_;
    char buffer_[1 << 16];
};

// The few libsndfile calls, found when the library is first needed.
struct Sndfile {
    decltype(&sf_open_fd) open;
    decltype(&sf_open_virtual) openVirtual;
    decltype(&sf_writef_short) writeFrames;
    decltype(&sf_close) close;
    decltype(&sf_strerror) describe;
    decltype(&sf_format_check) formatCheck;
    decltype(&sf_version_string) version;
    decltype(&sf_set_string) setString;
};

template <typename Function>
bool Find(void* library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
    return *function != nullptr;
}

// Looked up once, by whichever render thread needs it first.
const Sndfile* LoadSndfile() {
    static const Sndfile api = [] {
        Sndfile found{};
        void* library = dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return Sndfile{};
        const bool all = Find(library, "sf_open_fd", &found.open) &&
                         Find(library, "sf_open_virtual", &found.openVirtual) &&
                         Find(library, "sf_writef_short", &found.writeFrames) &&
                         Find(library, "sf_close", &found.close) && Find(library, "sf_strerror", &found.describe) &&
                         Find(library, "sf_format_check", &found.formatCheck) &&
                         Find(library, "sf_version_string", &found.version) &&
                         Find(library, "sf_set_string", &found.setString);
        return all ? found : Sndfile{};
    }();
    return api.open != nullptr ? &api : nullptr;
}

// The file's bytes as libsndfile hands them over, each write checked here: the
// library does not report every failed write (an encoder's last flush at its close
// among them), so the first failure is kept and the writer asks for it.
struct CheckedFile {
    int descriptor = -1;
    int failure = 0;  // errno of the first failed call
};

sf_count_t CheckedLength(void* user) {
    auto* file = static_cast<CheckedFile*>(user);
    struct stat status {};
    if (fstat(file->descriptor, &status) != 0) {
        if (file->failure == 0) file->failure = errno;
        return -1;
    }
    return status.st_size;
}

sf_count_t CheckedSeek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<CheckedFile*>(user);
    const off_t at = lseek(file->descriptor, off_t(offset), whence);
    if (at < 0 && file->failure == 0) file->failure = errno;
    return at;
}

sf_count_t CheckedRead(void* bytes, sf_count_t count, void* user) {
    auto* file = static_cast<CheckedFile*>(user);
    const ssize_t got = read(file->descriptor, bytes, size_t(count));
    return got < 0 ? 0 : got;
}

sf_count_t CheckedWrite(const void* bytes, sf_count_t count, void* user) {
    auto* file = static_cast<CheckedFile*>(user);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t wrote = write(file->descriptor, static_cast<const char*>(bytes) + done, size_t(count - done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            if (file->failure == 0) file->failure = wrote < 0 ? errno : EIO;
            break;
        }
        done += wrote;
    }
    return done;
}

sf_count_t CheckedTell(void* user) { return CheckedSeek(0, SEEK_CUR, user); }

SF_VIRTUAL_IO CheckedIo{CheckedLength, CheckedSeek, CheckedRead, CheckedWrite, CheckedTell};

class SndfileWriter : public SoundWriter {
public:
    // The descriptor stays ours, closed exactly once and its close checked. A file
    // that can seek goes through CheckedFile; a pipe or a device is handed to
    // libsndfile as it is, since the library then knows not to seek in it.
    // With `resample`, the frames go to the file at 48 kHz.
    SndfileWriter(const Sndfile& api, std::unique_ptr<CheckedFile> checked, int descriptor, bool resample)
        : api_(api), checked_(std::move(checked)), descriptor_(descriptor) {
        if (resample) resampler_ = std::make_unique<Resampler48k>();
    }
    // The tags go in before the first frame: the formats keep them in their headers.
    bool Open(SF_INFO* info, const SoundTags& tags) {
        file_ = checked_ ? api_.openVirtual(&CheckedIo, SFM_WRITE, info, checked_.get())
                         : api_.open(descriptor_, SFM_WRITE, info, SF_FALSE);
        if (file_ == nullptr) return false;
        const std::pair<int, const std::string*> fields[] = {
            {SF_STR_TITLE, &tags.title},     {SF_STR_ARTIST, &tags.artist},      {SF_STR_SOFTWARE, &tags.encoder},
            {SF_STR_COMMENT, &tags.comment}, {SF_STR_TRACKNUMBER, &tags.track},
        };
        // A tag the format cannot hold is left out; the sound is what matters.
        for (const auto& [type, text] : fields)
            if (!text->empty()) api_.setString(file_, type, text->c_str());
        return true;
    }
    ~SndfileWriter() override {
        if (file_ != nullptr) api_.close(file_);
        if (descriptor_ >= 0) close(descriptor_);
    }
    bool Write(const uint32_t* frames, int32_t count) override {
        if (resampler_) {
            resampled_.clear();
            resampler_->Push(frames, count, &resampled_);
            return WriteShorts(resampled_.data(), sf_count_t(resampled_.size() / 2));
        }
        // The words are left, right 16-bit pairs in memory: libsndfile's interleaved shorts.
        return WriteShorts(reinterpret_cast<const short*>(frames), count);
    }
    bool Finish() override {
        if (resampler_) {
            resampled_.clear();
            resampler_->Finish(&resampled_);
            if (!WriteShorts(resampled_.data(), sf_count_t(resampled_.size() / 2))) return false;
        }
        const int result = api_.close(file_);
        file_ = nullptr;
        if (result != 0) error_ = api_.describe(nullptr);
        const bool written = result == 0 && !Failed();
        const int closed = close(descriptor_);
        descriptor_ = -1;
        if (written && closed != 0) error_ = std::strerror(errno);
        return written && closed == 0;
    }

private:
    bool Failed() {
        if (!checked_ || checked_->failure == 0) return false;
        error_ = std::strerror(checked_->failure);
        return true;
    }
    bool WriteShorts(const short* frames, sf_count_t count) {
        if (count == 0) return !Failed();
        if (api_.writeFrames(file_, frames, count) == count && !Failed()) return true;
        if (!Failed()) error_ = api_.describe(file_);
        return false;
    }
    const Sndfile& api_;
    std::unique_ptr<CheckedFile> checked_;
    SNDFILE* file_ = nullptr;
    int descriptor_;
    std::unique_ptr<Resampler48k> resampler_;
    std::vector<int16_t> resampled_;
};

}  // namespace

const char* FormatName(SoundFormat format) { return RowOf(format).name; }

bool FormatByName(const std::string& name, SoundFormat* format) {
    for (const FormatRow& row : Formats)
        if (name == row.name) {
            *format = row.format;
            return true;
        }
    return false;
}

std::string ExtensionOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot + 1);
}

bool FormatByExtension(const std::string& extension, SoundFormat* format) {
    for (const FormatRow& row : Formats)
        if (strcasecmp(extension.c_str(), row.name) == 0) {
            *format = row.format;
            return true;
        }
    return false;
}

SoundFormat FormatOfPath(const std::string& path) {
    SoundFormat format = SoundFormat::Wav;
    FormatByExtension(ExtensionOf(path), &format);
    return format;
}

std::unique_ptr<SoundWriter> StartSoundWriter(SoundFormat format, int descriptor, int64_t frameCount,
                                              std::string* error, const SoundTags& tags) {
    if (format == SoundFormat::Wav) {
        FILE* stream = fdopen(descriptor, "wb");
        if (stream == nullptr) {
            *error = std::strerror(errno);
            close(descriptor);
            return nullptr;
        }
        auto writer = std::make_unique<WavWriter>(stream);
        if (!writer->Header(frameCount)) {
            *error = writer->Error();
            return nullptr;
        }
        return writer;
    }
    const Sndfile* api = LoadSndfile();
    if (api == nullptr) {
        *error = std::string("writing ") + FormatName(format) + " needs libsndfile (libsndfile.so.1), not found";
        close(descriptor);
        return nullptr;
    }
    SF_INFO info{};
    // The Opus encoder takes 48 kHz and a few lower rates, not 44.1 kHz.
    const bool resample = format == SoundFormat::Opus;
    info.samplerate = resample ? 48000 : MixRate;
    info.channels = 2;
    info.format = RowOf(format).sndfileFormat;
    if (!api->formatCheck(&info)) {
        *error = std::string(api->version()) + " cannot write " + FormatName(format);
        close(descriptor);
        return nullptr;
    }
    std::unique_ptr<CheckedFile> checked;
    if (lseek(descriptor, 0, SEEK_CUR) >= 0) {
        checked = std::make_unique<CheckedFile>();
        checked->descriptor = descriptor;
    }
    auto writer = std::make_unique<SndfileWriter>(*api, std::move(checked), descriptor, resample);
    if (!writer->Open(&info, tags)) {
        *error = std::string(api->version()) + " cannot write " + FormatName(format) + ": " + api->describe(nullptr);
        return nullptr;
    }
    return writer;
}
