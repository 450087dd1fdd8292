// Block rendering, where the sequencer's clock and the mixer meet: one block of a
// song into buffers the caller hands over (the float mix and its 16-bit PCM), with
// the order, row and play time the block ends at. The output ring renders through
// it, and so do the command-line renderer and the tests, each with buffers of its own.
#pragma once
#include <atomic>
#include <cstdint>

#include "mixer.h"
#include "song.h"

// Frames per output block: 20 ms, rounded up to whole groups of 4 frames (884, not
// 882, at 44100 Hz). A volume ramp that runs across a block's end is rounded there,
// so only a render in blocks of this length gives the output device's very bytes.
constexpr int32_t RenderBlockFrames = (MixRate * 20 / 1000 + 3) & ~3;

// Order, row and play time at the end of a block.
struct BlockInfo {
    uint8_t order;   // low 8 bits of Song::order
    uint8_t row;     // low 8 bits of Song::row
    int32_t timeMs;  // Song::playTimeMs
};

// Sets up the engine-wide playback state for the song from its start: the mixer
// constants, all 256 voices, the song's playback fields and tempo, its channels bound
// to their voices. The song is then the one rendering (RenderingSong) until EndRender.
void StartRender(Song& song);
// StartRender, then the song run without mixing up to the first tick that starts at
// or after `frame` (frames from the song's start, as a render counts them): tempo,
// speed, global volume, the channels' effect memories and the play time are what
// they would be there, and every voice is silent, so that the notes of the rows
// from there on start as they would. Gives the frame of that tick. The way a player
// goes to another place in the song.
int64_t StartRenderAt(Song& song, int64_t frame);
void EndRender();
// The song whose playback the channels and voices hold, or nullptr. Anything else that
// would run the sequencer (MeasurePlayLength) must wait until it is nullptr.
Song* RenderingSong();

// Renders the next frameCount frames of the song: its ticks run where they fall, the
// voices are mixed into mix (2 × frameCount floats, left then right, overwritten), and
// the block is converted into pcm (frameCount words, left in the low half). Gives the
// order, row and play time at the block's end. frameCount <= 0 renders nothing.
BlockInfo RenderSongBlock(Song& song, float* mix, uint32_t* pcm, int32_t frameCount);

// Rounds (halves to even) and clips each float to 16 bits; one 32-bit word per
// frame, left in the low half. Null pointers or frameCount <= 0 do nothing.
void FloatToPcm16(uint32_t* destination, const float* source, int32_t frameCount);
