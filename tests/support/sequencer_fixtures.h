// Sequencer test helpers: modules written with the XM writer, loaded from memory,
// set up for playback and driven tick by tick.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "mixer.h"
#include "player.h"
#include "sequencer.h"
#include "song.h"
#include "render.h"
#include "test_player.h"
#include "xmwriter.h"

namespace seqfx {

struct SongDeleter {
    void operator()(Song* song) const;
};
using SongPtr = std::unique_ptr<Song, SongDeleter>;

// Writes the module and loads it through in-memory stream callbacks, to play by the
// engine's own rules; nullptr if the loader refuses it. Freeing it ends the test
// player's render of it.
SongPtr Load(const xmw::ModuleData& module);
// Load, then a fresh TestPlayer set up to play it (StartRender: voices, channels,
// playback fields, tempo).
SongPtr LoadAndStart(const xmw::ModuleData& module);

// A module of `channels` channels with the given patterns and order list, one
// instrument (see Instrument) unless `instruments` says otherwise.
xmw::ModuleData Module(uint16_t channels, std::vector<xmw::PatternData> patterns, std::vector<uint8_t> orders);

// An instrument with one looped 8-bit sample of 64 frames mapped to every note.
xmw::InstrumentData Instrument(uint8_t volume = 48, int8_t finetune = 0, int8_t relativeNote = 0);

// Where a tick played and how long it lasted.
struct TickStep {
    int32_t order, row, tick;  // the position the tick played (tick 0 is the row tick)
    int64_t frame;             // first output frame of the tick
    int32_t frames;            // its length
};

// Runs `count` ticks of the player from where its song stands; `frame` is the first frame of
// the first of them, as RenderBlock's countdown would place it.
std::vector<TickStep> RunTicks(Player& player, int32_t count, int64_t frame = 0);

// Runs ticks until `rows` row ticks have run; gives (order, row) of each row played.
struct RowStep {
    int32_t order, row;
    int64_t frame;  // first frame of its row tick
    int32_t ticks;  // ticks it lasted (filled in when the next row starts)
};
std::vector<RowStep> RunRows(Player& player, int32_t rows);

// Renders `blocks` blocks of the device's length from where the song stands, into
// buffers of the test's own.
struct RenderedBlocks {
    std::vector<int16_t> left;     // the left side of every frame, in order
    std::vector<BlockInfo> infos;  // one per block
};
RenderedBlocks RenderBlocks(Player& player, int32_t blocks);

}  // namespace seqfx
