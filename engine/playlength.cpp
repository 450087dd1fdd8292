#include "playlength.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "render.h"
#include "sequencer.h"

namespace {

// Where the next row tick will play and the pattern loops in progress. A loop at
// rest is left out with its start row: otherwise a song that jumps back to its
// beginning after a loop would look new for a second round, because the loop's
// start row stays behind. (It matters again only for a loop end that comes
// before any loop start, which reuses that row.)
std::u32string FlowKey(const Song& song) {
    const SongPosition next = NextRowPosition(song);
    std::u32string key;
    key.push_back(static_cast<char32_t>(next.order));
    key.push_back(static_cast<char32_t>(next.row));
    const int32_t channels = std::clamp<int32_t>(song.channelCount, 0, MaxChannels);
    for (int32_t c = 0; c < channels; ++c) {
        const Channel& channel = Channels[c];
        if (channel.loopCount == 0) continue;
        key.push_back(static_cast<char32_t>(c));
        key.push_back(static_cast<char32_t>(channel.loopRow));
        key.push_back(static_cast<char32_t>(channel.loopCount));
    }
    return key;
}

// Row starts remembered per pass; beyond this a pass only ends by a wrap, a
// repeat of a remembered start, or the frame limit.
constexpr size_t MaxRememberedRows = size_t{1} << 18;

}  // namespace

int64_t MeasurePlayLength(Song& song, int32_t passes, int64_t maxFrames) {
    return WalkPlayFlow(song, passes, maxFrames, nullptr, nullptr);
}

int64_t WalkPlayFlow(Song& song, int32_t passes, int64_t maxFrames, FlowRowCallback onRow, void* context) {
    if (RenderingSong() != nullptr) return PlayLengthRefused;
    if (passes <= 0 || maxFrames <= 0) return 0;
    StartRender(song);
    std::unordered_set<std::u32string> seen;
    int64_t frames = 0;
    int32_t passesDone = 0;
    bool passStart = true;
    while (frames < maxFrames) {
        if (song.tick == 0 && !song.repeatingRow) {
            std::u32string key = FlowKey(song);
            if (!passStart && (LastRowWrappedToRestart() || seen.count(key) != 0)) {
                if (++passesDone >= passes) break;
                seen.clear();
            }
            passStart = false;
            if (onRow != nullptr) {
                const SongPosition next = NextRowPosition(song);
                onRow(context, FlowRow{frames, next.order, next.row, passesDone});
            }
            if (seen.size() < MaxRememberedRows) seen.insert(std::move(key));
        }
        TickUpdate(song);
        frames += song.samplesPerTick;
    }
    EndRender();
    return std::min(frames, maxFrames);
}
