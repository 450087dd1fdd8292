#include "cli_sound.h"

#include <dlfcn.h>
#include <sndfile.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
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
    decltype(&sf_writef_short) writeFrames;
    decltype(&sf_close) close;
    decltype(&sf_strerror) describe;
    decltype(&sf_format_check) formatCheck;
    decltype(&sf_version_string) version;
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
                         Find(library, "sf_writef_short", &found.writeFrames) &&
                         Find(library, "sf_close", &found.close) && Find(library, "sf_strerror", &found.describe) &&
                         Find(library, "sf_format_check", &found.formatCheck) &&
                         Find(library, "sf_version_string", &found.version);
        return all ? found : Sndfile{};
    }();
    return api.open != nullptr ? &api : nullptr;
}

class SndfileWriter : public SoundWriter {
public:
    // The descriptor stays ours: libsndfile is told not to close it, so it is closed
    // exactly once and its close is checked.
    // With `resample`, the frames go to the file at 48 kHz.
    SndfileWriter(const Sndfile& api, SNDFILE* file, int descriptor, bool resample)
        : api_(api), file_(file), descriptor_(descriptor) {
        if (resample) resampler_ = std::make_unique<Resampler48k>();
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
        const int closed = close(descriptor_);
        descriptor_ = -1;
        if (result == 0 && closed != 0) error_ = std::strerror(errno);
        return result == 0 && closed == 0;
    }

private:
    bool WriteShorts(const short* frames, sf_count_t count) {
        if (count == 0 || api_.writeFrames(file_, frames, count) == count) return true;
        error_ = api_.describe(file_);
        return false;
    }
    const Sndfile& api_;
    SNDFILE* file_;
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

SoundFormat FormatOfPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return SoundFormat::Wav;
    const std::string extension = path.substr(dot + 1);
    for (const FormatRow& row : Formats)
        if (strcasecmp(extension.c_str(), row.name) == 0) return row.format;
    return SoundFormat::Wav;
}

std::unique_ptr<SoundWriter> StartSoundWriter(SoundFormat format, int descriptor, int64_t frameCount,
                                              std::string* error) {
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
    SNDFILE* file = api->open(descriptor, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        *error = std::string(api->version()) + " cannot write " + FormatName(format) + ": " + api->describe(nullptr);
        close(descriptor);
        return nullptr;
    }
    return std::make_unique<SndfileWriter>(*api, file, descriptor, resample);
}
