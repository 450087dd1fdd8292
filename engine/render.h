// Block rendering, where the sequencer's clock and the mixer meet: one block of a
// player's song into buffers the caller hands over (the float mix and its 16-bit PCM),
// with the order, row and play time the block ends at. The output stage renders
// through it, and so do the command-line renderer and the tests, each with a player and
// buffers of its own.
#pragma once
#include <cstdint>

#include "mixer.h"
#include "player.h"
#include "rules.h"
#include "song.h"

// Frames per output block: 20 ms, rounded up to whole groups of 4 frames (884, not
// 882, at 44100 Hz). A volume ramp that runs across a block's end is rounded there,
// so only a render in blocks of this length gives the output device's very bytes.
constexpr int32_t RenderBlockFrames = (MixRate * 20 / 1000 + 3) & ~3;

// The level a song's mix is converted at, in dB: 0 under the engine's own rules (the
// nine tunes are written for it), FileHeadroomDb under FT2's. FT2's square-root pan
// law sets a centred channel at √½ of full scale where a linear law gives ½ (a
// hard-panned one alike), so a song of centred channels comes out up to 3 dB louder
// than under a linear law and clips where that would not. 2 dB less for the whole mix
// sits between songs of centred and of hard-panned channels, and keeps every
// channel's level and pan against the others.
constexpr double FileHeadroomDb = -2.0;
double SongLevelDb(const PlaybackRules& rules);
// The interpolation of module files (FT2's rules) unless the player's settings say: the
// sinc keeps the images of a low-rate sample some 79 dB down (linear 35-39, cubic
// 45-55) for about 3.4 ns per voice-frame against linear's 0.5, a small share of a
// render's time.
constexpr Interpolation FileInterpolation = Interpolation::Sinc;

// The stereo separation of a song whose channels are all hard-panned, under rules with
// PlaybackRules::hardPansNarrowed: each channel keeps three quarters of its level on
// its own side and gives a quarter to the other.
constexpr int32_t HardPanStereoPercent = 50;
// The stereo separation the song plays at when the player's settings name none:
// HardPanStereoPercent for a song the rule narrows, else 100.
int32_t DefaultStereoPercent(const Song& song, const PlaybackRules& rules);

// Order, row and play time at the end of a block.
struct BlockInfo {
    uint8_t order;   // low 8 bits of Player::order
    uint8_t row;     // low 8 bits of Player::row
    int32_t timeMs;  // Player::playTimeMs
};

// Sets the player up to play the song from its start by the given rules (the song's
// own where none are given): the mixer constants and its sound (level, interpolation,
// stereo separation) from Player::sound and the rules, all 256 voices, the playback fields
// and tempo, the song's channels bound to their voices. The player's audible channels
// stay as they were. The song must outlive the player's use of it (EndRender).
void StartRender(Player& player, const Song& song, const PlaybackRules& rules);
void StartRender(Player& player, const Song& song);
// StartRender, then the song run without mixing up to the first tick that starts at
// or after `frame` (frames from the song's start, as a render counts them): tempo,
// speed, global volume, the channels' effect memories and the play time are what
// they would be there, and every voice is silent, so that the notes of the rows
// from there on start as they would. Gives the frame of that tick. The way a player
// goes to another place in the song.
int64_t StartRenderAt(Player& player, const Song& song, const PlaybackRules& rules, int64_t frame);
int64_t StartRenderAt(Player& player, const Song& song, int64_t frame);
// The same for a song that starts at row 0 of order startOrder (a subsong's start,
// see FindSubsongs; 0 is the song's own), `frame` counted from there. An order beyond
// the order list starts at 0.
void StartRenderAtOrder(Player& player, const Song& song, int32_t startOrder);
int64_t StartRenderAt(Player& player, const Song& song, int64_t frame, int32_t startOrder);
// The player lets go of its song: every voice silent, no song. Rendering then gives silence.
void EndRender(Player& player);

// Renders the next frameCount frames of the player's song: its ticks run where they
// fall, the voices are mixed into mix (2 × frameCount floats, left then right,
// overwritten; its level and stereo separation applied), and the block is converted into pcm (frameCount words, left in the low
// half). Gives the order, row and play time at the block's end. frameCount <= 0 renders
// nothing; a player without a song renders silence.
BlockInfo RenderSongBlock(Player& player, float* mix, uint32_t* pcm, int32_t frameCount);

// Rounds (halves to even) and clips each float to 16 bits; one 32-bit word per
// frame, left in the low half. Null pointers or frameCount <= 0 do nothing.
void FloatToPcm16(uint32_t* destination, const float* source, int32_t frameCount);
