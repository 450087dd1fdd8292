// tunecrate-cli play: modules on the default audio device, one after the other. On a
// terminal it shows a title line and a status line of the audible order, row, time
// and pass, and takes keys; without one it plays for --seconds and exits.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_terminal.h"
#include "cli_text.h"
#include "loader.h"
#include "output.h"
#include "playlength.h"

namespace {

constexpr int64_t MaxPlayFrames = int64_t(60) * 60 * MixRate;
constexpr int RefreshMs = 100;
constexpr int64_t SeekStepFrames = int64_t(10) * MixRate;  // the left and right keys' step
// How much longer than the song a device that does not move is given before the
// player goes on regardless.
constexpr double StallSeconds = 3.0;

struct PlayItem {
    std::string path;
    int tune = 0;
};

// Where things happen on the way through the passes that will be played.
struct SongMap {
    std::vector<int64_t> orderStarts;  // frames at which an order begins, rising
    std::vector<int64_t> passStarts;   // frames at which the second, third, ... pass begins
    int64_t end = 0;                   // where playing stops
    int passes = 1;                    // the passes asked for
    int32_t lastOrder = -1;            // while mapping: the order of the row before
};

void NoteRow(void* context, const FlowRow& row) {
    SongMap& map = *static_cast<SongMap*>(context);
    if (row.pass >= 1 + int(map.passStarts.size())) map.passStarts.push_back(row.frame);
    // An order begins at its row 0, or wherever a jump enters it.
    if (row.order != map.lastOrder || row.row == 0) map.orderStarts.push_back(row.frame);
    map.lastOrder = row.order;
}

SongMap MapSong(const Song& song, const CommandLine& line, const FlowStart& start) {
    SongMap map;
    map.passes = line.loops > 0 ? line.loops : 1;
    // No further than --seconds asks; an interrupt ends the walk too.
    int64_t limit = MaxPlayFrames;
    if (line.seconds >= 0) limit = std::min<int64_t>(limit, int64_t(std::floor(line.seconds * MixRate)) + 1);
    map.end = WalkPlayFlowFrom(song, start, map.passes, limit, NoteRow, &map, PlayLengthMaxRows, &Interrupted);
    // A song with too many rows to follow plays to the limit.
    if (map.end < 0) map.end = MaxPlayFrames;
    // --seconds cuts the passes short.
    if (line.seconds >= 0) map.end = std::min<int64_t>(map.end, int64_t(std::floor(line.seconds * MixRate)));
    if (map.orderStarts.empty()) map.orderStarts.push_back(0);
    return map;
}

std::string MinutesSeconds(int64_t frames) {
    const int64_t seconds = frames / MixRate;
    char text[24];
    std::snprintf(text, sizeof(text), "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

enum class Next { Following, Previous, Quit, Failed };

// Plays one loaded song to its end or until a key or an interrupt says otherwise.
Next PlayOne(Song* song, const CommandLine& line, const FlowStart& start, const std::string& title,
             bool interactive, int index, int count) {
    if (!PlaySongFrom(song, 0, start.order)) {
        std::fputs("tunecrate-cli: no audio output device could be opened\n", stderr);
        return Next::Failed;
    }
    // Mapped while the first blocks already sound: the walk runs on a player of its own.
    const SongMap map = MapSong(*song, line, start);
    int64_t startFrame = 0;
    auto started = std::chrono::steady_clock::now();
    double pausedSeconds = 0;
    bool paused = false;
    auto pausedAt = started;
    std::optional<RawTerminal> terminal;
    if (interactive) {
        terminal.emplace();
        std::printf("%s\n", title.c_str());
    }
    Next next = Next::Following;
    // Starts the song again from `frame`: a row's start the map knows, or the first tick
    // from there.
    const auto seek = [&](int64_t frame) {
        if (!PlaySongFrom(song, frame, start.order)) return false;
        startFrame = frame;
        started = std::chrono::steady_clock::now();
        pausedSeconds = 0;
        paused = false;
        return true;
    };
    while (!Interrupted) {
        // What the listener hears, behind what the device has taken.
        const int64_t now = int64_t(GetHeardTime(song)) * MixRate / 1000;
        const double playing = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() -
                               pausedSeconds - (paused ? std::chrono::duration<double>(
                                                             std::chrono::steady_clock::now() - pausedAt).count()
                                                       : 0);
        if (!paused && (now >= map.end || playing > double(map.end - startFrame) / MixRate + StallSeconds)) break;
        if (!interactive) {
            pollfd none{-1, 0, 0};
            poll(&none, 0, RefreshMs / 10);  // sleeps; wakes early on a signal
            continue;
        }
        const int pass = 1 + int(std::upper_bound(map.passStarts.begin(), map.passStarts.end(), now) -
                                 map.passStarts.begin());
        std::vector<StatusPart> parts;
        parts.push_back({std::string(paused ? "paused " : "") + MinutesSeconds(std::min(now, map.end)) + " / " +
                             MinutesSeconds(map.end),
                         0});
        parts.push_back({"order " + std::to_string(GetPlayingOrder(song)) + " row " +
                             std::to_string(GetPlayingRow(song)),
                         1});
        if (map.passes != 1) parts.push_back({"pass " + std::to_string(pass) + "/" + std::to_string(map.passes), 2});
        if (count > 1) parts.push_back({"file " + std::to_string(index + 1) + "/" + std::to_string(count), 3});
        parts.push_back({"(space pause, \u2190 \u2192 10 s, \u2191 \u2193 order, n p file, r restart, q quit)", 4});
        std::printf("\r%s\033[K", FitStatusLine(parts, TerminalColumns()).c_str());
        std::fflush(stdout);

        const Key key = WaitForKey(RefreshMs);
        if (key == Key::Quit) {
            next = Next::Quit;
            break;
        }
        if (key == Key::NextFile) break;
        if (key == Key::PreviousFile) {
            next = Next::Previous;
            break;
        }
        bool moved = true;
        if (key == Key::Pause) {
            paused = !paused;
            PauseSong(song, paused);
            if (paused) {
                pausedAt = std::chrono::steady_clock::now();
            } else {
                pausedSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - pausedAt).count();
            }
        } else if (key == Key::Restart) {
            moved = seek(0);
        } else if (key == Key::Forward || key == Key::Back) {
            // Ten seconds from what is heard; past the end goes on to the next file.
            if (key == Key::Forward) {
                if (now + SeekStepFrames >= map.end) break;
                moved = seek(now + SeekStepFrames);
            } else {
                moved = seek(std::max<int64_t>(now - SeekStepFrames, 0));
            }
        } else if (key == Key::NextOrder || key == Key::PreviousOrder) {
            // The order now heard begins at the last start at or before it.
            const auto at = std::upper_bound(map.orderStarts.begin(), map.orderStarts.end(), now);
            const size_t current = at == map.orderStarts.begin() ? 0 : size_t(at - map.orderStarts.begin()) - 1;
            if (key == Key::NextOrder) {
                if (current + 1 >= map.orderStarts.size() || map.orderStarts[current + 1] >= map.end) break;
                moved = seek(map.orderStarts[current + 1]);
            } else {
                moved = seek(map.orderStarts[current > 0 ? current - 1 : 0]);
            }
        }
        if (!moved) {
            std::fputs("\ntunecrate-cli: the audio output device could not be opened again\n", stderr);
            next = Next::Failed;
            break;
        }
    }
    if (interactive) std::fputs("\r\033[K", stdout);
    StopSong(song);
    return next;
}

}  // namespace

int RunPlay(int argc, char** argv) {
    const VerbRow& verb = *FindVerb("play");
    CommandLine line;
    if (const std::optional<int> done = ParseCommandLine(verb, argc, argv, &line)) return *done;
    if (const char* problem = ModuleChoiceProblem(line, true)) return UsageError(verb, problem);
    const bool interactive = isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0;

    std::vector<PlayItem> items;
    if (line.tune != 0) items.push_back({"", line.tune});
    for (const std::string& path : line.inputs) items.push_back({path, 0});
    if (line.shuffle) std::shuffle(items.begin(), items.end(), std::mt19937(std::random_device{}()));

    InterruptCatcher catcher;
    OutputPlayer().mixer.audibleChannels.store(AudibleChannelsOf(line));
    OutputPlayer().sound = line.sound;
    int status = 0;
    for (int i = 0; i < int(items.size()) && !Interrupted;) {
        const PlayItem& item = items[size_t(i)];
        std::string error;
        Song* song = LoadModuleArgument(item.path, item.tune, &error, line.mode);
        if (song == nullptr) {
            std::fprintf(stderr, "tunecrate-cli: cannot load %s: %s\n", ModuleTitle(item.path, item.tune).c_str(),
                         error.c_str());
            status = std::max(status, 1);
            ++i;
            continue;
        }
        const std::string beyond =
            ChannelsBeyondProblem(line.solo, line.mute, song->channelCount, ModuleTitle(item.path, item.tune));
        if (!beyond.empty()) {
            FreeSong(song);
            status = UsageError(verb, beyond);
            ++i;
            continue;
        }
        // The subsong asked for; a module with fewer is refused as channels it lacks are.
        Subsongs subsongs;
        FindSubsongs(*song, &subsongs, &Interrupted);
        if (line.subsong > subsongs.count) {
            status = UsageError(verb, "--subsong " + std::to_string(line.subsong) + ", but " +
                                          ModuleTitle(item.path, item.tune) + " has " +
                                          std::to_string(subsongs.count) +
                                          (subsongs.count == 1 ? " subsong" : " subsongs"));
            FreeSong(song);
            ++i;
            continue;
        }
        const int32_t subsong = line.subsong > 0 ? line.subsong - 1 : 0;
        const ModuleText& text = *song->text;
        std::string title = ModuleTitle(item.path, item.tune) + "  " + NameText(text.name) + "  (" +
                            NameText(text.tracker) + ")";
        if (items.size() > 1) title = "[" + std::to_string(i + 1) + "/" + std::to_string(items.size()) + "] " + title;
        if (subsongs.count > 1)
            title += "  subsong " + std::to_string(subsong + 1) + "/" + std::to_string(subsongs.count);
        const Next next = PlayOne(song, line, subsongs.Start(subsong), title, interactive, i, int(items.size()));
        FreeSong(song);
        if (next == Next::Failed) {
            status = std::max(status, 1);
            break;
        }
        if (next == Next::Quit) break;
        i = next == Next::Previous ? std::max(i - 1, 0) : i + 1;
    }
    OutputPlayer().mixer.audibleChannels.store(AllChannelsAudible);
    OutputPlayer().sound = SoundSettings{};
    // Ended by a signal, as render is: not done.
    return Interrupted ? 1 : status;
}
