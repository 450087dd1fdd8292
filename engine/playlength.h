// How long a song plays: its passes measured by following the song's flow row by row
// as playback does (SkimRow: speed, tempo, jumps, breaks, loops and delays), without
// mixing.
#pragma once
#include <atomic>
#include <cstdint>

#include "mixer.h"
#include "song.h"

// The song took more rows than the measure may read before it reached the frame limit.
constexpr int64_t PlayLengthUnmeasured = -2;
// The caller's stop flag was set.
constexpr int64_t PlayLengthStopped = -3;
// Rows one measure reads at most unless the caller asks for fewer. A pass of so many
// rows within an hour would average under a fifth of a millisecond a row.
constexpr int64_t PlayLengthMaxRows = int64_t{1} << 24;
// Rows inside pattern loops one measure reads at most, whatever maxRows says: loops on
// several channels multiply (a pass of a small module can hold billions of such rows),
// while a song's own loops of an hour stay within some hundred thousand.
constexpr int64_t PlayLengthMaxLoopedRows = int64_t{1} << 18;

// Length in output frames of `passes` passes of the song by its rules, found on a player
// of the measure's own (so a song may play meanwhile) by StartRender and then one
// SkimRow per row, which lands where ticking every tick would. One pass ends when the
// order list wraps to restartPosition or when a row starts at a position (order, row,
// pattern-loop state) already seen in this pass, whichever comes first; the next pass
// starts there. Stops at maxFrames. The work is bounded by maxRows rows (at most
// PlayLengthMaxRows, and PlayLengthMaxLoopedRows of them inside pattern loops): a song
// that needs more before it reaches maxFrames gives PlayLengthUnmeasured. When `stop`
// is given and becomes non-zero, the measure ends within a few thousand rows with
// PlayLengthStopped.
int64_t MeasurePlayLength(const Song& song, int32_t passes, int64_t maxFrames, int64_t maxRows = PlayLengthMaxRows,
                          const std::atomic<int>* stop = nullptr);

// A row start on the way through the passes, for a player's map of the song: where
// each order begins, where each pass ends.
struct FlowRow {
    int64_t frame;  // from the song's start
    int32_t order;
    int32_t row;
    int32_t pass;   // 0-based
};
using FlowRowCallback = void (*)(void* context, const FlowRow& row);
// MeasurePlayLength that also calls onRow (if not nullptr) at every row start of the
// passes, in order.
int64_t WalkPlayFlow(const Song& song, int32_t passes, int64_t maxFrames, FlowRowCallback onRow, void* context,
                     int64_t maxRows = PlayLengthMaxRows, const std::atomic<int>* stop = nullptr);


// Where a walk starts, and what else ends its passes: a subsong starts at row 0 of its
// own order, and one pass of it also ends where it enters an order of another subsong
// (the next pass follows the song on from there).
struct FlowStart {
    int32_t order = 0;
    const int16_t* owners = nullptr;  // 256 entries, the subsong each order belongs to (-1 none); nullptr: no subsongs
    int32_t subsong = 0;              // the walk's own
};
// WalkPlayFlow and MeasurePlayLength from that start; frames count from it.
int64_t WalkPlayFlowFrom(const Song& song, const FlowStart& start, int32_t passes, int64_t maxFrames,
                         FlowRowCallback onRow, void* context, int64_t maxRows = PlayLengthMaxRows,
                         const std::atomic<int>* stop = nullptr);

// The separate songs of one order list, as a game's tunes often share a module: the
// first starts at order 0, each next one at the first order that none before it
// reaches (so a part reachable only from its own start is a song of its own). Each
// order belongs to the first subsong that reaches it.
constexpr int32_t MaxSubsongs = 256;
// One pass of a subsong is measured as it is found, up to a frame past an hour.
constexpr int64_t SubsongLengthLimit = int64_t{60} * 60 * MixRate + 1;
struct Subsongs {
    int32_t count = 0;
    int32_t startOrders[MaxSubsongs] = {};
    int64_t frames[MaxSubsongs] = {};  // one pass of each, as MeasurePlayLength gives it, up to SubsongLengthLimit
    int16_t owners[256] = {};
    // The walk of subsong k (0-based).
    FlowStart Start(int32_t k) const { return FlowStart{startOrders[k], owners, k}; }
};
// Finds them, each walked once as a measure is (and bounded as one is); count is 1 at
// least. False when `stop` was set.
bool FindSubsongs(const Song& song, Subsongs* subsongs, const std::atomic<int>* stop = nullptr);
