// tunecrate-cli render: a module to a 16-bit stereo WAV file holding exactly the
// bytes the output device would play, block after block from the song's start.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli.h"
#include "output.h"
#include "playlength.h"
#include "render.h"

static_assert(std::endian::native == std::endian::little, "PCM words are written to the file as they lie");

namespace {

constexpr int64_t MaxRenderFrames = int64_t(60) * 60 * MixRate;  // 60 minutes
constexpr int32_t WavHeaderBytes = 44;
constexpr int32_t FrameBytes = 4;

struct RenderOptions {
    std::string input;
    int tune = 0;
    std::string output;
    double seconds = -1;  // < 0: not given
    int loops = 0;        // 0: not given
    PlayMode mode = PlayMode::Default;
};

int UsageError(const std::string& message) {
    return ::UsageError("render", "usage: tunecrate-cli render FILE|--tune N -o OUT.wav [--seconds S] [--loops N] [--mode ft2|native]",
                      message);
}

// 0 when the arguments are complete, else the exit code of a usage error.
int ParseOptions(int argc, char** argv, RenderOptions* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--tune" || argument == "-o" || argument == "--output" || argument == "--seconds" ||
            argument == "--loops" || argument == "--mode") {
            if (!hasValue) return UsageError(argument + " needs a value");
            const char* value = argv[++i];
            long number = 0;
            if (argument == "--tune") {
                if (!ParseWholeNumber(value, 1, 9, &number)) return UsageError("--tune takes a number from 1 to 9");
                options->tune = int(number);
            } else if (argument == "--loops") {
                if (!ParseWholeNumber(value, 1, 1000, &number)) return UsageError("--loops takes a number from 1 to 1000");
                options->loops = int(number);
            } else if (argument == "--mode") {
                if (!ParseMode(value, &options->mode)) return UsageError("--mode takes ft2 or native");
            } else if (argument == "--seconds") {
                if (!ParseSeconds(value, &options->seconds))
                    return UsageError("--seconds takes a number of seconds, 0 or more");
            } else {
                options->output = value;
            }
        } else if (argument.size() > 1 && argument[0] == '-') {
            return UsageError("unknown option " + argument);
        } else if (!options->input.empty()) {
            return UsageError("only one module at a time");
        } else {
            options->input = argument;
        }
    }
    if (const char* problem = ModuleChoiceProblem(options->input, options->tune)) return UsageError(problem);
    if (options->output.empty()) return UsageError("no output file given (-o OUT.wav)");
    if (options->seconds >= 0 && options->loops != 0) return UsageError("give --seconds or --loops, not both");
    return 0;
}

void Put16(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}
void Put32(uint8_t* at, uint32_t value) {
    Put16(at, value);
    Put16(at + 2, value >> 16);
}

void MakeWavHeader(uint8_t* header, uint32_t dataBytes) {
    std::memcpy(header, "RIFF", 4);
    Put32(header + 4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, 16);        // format chunk size
    Put16(header + 20, 1);         // PCM
    Put16(header + 22, 2);         // channels
    Put32(header + 24, MixRate);   // frames per second
    Put32(header + 28, MixRate * FrameBytes);
    Put16(header + 32, FrameBytes);
    Put16(header + 34, 16);        // bits per sample
    std::memcpy(header + 36, "data", 4);
    Put32(header + 40, dataBytes);
}

std::string FormatDuration(int64_t frames) {
    const int64_t tenths = frames * 10 / MixRate;
    char text[32];
    std::snprintf(text, sizeof(text), "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                  static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
    return text;
}

// The file being written: a temporary name beside the final one until it is complete.
struct OutputFile {
    std::string finalPath;
    std::string temporaryPath;
    FILE* stream = nullptr;
    char buffer[1 << 16];
};

bool OpenOutput(OutputFile& file, const std::string& path) {
    file.finalPath = path;
    file.temporaryPath = path + ".partial-XXXXXX";
    const int descriptor = mkstemp(file.temporaryPath.data());
    if (descriptor < 0) return false;
    // mkstemp gives 0600; a finished file gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    file.stream = fdopen(descriptor, "wb");
    if (file.stream == nullptr) {
        const int error = errno;
        close(descriptor);
        unlink(file.temporaryPath.c_str());
        errno = error;
        return false;
    }
    setvbuf(file.stream, file.buffer, _IOFBF, sizeof(file.buffer));
    return true;
}

bool FinishOutput(OutputFile& file) {
    const bool flushed = std::fflush(file.stream) == 0;
    int error = errno;
    const bool closed = std::fclose(file.stream) == 0;
    if (flushed && !closed) error = errno;
    file.stream = nullptr;
    if (flushed && closed && std::rename(file.temporaryPath.c_str(), file.finalPath.c_str()) == 0) return true;
    if (flushed && closed) error = errno;
    unlink(file.temporaryPath.c_str());
    errno = error;
    return false;
}

void AbandonOutput(OutputFile& file) {
    if (file.stream != nullptr) std::fclose(file.stream);
    file.stream = nullptr;
    unlink(file.temporaryPath.c_str());
}

// The highest and the lowest of the 16-bit samples of count frames, both sides,
// starting from 0; eight samples at a time where SSE2 is at hand.
void SampleRange(const uint32_t* pcm, int32_t count, int32_t* highest, int32_t* lowest) {
    int32_t top = 0;
    int32_t bottom = 0;
    int32_t i = 0;
#ifdef __SSE2__
    __m128i high = _mm_setzero_si128();
    __m128i low = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
        const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pcm + i));
        high = _mm_max_epi16(high, samples);
        low = _mm_min_epi16(low, samples);
    }
    alignas(16) int16_t highs[8];
    alignas(16) int16_t lows[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
    _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
    for (int lane = 0; lane < 8; ++lane) {
        top = std::max<int32_t>(top, highs[lane]);
        bottom = std::min<int32_t>(bottom, lows[lane]);
    }
#endif
    for (; i < count; ++i) {
        const int32_t left = int16_t(pcm[i] & 0xFFFF);
        const int32_t right = int16_t(pcm[i] >> 16);
        top = std::max(top, std::max(left, right));
        bottom = std::min(bottom, std::min(left, right));
    }
    *highest = top;
    *lowest = bottom;
}

struct Progress {
    bool shown = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDrawn = start;
};

void DrawProgress(Progress& progress, int64_t done, int64_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (now - progress.lastDrawn < std::chrono::milliseconds(100)) return;
    progress.lastDrawn = now;
    progress.shown = true;
    const double elapsed = std::chrono::duration<double>(now - progress.start).count();
    const double speed = elapsed > 0 ? double(done) / MixRate / elapsed : 0;
    constexpr int Width = 30;
    const int filled = int(done * Width / (total > 0 ? total : 1));
    char bar[Width + 1];
    for (int i = 0; i < Width; ++i) bar[i] = i < filled ? '#' : '-';
    bar[Width] = '\0';
    std::fprintf(stderr, "\r[%s] %3d%%  %.1f s  %.0fx real time ", bar, int(done * 100 / (total > 0 ? total : 1)),
                 elapsed, speed);
    std::fflush(stderr);
}

}  // namespace

int RunRender(int argc, char** argv) {
    RenderOptions options;
    if (const int usage = ParseOptions(argc, argv, &options)) return usage;

    std::string error;
    Song* song = LoadModuleArgument(options.input, options.tune, &error, options.mode);
    if (song == nullptr) {
        std::fprintf(stderr, "tunecrate-cli: cannot load %s: %s\n", ModuleTitle(options.input, options.tune).c_str(),
                     error.c_str());
        return 1;
    }

    int64_t frames = 0;
    bool capped = false;
    if (options.seconds >= 0) {
        const double wanted = std::floor(options.seconds * MixRate);
        capped = wanted > double(MaxRenderFrames);
        frames = capped ? MaxRenderFrames : int64_t(wanted);
    } else {
        // One frame over the cap tells a song that reaches it from one that ends there.
        frames = MeasurePlayLength(*song, options.loops > 0 ? options.loops : 1, MaxRenderFrames + 1);
        // A song with too many rows to follow to its end plays to the limit.
        capped = frames > MaxRenderFrames || frames < 0;
        if (capped) frames = MaxRenderFrames;
    }
    if (capped) std::fputs("tunecrate-cli: warning: the render stops at the 60-minute limit\n", stderr);

    OutputFile file;
    if (!OpenOutput(file, options.output)) {
        std::fprintf(stderr, "tunecrate-cli: cannot write %s: %s\n", options.output.c_str(), std::strerror(errno));
        FreeSong(song);
        return 1;
    }
    uint8_t header[WavHeaderBytes];
    MakeWavHeader(header, uint32_t(frames * FrameBytes));
    bool written = std::fwrite(header, 1, sizeof(header), file.stream) == sizeof(header);
    int writeError = written ? 0 : errno;

    InterruptCatcher catcher;
    const bool showProgress = isatty(STDERR_FILENO) != 0;
    Progress progress;

    // Blocks of the device's length, so that the file holds the device's bytes.
    static float mix[2 * RenderBlockFrames];
    static uint32_t pcm[RenderBlockFrames];
    StartRender(*song);
    int64_t done = 0;
    int32_t peak = 0;
    int64_t clipped = 0;
    while (written && done < frames && !Interrupted) {
        RenderSongBlock(*song, mix, pcm, RenderBlockFrames);
        const int32_t count = frames - done < RenderBlockFrames ? int32_t(frames - done) : RenderBlockFrames;
        int32_t highest = 0;
        int32_t lowest = 0;
        SampleRange(pcm, count, &highest, &lowest);
        peak = std::max(peak, std::max(highest, -lowest));
        if (highest == 32767 || lowest == -32768) {
            // Only a block that reaches full scale can hold a clipped sample: one
            // whose mix rounds beyond the 16-bit range.
            for (int32_t i = 0; i < count * 2; ++i)
                if (mix[i] >= 32767.5f || mix[i] < -32768.5f) ++clipped;
        }
        written = std::fwrite(pcm, FrameBytes, size_t(count), file.stream) == size_t(count);
        if (!written) writeError = errno;
        done += count;
        if (showProgress) DrawProgress(progress, done, frames);
    }
    EndRender();
    FreeSong(song);
    if (progress.shown) std::fputs("\r\033[K", stderr);

    if (Interrupted) {
        AbandonOutput(file);
        std::fputs("tunecrate-cli: render interrupted; nothing written\n", stderr);
        return 1;
    }
    if (!written) {
        AbandonOutput(file);
        std::fprintf(stderr, "tunecrate-cli: cannot write %s: %s\n", options.output.c_str(), std::strerror(writeError));
        return 1;
    }
    if (!FinishOutput(file)) {
        std::fprintf(stderr, "tunecrate-cli: cannot write %s: %s\n", options.output.c_str(), std::strerror(errno));
        return 1;
    }

    char level[32];
    if (peak == 0) {
        std::snprintf(level, sizeof(level), "silent");
    } else {
        std::snprintf(level, sizeof(level), "peak %.1f dBFS", 20.0 * std::log10(peak / 32768.0));
    }
    std::printf("rendered %s (%lld frames) to %s: %s, %lld clipped samples\n", FormatDuration(frames).c_str(),
                static_cast<long long>(frames), options.output.c_str(), level, static_cast<long long>(clipped));
    return 0;
}
