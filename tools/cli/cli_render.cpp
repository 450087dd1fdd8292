// tunecrate-cli render: modules to sound files holding exactly the samples the
// output device would play, block after block from the song's start.
#include "cli_render.h"

#include <sys/stat.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <memory>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "cli.h"
#include "cli_output.h"
#include "cli_text.h"
#include "loudness.h"
#include "player.h"
#include "playlength.h"
#include "render.h"

namespace {

constexpr int64_t MaxRenderFrames = int64_t(60) * 60 * MixRate;  // 60 minutes

std::string FormatDuration(int64_t frames) {
    const int64_t tenths = frames * 10 / MixRate;
    char text[32];
    std::snprintf(text, sizeof(text), "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                  static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
    return text;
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

// What a finished render measured.
struct Levels {
    int32_t peak = 0;
    int64_t clipped = 0;
};

// What of the song a file holds: so many frames from the start of an order.
struct Placement {
    int64_t frames;
    int32_t startOrder;  // 0: the song's start; else a subsong's
};

// Renders the song from its start with `audible` channels heard into the writer.
// False when writing failed or an interrupt came.
bool RenderInto(Song& song, const Placement& placement, uint32_t audible, const SoundSettings& sound,
                SoundWriter& writer, bool showProgress, Levels* levels) {
    const int64_t frames = placement.frames;
    Progress progress;
    // Blocks of the device's length, so that the file holds the device's bytes.
    alignas(16) float mix[2 * RenderBlockFrames];
    alignas(16) uint32_t pcm[RenderBlockFrames];
    // A player of this render's own: renders on other threads keep theirs.
    const auto player = std::make_unique<Player>();
    player->mixer.audibleChannels.store(audible);
    player->sound = sound;
    StartRenderAtOrder(*player, song, placement.startOrder);
    int64_t done = 0;
    bool written = true;
    while (written && done < frames && !Interrupted) {
        RenderSongBlock(*player, mix, pcm, RenderBlockFrames);
        const int32_t count = frames - done < RenderBlockFrames ? int32_t(frames - done) : RenderBlockFrames;
        int32_t highest = 0;
        int32_t lowest = 0;
        SampleRange(pcm, count, &highest, &lowest);
        levels->peak = std::max(levels->peak, std::max(highest, -lowest));
        if (highest == 32767 || lowest == -32768) {
            // Only a block that reaches full scale can hold a clipped sample: one
            // whose mix rounds beyond the 16-bit range.
            for (int32_t i = 0; i < count * 2; ++i)
                if (mix[i] >= 32767.5f || mix[i] < -32768.5f) ++levels->clipped;
        }
        written = writer.Write(pcm, count);
        done += count;
        if (showProgress) DrawProgress(progress, done, frames);
    }
    EndRender(*player);
    if (progress.shown) std::fputs("\r\033[K", stderr);
    return written && !Interrupted;
}

// The highest sample a normalized render may reach: one below full scale, so that no
// rounding of the gained mix lands on the clipping level.
constexpr double NormalizePeak = 32766.0;

// The first pass of --normalize: the song's integrated loudness and its highest sample
// as the render would give them, from the float mix before it is rounded and clipped.
// False when an interrupt came.
bool MeasureMix(Song& song, const Placement& placement, uint32_t audible, const SoundSettings& sound,
                loudness::LoudnessFigures* figures, double* peak) {
    alignas(16) float mix[2 * RenderBlockFrames];
    alignas(16) uint32_t pcm[RenderBlockFrames];
    const auto player = std::make_unique<Player>();
    player->mixer.audibleChannels.store(audible);
    player->sound = sound;
    StartRenderAtOrder(*player, song, placement.startOrder);
    loudness::LoudnessMeter meter(MixRate);
    float highest = 0;
    for (int64_t done = 0; done < placement.frames && !Interrupted;) {
        RenderSongBlock(*player, mix, pcm, RenderBlockFrames);
        const int32_t count = placement.frames - done < RenderBlockFrames ? int32_t(placement.frames - done)
                                                                          : RenderBlockFrames;
        meter.Add(mix, size_t(count));
        for (int32_t i = 0; i < 2 * count; ++i) highest = std::max(highest, std::fabs(mix[i]));
        done += count;
    }
    EndRender(*player);
    *figures = meter.Result();
    *peak = highest;
    return !Interrupted;
}

// The gain in dB that brings the measured song to `target` LUFS, held where it would
// take the peak beyond NormalizePeak; warns, naming the level reached, when held.
double NormalizeGain(const loudness::LoudnessFigures& figures, double peak, double target, const std::string& title) {
    if (!std::isfinite(figures.integratedLufs) || peak <= 0) {
        std::fprintf(stderr, "tunecrate-cli: warning: %s is silent; rendered without a gain\n", title.c_str());
        return 0;
    }
    const double gain = target - figures.integratedLufs;
    // A hair under the limit: the gained mix is rounded to single precision once more.
    const double most = 20.0 * std::log10(NormalizePeak / peak) - 1e-4;
    if (gain <= most) return gain;
    std::fprintf(stderr,
                 "tunecrate-cli: warning: %s reaches %.1f LUFS, not %.1f: a louder render would clip "
                 "(gain held at %+.1f dB)\n",
                 title.c_str(), figures.integratedLufs + most, target, most);
    return most;
}

enum class Kept { Written, Silent, Failed };

// One sound file of the song. With dropSilent, a render that stays silent is not
// kept (unless written in place).
Kept RenderToPath(Song& song, const Placement& placement, uint32_t audible, const SoundSettings& sound,
                  const std::string& path, SoundFormat format, const SoundTags& tags, bool showProgress,
                  bool dropSilent, const FileIdentity& input) {
    const int64_t frames = placement.frames;
    std::string error;
    OutputTarget target;
    if (!OpenOutputTarget(path, &target, &error, input)) {
        std::fprintf(stderr, "tunecrate-cli: cannot write %s: %s\n", TerminalText(path).c_str(), error.c_str());
        return Kept::Failed;
    }
    std::unique_ptr<SoundWriter> writer = StartSoundWriter(format, TakeDescriptor(target), frames, &error, tags);
    if (!writer) {
        AbandonOutputTarget(target);
        std::fprintf(stderr, "tunecrate-cli: cannot write %s: %s\n", TerminalText(path).c_str(), error.c_str());
        return Kept::Failed;
    }
    Levels levels;
    const bool rendered = RenderInto(song, placement, audible, sound, *writer, showProgress, &levels);
    if (!rendered || !writer->Finish()) {
        const std::string reason = writer->Error();
        writer.reset();
        AbandonOutputTarget(target);
        if (Interrupted) {
            std::fprintf(stderr, "tunecrate-cli: render interrupted; %s\n",
                         target.inPlace ? "output cut short" : "nothing written");
        } else {
            std::fprintf(stderr, "tunecrate-cli: cannot write %s: %s\n", TerminalText(path).c_str(), reason.c_str());
        }
        return Kept::Failed;
    }
    writer.reset();
    if (dropSilent && levels.peak == 0 && !target.inPlace) {
        AbandonOutputTarget(target);
        return Kept::Silent;
    }
    if (!CommitOutputTarget(target, &error)) {
        std::fprintf(stderr, "tunecrate-cli: cannot write %s: %s\n", TerminalText(path).c_str(), error.c_str());
        return Kept::Failed;
    }
    char level[32];
    if (levels.peak == 0) {
        std::snprintf(level, sizeof(level), "silent");
    } else {
        std::snprintf(level, sizeof(level), "peak %.1f dBFS", 20.0 * std::log10(levels.peak / 32768.0));
    }
    // With the sound on standard output, the report goes to stderr.
    std::fprintf(target.standardOutput ? stderr : stdout, "rendered %s (%lld frames) to %s: %s, %lld clipped samples\n",
                 FormatDuration(frames).c_str(), static_cast<long long>(frames), TerminalText(path).c_str(), level,
                 static_cast<long long>(levels.clipped));
    return Kept::Written;
}

// NAME.ext -> NAME-07.ext for channel or subsong 7.
std::string StemPath(const std::string& path, int channel) {
    const size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        dot = path.size();
    char number[8];
    std::snprintf(number, sizeof(number), "-%02d", channel);
    return path.substr(0, dot) + number + path.substr(dot);
}

// The tags of a render: the tune's title and artist, else the module's name, else the
// file's name; the module's message, which trackers' authors write in the
// instrument names.
SoundTags TagsOf(const Song& song, const RenderJob& job) {
    SoundTags tags;
    tags.title = NameText(song.text->name);
    if (tags.title.empty()) {
        tags.title = job.input.substr(job.input.rfind('/') + 1);
        const size_t dot = tags.title.rfind('.');
        if (dot != std::string::npos && dot > 0) tags.title.resize(dot);
    }
    if (job.tune != 0) tags.artist = TuneArtist;
    tags.encoder = std::string("tunecrate-cli ") + TUNECRATE_VERSION;
    std::string message;
    for (int i = 0; i < song.instrumentCount && i < MaxInstruments; ++i) {
        message += NameText(song.text->instrumentNames[i]);
        message += '\n';
    }
    // Blank lines inside the message keep its layout; those at its end go.
    while (!message.empty() && message.back() == '\n') message.pop_back();
    tags.comment = message;
    return tags;
}

}  // namespace

int RunRenderJob(const RenderJob& job, const RenderSettings& settings) {
    std::string error;
    Song* song = LoadModuleArgument(job.input, job.tune, &error, settings.mode);
    if (song == nullptr) {
        std::fprintf(stderr, "tunecrate-cli: cannot load %s: %s\n", ModuleTitle(job.input, job.tune).c_str(),
                     error.c_str());
        return 1;
    }
    const std::string beyond =
        ChannelsBeyondProblem(settings.solo, settings.mute, song->channelCount, ModuleTitle(job.input, job.tune));
    if (!beyond.empty()) {
        ReleaseSong(song);
        return UsageError("render", beyond);
    }
    Subsongs subsongs;
    if (!FindSubsongs(*song, &subsongs, &Interrupted)) {
        ReleaseSong(song);
        std::fputs("tunecrate-cli: render interrupted; nothing written\n", stderr);
        return 1;
    }
    if (settings.subsong > subsongs.count) {
        ReleaseSong(song);
        return UsageError("render", "--subsong " + std::to_string(settings.subsong) + ", but " +
                                        ModuleTitle(job.input, job.tune) + " has " + std::to_string(subsongs.count) +
                                        (subsongs.count == 1 ? " subsong" : " subsongs"));
    }
    // The subsongs to render, 0-based: each (NAME-01.EXT, ...) or the one asked for.
    std::vector<int32_t> chosen;
    if (settings.allSubsongs) {
        for (int32_t k = 0; k < subsongs.count; ++k) chosen.push_back(k);
    } else {
        chosen.push_back(settings.subsong > 0 ? settings.subsong - 1 : 0);
    }
    const auto subsongPath = [&](int32_t k) {
        return settings.allSubsongs ? StemPath(job.output, k + 1) : job.output;
    };

    // The module file itself is never an output, under whatever name or link it is given.
    const FileIdentity input = job.tune != 0 ? FileIdentity{} : IdentityOf(job.input);
    // Nor is any other module of the run: every file this one would write is checked
    // before the first is begun, so that a refused module leaves all of them alone.
    std::vector<std::string> paths;
    for (const int32_t k : chosen) {
        if (!settings.stems) {
            paths.push_back(subsongPath(k));
        } else {
            for (int c = 0; c < song->channelCount; ++c)
                if ((settings.audible & (uint32_t{1} << c)) != 0) paths.push_back(StemPath(subsongPath(k), c + 1));
        }
    }
    for (const std::string& path : paths) {
        const FileIdentity output = path == "-" ? FileIdentity{} : IdentityOf(path);
        for (const auto& [other, name] : settings.inputs) {
            if (!output.known || !other.known || output.device != other.device || output.inode != other.inode)
                continue;
            const bool own = input.known && input.device == other.device && input.inode == other.inode;
            const std::string what = own ? "the module being rendered" : "the module " + TerminalText(name) + " of this batch";
            std::fprintf(stderr, "tunecrate-cli: cannot write %s: it is %s; %s not rendered\n",
                         TerminalText(path).c_str(), what.c_str(), TerminalText(job.input).c_str());
            ReleaseSong(song);
            return 1;
        }
    }
    int status = 0;
    for (const int32_t k : chosen) {
        if (status != 0) break;
        // The passes asked for (one unless --loops says otherwise), cut at --seconds. One
        // frame over the cap tells a song that reaches it from one that ends there; the
        // measure goes no further than --seconds asks.
        int64_t measureLimit = MaxRenderFrames + 1;
        if (settings.seconds >= 0)
            measureLimit = std::min<int64_t>(measureLimit, int64_t(std::floor(settings.seconds * MixRate)) + 1);
        int64_t frames = WalkPlayFlowFrom(*song, subsongs.Start(k), settings.loops > 0 ? settings.loops : 1,
                                          measureLimit, nullptr, nullptr, PlayLengthMaxRows, &Interrupted);
        if (frames == PlayLengthStopped) {
            ReleaseSong(song);
            std::fputs("tunecrate-cli: render interrupted; nothing written\n", stderr);
            return 1;
        }
        // A song with too many rows to follow to its end plays to the limit.
        bool capped = frames > MaxRenderFrames || frames < 0;
        if (capped) frames = MaxRenderFrames;
        if (settings.seconds >= 0 && std::floor(settings.seconds * MixRate) < double(frames)) {
            frames = int64_t(std::floor(settings.seconds * MixRate));
            capped = false;
        }
        if (capped) std::fputs("tunecrate-cli: warning: the render stops at the 60-minute limit\n", stderr);

        SoundTags tags = TagsOf(*song, job);
        if (subsongs.count > 1) tags.track = std::to_string(k + 1);
        const Placement placement{frames, subsongs.startOrders[k]};
        SoundSettings sound = settings.sound;
        if (settings.normalize) {
            // Measured on the mix of the channels heard: its stems take the same gain.
            loudness::LoudnessFigures figures;
            double peak = 0;
            if (!MeasureMix(*song, placement, settings.audible, sound, &figures, &peak)) {
                ReleaseSong(song);
                std::fputs("tunecrate-cli: render interrupted; nothing written\n", stderr);
                return 1;
            }
            std::string title = TerminalText(ModuleTitle(job.input, job.tune));
            if (subsongs.count > 1) title += " subsong " + std::to_string(k + 1);
            const double gain = NormalizeGain(figures, peak, settings.normalizeLufs, title);
            sound.gainDb += gain;
            if (std::isfinite(figures.integratedLufs))
                std::fprintf(job.output == "-" ? stderr : stdout, "measured %s at %.1f LUFS: gain %+.1f dB\n",
                             title.c_str(), figures.integratedLufs, gain);
        }
        if (!settings.stems) {
            if (RenderToPath(*song, placement, settings.audible, sound, subsongPath(k), job.format, tags, settings.progress,
                             false, input) == Kept::Failed)
                status = 1;
        } else {
            // A stem per channel that sounds (among those heard): each channel's voices run
            // as in the full render, so the stems add up to it.
            for (int c = 0; c < song->channelCount && status == 0; ++c) {
                const uint32_t channel = uint32_t{1} << c;
                if ((settings.audible & channel) == 0) continue;
                const Kept kept = RenderToPath(*song, placement, channel, sound, StemPath(subsongPath(k), c + 1), job.format,
                                               tags, settings.progress, true, input);
                if (kept == Kept::Failed) status = 1;
            }
        }
    }
    ReleaseSong(song);
    return status;
}

int RunRender(int argc, char** argv) {
    const VerbRow& verb = *FindVerb("render");
    CommandLine line;
    if (const std::optional<int> done = ParseCommandLine(verb, argc, argv, &line)) return *done;
    if (const char* problem = ModuleChoiceProblem(line, true)) return UsageError(verb, problem);
    if (line.output.empty()) return UsageError(verb, "no output given (-o OUT)");

    const bool toStdout = line.output == "-";
    struct stat status {};
    const bool toFolder = line.output.back() == '/' ||
                          (!toStdout && stat(line.output.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
    if (line.inputs.size() > 1 && !toFolder)
        return UsageError(verb, "several modules need a folder to write to (-o FOLDER/)");
    if (toStdout && line.stems) return UsageError(verb, "--stems writes several files; give a file name, not -");
    if (toStdout && line.allSubsongs)
        return UsageError(verb, "--all-subsongs writes several files; give a file name, not -");
    if (line.allSubsongs && line.subsong != 0) return UsageError(verb, "give --subsong or --all-subsongs, not both");
    if (line.normalize && line.gainGiven) return UsageError(verb, "give --gain or --normalize, not both");

    SoundFormat format = SoundFormat::Wav;
    const bool formatGiven = !line.format.empty();
    if (formatGiven) FormatByName(line.format, &format);
    // A file's extension and the bytes in it agree: a mismatch, or an extension naming
    // no format written here, is refused rather than guessed at. What is written in
    // place (a FIFO, a device) has no name to match.
    const bool inPlace = toStdout || (stat(line.output.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
                                      !S_ISDIR(status.st_mode));
    if (!toFolder && !inPlace) {
        const std::string extension = ExtensionOf(line.output);
        SoundFormat named = SoundFormat::Wav;
        const bool known = FormatByExtension(extension, &named);
        if (!extension.empty() && known && formatGiven && named != format)
            return UsageError(verb, "the output's extension ." + extension + " does not match --format " + line.format);
        if (!extension.empty() && !known && !formatGiven)
            return UsageError(verb, "the output's extension ." + extension +
                                        " names no format written here (wav, flac, ogg, opus, mp3); "
                                        "--format F writes one under that name");
    }
    // An output folder that does not exist yet is made, with the folders above it.
    if (toFolder) {
        std::error_code code;
        std::filesystem::create_directories(line.output, code);
        if (code) {
            std::fprintf(stderr, "tunecrate-cli: cannot make the folder %s: %s\n", TerminalText(line.output).c_str(),
                         code.message().c_str());
            return 1;
        }
    }

    std::vector<RenderJob> jobs;
    if (line.tune != 0) line.inputs = {""};
    std::set<std::string> outputs;
    for (const std::string& input : line.inputs) {
        RenderJob job;
        job.input = input;
        job.tune = line.tune;
        if (toFolder) {
            std::string stem = input.empty() ? "tune" + std::to_string(line.tune) : input;
            stem = stem.substr(stem.rfind('/') + 1);
            const size_t dot = stem.rfind('.');
            if (dot != std::string::npos && dot > 0) stem.resize(dot);
            std::string folder = line.output;
            if (folder.back() != '/') folder += '/';
            job.format = format;
            job.output = folder + stem + "." + FormatName(format);
        } else {
            job.output = line.output;
            job.format = formatGiven ? format : FormatOfPath(line.output);
        }
        if (!outputs.insert(job.output).second)
            return UsageError(verb, "two modules would both be written to " + job.output);
        jobs.push_back(job);
    }

    RenderSettings settings;
    settings.seconds = line.seconds;
    settings.loops = line.loops;
    settings.audible = AudibleChannelsOf(line);
    settings.solo = line.solo;
    settings.subsong = line.subsong;
    settings.allSubsongs = line.allSubsongs;
    settings.mute = line.mute;
    settings.stems = line.stems;
    settings.mode = line.mode;
    settings.sound = line.sound;
    settings.normalize = line.normalize;
    settings.normalizeLufs = line.normalizeLufs;
    settings.progress = isatty(STDERR_FILENO) != 0 && line.jobs == 1;
    for (const RenderJob& job : jobs)
        if (job.tune == 0) settings.inputs.emplace_back(IdentityOf(job.input), job.input);
    InterruptCatcher catcher;
    return RunRenderJobs(jobs, settings, line.jobs);
}
