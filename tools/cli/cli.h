// tunecrate-cli: the engine's command-line client.
#pragma once
#include <csignal>
#include <cstdint>
#include <string>

struct Song;

// Each verb gets its own arguments (argv[0] is the verb) and returns the exit code:
// 0 done, 1 refused input or failed output, 2 usage error.
int RunInfo(int argc, char** argv);
int RunRender(int argc, char** argv);
int RunPlay(int argc, char** argv);

// --mode: the playback rules a module plays by. By default the nine tunes play by the
// engine's own (native) and module files by FT2's.
enum class PlayMode { Default, Native, Ft2 };
// "native" or "ft2".
bool ParseMode(const char* text, PlayMode* mode);

// Loads a module from a file path, or the embedded tune "MUSIC<tune>" when tune is
// 1..9 (path is then ignored), to play by the rules `mode` chooses. On failure gives
// nullptr and the reason in *error. A sample loader is handed to LoadSong (see
// SampleLoaderCallback).
Song* LoadModuleArgument(const std::string& path, int tune, std::string* error, PlayMode mode = PlayMode::Default,
                         void (*sampleLoader)(uint8_t* buffer, int32_t byteCount, int32_t bits,
                                              int32_t instrumentIndex, int32_t sampleIndex) = nullptr);

// Argument parsing shared by the verbs.
// A whole number from low to high, the whole text and nothing else.
bool ParseWholeNumber(const char* text, long low, long high, long* value);
// A finite number of seconds, 0 or more.
bool ParseSeconds(const char* text, double* seconds);
// Why a module choice is incomplete (neither or both of a file and --tune), or
// nullptr when exactly one is given.
const char* ModuleChoiceProblem(const std::string& path, int tune);
// "tune N" or the path, for messages.
std::string ModuleTitle(const std::string& path, int tune);

// Prints "tunecrate-cli VERB: message" and the verb's usage line to stderr; gives the
// exit code of a usage error, 2.
int UsageError(const char* verb, const char* usage, const std::string& message);

// Set by SIGINT and SIGTERM while an InterruptCatcher lives.
extern volatile std::sig_atomic_t Interrupted;
// Catches SIGINT and SIGTERM into Interrupted (cleared first); the previous handlers
// come back when it ends.
class InterruptCatcher {
public:
    InterruptCatcher();
    ~InterruptCatcher();
    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;

private:
    void (*previousInt_)(int);
    void (*previousTerm_)(int);
};
