#include <bit>
#include <utility>

#include "cli.h"
#include "cli_text.h"
#include "filestream.h"
#include "loader.h"
#include "mixer.h"
#include "resources.h"
#include "resourcestream.h"
#include "streams.h"

Song* LoadModuleArgument(const std::string& path, int tune, std::string* error, PlayMode mode,
                         SampleLoaderCallback sampleLoader) {
    std::string name;
    StreamCallbackSet callbacks{};
    if (tune != 0) {
        name = "MUSIC" + std::to_string(tune);
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        if (tune < 1 || tune > 9 || !FindEmbeddedResource("TUN", name.c_str(), &data, &size)) {
            if (error) *error = "there is no tune " + std::to_string(tune) + " in this program";
            return nullptr;
        }
        callbacks = ResourceStreamCallbacks();
    } else {
        // Why a path cannot be read, before the loader, which only knows that it could not.
        const std::string problem = FileOpenProblem(path.c_str());
        if (!problem.empty()) {
            if (error) *error = problem;
            return nullptr;
        }
        name = path;
        callbacks = FileStreamCallbacks();
    }
    LoadResult loaded = LoadSong(callbacks, name.c_str(), sampleLoader);
    Song* song = loaded.song;
    if (song == nullptr && error) *error = loaded.error.text;
    // By default each module plays by the rules its loader chose (the nine tunes by the
    // engine's own, module files by their tracker's); --mode overrides.
    if (song != nullptr && mode == PlayMode::Ft2) song->rules = Ft2Rules;
    if (song != nullptr && mode == PlayMode::ProTracker) {
        // The Amiga's period limits stay as the loader chose them for a MOD's channel count.
        const bool limits = song->rules.amigaPeriodLimits;
        song->rules = ProTrackerRules;
        if (std::string(song->text->format) == "MOD") song->rules.amigaPeriodLimits = limits;
    }
    if (song != nullptr && mode == PlayMode::ScreamTracker3) {
        const bool fast = song->rules.fastVolumeSlides;
        song->rules = ScreamTracker3Rules;
        song->rules.fastVolumeSlides = fast;
    }
    if (song != nullptr && mode == PlayMode::ImpulseTracker) {
        // The header's effect flags stay the file's.
        const bool old = song->rules.oldEffects, gxx = song->rules.compatibleGxx;
        song->rules = ImpulseTrackerRules;
        song->rules.oldEffects = old;
        song->rules.compatibleGxx = gxx;
    }
    if (song != nullptr && mode == PlayMode::Native) song->rules = NativeRules;
    // How the cells store effects is the file's: ST3's and IT's letters are read as such
    // under any rules, and an IT file's samples only through IT's keyboards and levels.
    if (song != nullptr) {
        const std::string format = song->text->format;
        song->rules.screamTrackerEffects = format == "S3M" || format == "IT";
        song->rules.impulseTrackerEffects = format == "IT";
    }
    return song;
}

const char* ModuleChoiceProblem(const CommandLine& line, bool several) {
    if (line.inputs.empty() && line.tune == 0) return "no module given";
    if (!line.inputs.empty() && line.tune != 0) return "give a file or --tune, not both";
    if (!several && line.inputs.size() > 1) return "only one module at a time";
    return nullptr;
}

std::string ModuleTitle(const std::string& path, int tune) {
    return tune != 0 ? "tune " + std::to_string(tune) : TerminalText(path);
}

uint32_t AudibleChannelsOf(const CommandLine& line) {
    const uint32_t heard = line.solo != 0 ? line.solo : AllChannelsAudible;
    return heard & ~line.mute;
}

std::string ChannelsBeyondProblem(uint32_t solo, uint32_t mute, int channelCount, const std::string& title) {
    const uint32_t within = channelCount >= 32 ? ~uint32_t{0} : (uint32_t{1} << channelCount) - 1;
    for (const auto& [bits, name] : {std::pair{solo, "--solo"}, std::pair{mute, "--mute"}}) {
        const uint32_t beyond = bits & ~within;
        if (beyond == 0) continue;
        const int highest = 32 - std::countl_zero(beyond);
        return std::string(name) + " names channel " + std::to_string(highest) + ", but " + title + " has " +
               std::to_string(channelCount) + (channelCount == 1 ? " channel" : " channels");
    }
    return "";
}

std::atomic<int> Interrupted{0};

namespace {
void OnInterrupt(int) { Interrupted = 1; }
}  // namespace

InterruptCatcher::InterruptCatcher() {
    Interrupted = 0;
    for (size_t k = 0; k < std::size(Signals); ++k) {
        previous_[k] = std::signal(Signals[k], OnInterrupt);
        // A signal the caller ignores stays ignored (nohup, a background job).
        if (previous_[k] == SIG_IGN) std::signal(Signals[k], SIG_IGN);
    }
}

InterruptCatcher::~InterruptCatcher() {
    for (size_t k = 0; k < std::size(Signals); ++k) std::signal(Signals[k], previous_[k]);
}
