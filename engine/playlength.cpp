#include "playlength.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "render.h"
#include "sequencer.h"

namespace {

// The row starts of one pass, to find where it comes round again. A row start is the
// order and row the next row tick plays, with the pattern loops in progress. A loop at
// rest is left out with its start row: otherwise a song that jumps back to its
// beginning after a loop would look new for a second round, because the loop's start
// row stays behind. (It matters again only for a loop end that comes before any loop
// start, which reuses that row.) Starts outside any loop, nearly all of them, take a
// bit each; the rest a set of keys.
class RowStarts {
public:
    explicit RowStarts(const Song& song) {
        for (int32_t p = 0; p < song.patternSlotCount; ++p) rowsPerOrder_ = std::max(rowsPerOrder_, song.patterns[p].rowCount);
        rowsPerOrder_ = std::max(rowsPerOrder_, 1);
        plain_.assign((static_cast<size_t>(256) * rowsPerOrder_ + 63) / 64, 0);
    }

    // Notes the start the song stands at; true if this pass had it already. *looping
    // tells whether a pattern loop is in progress there.
    bool SeenBefore(const Player& player, SongPosition next, bool* looping) {
        const int32_t channels = std::clamp<int32_t>(player.song->channelCount, 0, MaxChannels);
        *looping = false;
        for (int32_t c = 0; c < channels && !*looping; ++c) *looping = player.channels[c].loopCount != 0;
        if (!*looping && next.order >= 0 && next.order < 256 && next.row >= 0 && next.row < rowsPerOrder_) {
            const size_t bit = static_cast<size_t>(next.order) * rowsPerOrder_ + next.row;
            uint64_t& word = plain_[bit / 64];
            const uint64_t mask = uint64_t{1} << (bit % 64);
            const bool seen = (word & mask) != 0;
            word |= mask;
            return seen;
        }
        std::u32string key{static_cast<char32_t>(next.order), static_cast<char32_t>(next.row)};
        for (int32_t c = 0; c < channels; ++c) {
            const Channel& channel = player.channels[c];
            if (channel.loopCount == 0) continue;
            key.push_back(static_cast<char32_t>(c));
            key.push_back(static_cast<char32_t>(channel.loopRow));
            key.push_back(static_cast<char32_t>(channel.loopCount));
        }
        if (looped_.count(key) != 0) return true;
        if (looped_.size() < MaxLoopedStarts && loopedChars_ + key.size() <= MaxLoopedChars) {
            loopedChars_ += key.size();
            looped_.insert(std::move(key));
        }
        return false;
    }

    void Clear() {
        std::fill(plain_.begin(), plain_.end(), 0);
        looped_.clear();
        loopedChars_ = 0;
    }

private:
    // Starts inside loops remembered per pass, some megabytes at most (a key holds up
    // to three characters per channel); beyond this such a pass ends only by a wrap, a
    // repeat of a remembered start, or a limit.
    static constexpr size_t MaxLoopedStarts = size_t{1} << 16;
    static constexpr size_t MaxLoopedChars = size_t{1} << 21;
    size_t loopedChars_ = 0;

    int32_t rowsPerOrder_ = 0;
    std::vector<uint64_t> plain_;
    std::unordered_set<std::u32string> looped_;
};

// Which rows of the patterns hold an effect that steers the song, found once so that
// the measure passes the other rows without reading their cells. (Patterns the order
// list does not name have no cells.)
class SteeredRows {
public:
    explicit SteeredRows(const Song& song) : first_(static_cast<size_t>(std::max(song.patternSlotCount, 0)) + 1, 0) {
        const int32_t channels = std::clamp<int32_t>(song.channelCount, 0, MaxChannels);
        for (int32_t p = 0; p < song.patternSlotCount; ++p) {
            first_[p] = rows_.size();
            const Pattern& pattern = song.patterns[p];
            if (pattern.notes == nullptr) continue;
            for (int32_t r = 0; r < pattern.rowCount; ++r) {
                const PatternNote* cells = pattern.notes + static_cast<int64_t>(r) * song.channelCount;
                bool steers = false;
                for (int32_t c = 0; c < channels && !steers; ++c) steers = SteersFlow(cells[c]);
                rows_.push_back(steers);
            }
        }
        first_.back() = rows_.size();
    }

    bool Steers(const Song& song, SongPosition at) const {
        if (at.order < 0 || at.order >= 256) return false;
        const size_t p = song.orders[at.order];
        if (p + 1 >= first_.size() || at.row < 0) return false;
        const size_t index = first_[p] + static_cast<size_t>(at.row);
        return index < first_[p + 1] && rows_[index];
    }

private:
    std::vector<size_t> first_;  // per pattern, its first row's place in rows_
    std::vector<bool> rows_;
};

}  // namespace

int64_t MeasurePlayLength(const Song& song, int32_t passes, int64_t maxFrames, int64_t maxRows,
                          const std::atomic<int>* stop) {
    return WalkPlayFlow(song, passes, maxFrames, nullptr, nullptr, maxRows, stop);
}

int64_t WalkPlayFlow(const Song& song, int32_t passes, int64_t maxFrames, FlowRowCallback onRow, void* context,
                     int64_t maxRows, const std::atomic<int>* stop) {
    return WalkPlayFlowFrom(song, FlowStart{}, passes, maxFrames, onRow, context, maxRows, stop);
}

int64_t WalkPlayFlowFrom(const Song& song, const FlowStart& start, int32_t passes, int64_t maxFrames,
                         FlowRowCallback onRow, void* context, int64_t maxRows, const std::atomic<int>* stop) {
    if (passes <= 0 || maxFrames <= 0) return 0;
    // On the heap: a player is some tens of kilobytes, and measures run on small stacks too.
    const auto player = std::make_unique<Player>();
    StartRenderAtOrder(*player, song, start.order);
    const auto foreign = [&](int32_t order) {
        return start.owners != nullptr && order >= 0 && order < 256 && start.owners[order] >= 0 &&
               start.owners[order] != start.subsong;
    };
    int32_t lastOrder = player->order;
    RowStarts starts(song);
    const SteeredRows steered(song);
    int64_t frames = 0;
    int32_t passesDone = 0;
    bool passStart = true;
    maxRows = std::min(maxRows, PlayLengthMaxRows);
    int64_t loopedRows = 0;
    for (int64_t rows = 0; frames < maxFrames; ++rows) {
        // Some thousands of rows take well under a millisecond.
        if (stop != nullptr && rows % 4096 == 0 && stop->load(std::memory_order_relaxed) != 0)
            return PlayLengthStopped;
        const SongPosition next = NextRowPosition(*player);
        bool looping = false;
        const bool repeated = starts.SeenBefore(*player, next, &looping);
        const bool entersOther = next.order != lastOrder && foreign(next.order) && !foreign(lastOrder);
        lastOrder = next.order;
        if (!passStart && (LastRowWrappedToRestart(*player) || repeated || entersOther)) {
            if (++passesDone >= passes) break;
            starts.Clear();
            starts.SeenBefore(*player, next, &looping);
        }
        passStart = false;
        if (rows >= maxRows) return PlayLengthUnmeasured;
        // Loops on several channels multiply one another's repeats, and each row inside
        // them costs a key: their rows have a budget of their own.
        if (looping && ++loopedRows > PlayLengthMaxLoopedRows) return PlayLengthUnmeasured;
        if (onRow != nullptr) onRow(context, FlowRow{frames, next.order, next.row, passesDone});
        frames += SkimRow(*player, steered.Steers(song, next));
    }
    return std::min(frames, maxFrames);
}

namespace {

struct OrderMarks {
    int16_t* owners;
    int16_t subsong;
};

void MarkOrder(void* context, const FlowRow& row) {
    const OrderMarks& marks = *static_cast<const OrderMarks*>(context);
    if (row.order >= 0 && row.order < 256 && marks.owners[row.order] < 0) marks.owners[row.order] = marks.subsong;
}

}  // namespace

bool FindSubsongs(const Song& song, Subsongs* subsongs, const std::atomic<int>* stop) {
    *subsongs = Subsongs{};
    std::fill(std::begin(subsongs->owners), std::end(subsongs->owners), int16_t{-1});
    const int32_t orders = std::clamp<int32_t>(song.songLength, 1, 256);
    // A pass of each is enough to know the orders it reaches; an hour bounds a song
    // that never comes round.
    for (int32_t order = 0; order < orders && subsongs->count < MaxSubsongs; ++order) {
        if (subsongs->owners[order] >= 0) continue;
        const int32_t k = subsongs->count++;
        subsongs->startOrders[k] = order;
        OrderMarks marks{subsongs->owners, static_cast<int16_t>(k)};
        subsongs->owners[order] = static_cast<int16_t>(k);
        subsongs->frames[k] = WalkPlayFlowFrom(song, subsongs->Start(k), 1, SubsongLengthLimit, MarkOrder, &marks,
                                               PlayLengthMaxRows, stop);
        if (subsongs->frames[k] == PlayLengthStopped) return false;
    }
    return true;
}
