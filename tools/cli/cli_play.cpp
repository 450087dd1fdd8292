// tunecrate-cli play: a module on the default audio device. On a terminal it
// shows the audible order, row and time ten times a second and takes keys
// (q quits, r starts again); without one it plays for --seconds and exits.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli.h"
#include "output.h"
#include "playlength.h"

namespace {

constexpr int64_t MaxMeasuredFrames = int64_t(60) * 60 * MixRate;
constexpr int RefreshMs = 100;

struct PlayOptions {
    std::string input;
    int tune = 0;
    double seconds = -1;  // < 0: until q or Ctrl-C
    PlayMode mode = PlayMode::Default;
};

int UsageError(const std::string& message) {
    return ::UsageError("play", "usage: tunecrate-cli play FILE|--tune N [--seconds S] [--mode ft2|native]", message);
}

int ParseOptions(int argc, char** argv, PlayOptions* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--tune" || argument == "--seconds" || argument == "--mode") {
            if (i + 1 >= argc) return UsageError(argument + " needs a value");
            const char* value = argv[++i];
            long tune = 0;
            if (argument == "--tune") {
                if (!ParseWholeNumber(value, 1, 9, &tune)) return UsageError("--tune takes a number from 1 to 9");
                options->tune = int(tune);
            } else if (argument == "--mode") {
                if (!ParseMode(value, &options->mode)) return UsageError("--mode takes ft2 or native");
            } else if (!ParseSeconds(value, &options->seconds)) {
                return UsageError("--seconds takes a number of seconds, 0 or more");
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
    return 0;
}

std::string MinutesSeconds(int64_t milliseconds) {
    const int64_t seconds = milliseconds / 1000;
    char text[24];
    std::snprintf(text, sizeof(text), "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

// Keys one at a time, no echo; Ctrl-C still raises SIGINT. Restored on destruction.
class RawTerminal {
public:
    RawTerminal() {
        if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios raw = saved_;
        raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~RawTerminal() {
        if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

// Waits up to `milliseconds` for a key; 0 when none came.
char WaitForKey(int milliseconds) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, milliseconds) <= 0 || (input.revents & POLLIN) == 0) return 0;
    char key = 0;
    return read(STDIN_FILENO, &key, 1) == 1 ? key : 0;
}

void ShowPosition(Song* song, const std::string& length) {
    std::printf("\r  order %3d   row %3d   %s / %s   (q quits, r restarts)\033[K", GetPlayingOrder(song),
                GetPlayingRow(song), MinutesSeconds(GetPlayingTime(song)).c_str(), length.c_str());
    std::fflush(stdout);
}

}  // namespace

int RunPlay(int argc, char** argv) {
    PlayOptions options;
    if (const int usage = ParseOptions(argc, argv, &options)) return usage;
    const bool interactive = isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0;
    if (!interactive && options.seconds < 0) return UsageError("without a terminal, --seconds is required");

    std::string error;
    Song* song = LoadModuleArgument(options.input, options.tune, &error, options.mode);
    if (song == nullptr) {
        std::fprintf(stderr, "tunecrate-cli: cannot load %s: %s\n", ModuleTitle(options.input, options.tune).c_str(),
                     error.c_str());
        return 1;
    }
    // Measured before playing: the measurement runs the sequencer on the engine's
    // channels and voices, which the feeder thread owns once the song plays.
    const int64_t lengthFrames = MeasurePlayLength(*song, 1, MaxMeasuredFrames);
    const std::string length = lengthFrames < 0 ? "?:??" : MinutesSeconds(lengthFrames * 1000 / MixRate);

    if (!PlaySong(song)) {
        StopSong(song);
        FreeSong(song);
        std::fputs("tunecrate-cli: no audio output device could be opened\n", stderr);
        return 1;
    }

    InterruptCatcher catcher;
    auto started = std::chrono::steady_clock::now();
    const auto playedEnough = [&] {
        return options.seconds >= 0 &&
               std::chrono::steady_clock::now() - started >= std::chrono::duration<double>(options.seconds);
    };
    int status = 0;

    if (interactive) {
        RawTerminal terminal;
        while (!Interrupted && !playedEnough()) {
            ShowPosition(song, length);
            const char key = WaitForKey(RefreshMs);
            if (key == 'q' || key == 'Q') break;
            if (key == 'r' || key == 'R') {
                if (!PlaySong(song)) {
                    std::fputs("\ntunecrate-cli: the audio output device could not be opened again\n", stderr);
                    status = 1;
                    break;
                }
                started = std::chrono::steady_clock::now();
            }
        }
        std::fputs("\n", stdout);
    } else {
        while (!Interrupted && !playedEnough()) {
            pollfd none{-1, 0, 0};
            poll(&none, 0, RefreshMs / 10);  // sleeps; wakes early on a signal
        }
    }

    StopSong(song);
    FreeSong(song);
    return status;
}
