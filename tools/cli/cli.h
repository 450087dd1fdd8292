// tunecrate-cli: the engine's command-line client.
#pragma once
#include <atomic>
#include <csignal>
#include <cstdint>
#include <iterator>
#include <string>

#include "cli_options.h"

struct Song;

// The artist of all nine tunes, as the player's window shows it.
inline constexpr char TuneArtist[] = "Vorna";

// Each verb gets its own arguments (argv[0] is the verb) and returns the exit code:
// 0 done, 1 refused input or failed output, 2 usage error.
int RunInfo(int argc, char** argv);
int RunRender(int argc, char** argv);
int RunPlay(int argc, char** argv);
int RunList(int argc, char** argv);

// Loads a module from a file path, or the embedded tune "MUSIC<tune>" when tune is
// 1..9 (path is then ignored), to play by the rules `mode` chooses. On failure gives
// nullptr and the reason in *error. A sample loader is handed to LoadSong (see
// SampleLoaderCallback).
Song* LoadModuleArgument(const std::string& path, int tune, std::string* error, PlayMode mode = PlayMode::Default,
                         void (*sampleLoader)(uint8_t* buffer, int32_t byteCount, int32_t bits,
                                              int32_t instrumentIndex, int32_t sampleIndex) = nullptr);

// Why a module choice is incomplete (no file and no --tune, or both), or nullptr.
// `several` allows more than one file.
const char* ModuleChoiceProblem(const CommandLine& line, bool several);
// "tune N" or the path, for messages.
std::string ModuleTitle(const std::string& path, int tune);
// The channels heard under --solo and --mute (AudibleChannels' bits).
uint32_t AudibleChannelsOf(const CommandLine& line);
// Why --solo or --mute name a channel beyond the module's channelCount, for a usage
// error; "" when they name none.
std::string ChannelsBeyondProblem(uint32_t solo, uint32_t mute, int channelCount, const std::string& title);

// Set by a signal that ends the program while an InterruptCatcher lives.
// Lock-free, so the handler may set it, and the render threads read it.
extern std::atomic<int> Interrupted;
static_assert(std::atomic<int>::is_always_lock_free);
// Catches SIGINT, SIGTERM, SIGHUP (the terminal went away) and SIGPIPE (the reader of
// a pipe did) into Interrupted (cleared first), so that a render stops and removes what
// it began; one the caller ignores stays ignored. The previous handlers come back when
// it ends.
class InterruptCatcher {
public:
    InterruptCatcher();
    ~InterruptCatcher();
    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;

    static constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

private:
    void (*previous_[std::size(Signals)])(int);
};
