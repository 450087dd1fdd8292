#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli.h"
#include "filestream.h"
#include "loader.h"
#include "resources.h"
#include "streams.h"

bool ParseMode(const char* text, PlayMode* mode) {
    if (std::strcmp(text, "native") == 0) {
        *mode = PlayMode::Native;
    } else if (std::strcmp(text, "ft2") == 0) {
        *mode = PlayMode::Ft2;
    } else {
        return false;
    }
    return true;
}

Song* LoadModuleArgument(const std::string& path, int tune, std::string* error, PlayMode mode,
                         SampleLoaderCallback sampleLoader) {
    std::string name;
    if (tune != 0) {
        name = "MUSIC" + std::to_string(tune);
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        if (tune < 1 || tune > 9 || !FindEmbeddedResource("TUN", name.c_str(), &data, &size)) {
            if (error) *error = "there is no tune " + std::to_string(tune) + " in this program";
            return nullptr;
        }
        TuneResourceType = "TUN";
        SetStreamCallbacks(ResOpen, ResClose, ResRead, ResSeek, ResTell);
    } else {
        // Find out why a path cannot be read before the loader, which only knows that it could not.
        std::error_code code;
        if (std::filesystem::is_directory(path, code)) {
            if (error) *error = "it is a directory";
            return nullptr;
        }
        std::FILE* probe = std::fopen(path.c_str(), "rb");
        if (probe == nullptr) {
            if (error) *error = std::strerror(errno);
            return nullptr;
        }
        std::fclose(probe);
        name = path;
        SetStreamCallbacks(FileOpen, FileClose, FileRead, FileSeek, FileTell);
    }
    Song* song = LoadSong(name.c_str(), sampleLoader);
    if (song == nullptr && error) *error = LoadErrorText();
    // The nine tunes are written for the engine's own rules; module files for FT2's.
    const bool ft2 = mode == PlayMode::Ft2 || (mode == PlayMode::Default && tune == 0);
    if (song != nullptr) song->rules = ft2 ? Ft2Rules : NativeRules;
    return song;
}

bool ParseWholeNumber(const char* text, long low, long high, long* value) {
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

bool ParseSeconds(const char* text, double* seconds) {
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(parsed) || parsed < 0) return false;
    *seconds = parsed;
    return true;
}

const char* ModuleChoiceProblem(const std::string& path, int tune) {
    if (path.empty() && tune == 0) return "no module given";
    if (!path.empty() && tune != 0) return "give a file or --tune, not both";
    return nullptr;
}

std::string ModuleTitle(const std::string& path, int tune) {
    return tune != 0 ? "tune " + std::to_string(tune) : path;
}

int UsageError(const char* verb, const char* usage, const std::string& message) {
    std::fprintf(stderr, "tunecrate-cli %s: %s\n", verb, message.c_str());
    std::fprintf(stderr, "%s\n", usage);
    return 2;
}

volatile std::sig_atomic_t Interrupted = 0;

namespace {
void OnInterrupt(int) { Interrupted = 1; }
}  // namespace

InterruptCatcher::InterruptCatcher() {
    Interrupted = 0;
    previousInt_ = std::signal(SIGINT, OnInterrupt);
    previousTerm_ = std::signal(SIGTERM, OnInterrupt);
}

InterruptCatcher::~InterruptCatcher() {
    std::signal(SIGINT, previousInt_);
    std::signal(SIGTERM, previousTerm_);
}
