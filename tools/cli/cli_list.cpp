// tunecrate-cli list: the nine embedded tunes, each with its number, artist, title
// (the module's name) and the length of one pass.
#include <cstdio>
#include <string>

#include "cli.h"
#include "cli_text.h"
#include "loader.h"
#include "output.h"
#include "playlength.h"

namespace {
constexpr int64_t LengthLimitFrames = int64_t{60} * 60 * MixRate;
}  // namespace

int RunList(int argc, char** argv) {
    const VerbRow& verb = *FindVerb("list");
    CommandLine line;
    if (const std::optional<int> done = ParseCommandLine(verb, argc, argv, &line)) return *done;
    if (!line.inputs.empty()) return UsageError(verb, "list takes no files");
    int status = 0;
    for (int tune = 1; tune <= 9; ++tune) {
        std::string error;
        Song* song = LoadModuleArgument("", tune, &error);
        if (song == nullptr) {
            std::fprintf(stderr, "tunecrate-cli: cannot load tune %d: %s\n", tune, error.c_str());
            status = 1;
            continue;
        }
        const std::string title = NameText(song->text->name);
        const int64_t frames = MeasurePlayLength(*song, 1, LengthLimitFrames);
        const int64_t seconds = (frames + MixRate / 2) / MixRate;
        char length[24] = "?:??";  // too many rows to follow
        if (frames >= 0)
            std::snprintf(length, sizeof(length), "%lld:%02lld", static_cast<long long>(seconds / 60),
                          static_cast<long long>(seconds % 60));
        std::printf("%d  %-8s  %-22s  %s\n", tune, TuneArtist, title.c_str(), length);
        ReleaseSong(song);
    }
    return status;
}
