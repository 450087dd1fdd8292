// Audio output: the looping device buffer, the feeder thread that refills it from the
// output's own player, starting and stopping playback, releasing a song, and the
// queries for the audible position. The engine knows nothing of it.
#pragma once
#include <atomic>
#include <cstdint>

#include "player.h"
#include "render.h"
#include "song.h"

constexpr int32_t BufferLengthMs = 1000;  // the ring holds twice this

// Ring geometry, set by PlaySong.
extern int32_t BlockFrames;  // RenderBlockFrames: 884 at 44100 Hz
extern int32_t RingFrames;   // 88400
extern int32_t RingBlocks;   // 100

extern int32_t FillBlock;                  // next block RenderBlock renders
extern std::atomic<int32_t> PlayingBlock;  // block now audible
extern float* MixRing;                     // RingFrames stereo float frames, 16-byte aligned
extern uint32_t* PcmRing;                  // RingFrames 16-bit stereo frames, left in the low half
extern Song* PlayingSong;
// The player the feeder renders with; its audible channels are the output's setting.
Player& OutputPlayer();

// A BlockInfo travels between threads as one 64-bit word (order in bits 0-7, row in
// bits 8-15, timeMs in bits 32-63), so a position query never sees half an entry.
using BlockInfoSlot = std::atomic<uint64_t>;
uint64_t PackBlockInfo(const BlockInfo& info);
BlockInfo UnpackBlockInfo(uint64_t word);
extern BlockInfoSlot* BlockInfoRing;  // RingBlocks records

extern std::atomic<bool> StopRequested;
extern std::atomic<bool> FeederBusy;
extern std::atomic<bool> FeederFinished;

// Renders block FillBlock of PlayingSong (on OutputPlayer) into MixRing/PcmRing,
// records its BlockInfo and advances FillBlock.
void RenderBlock();

bool PlaySong(Song* song);
// PlaySong from `frame` frames after the song's start (see StartRenderAt), or after
// the start of the subsong that begins at order startOrder; the position queries
// then answer from there.
bool PlaySongFrom(Song* song, int64_t frame, int32_t startOrder = 0);
bool StopSong(Song* song);
// Holds the playing song where it is (the device stops reading) or lets it play on
// from there; false when nothing plays.
bool PauseSong(Song* song, bool paused);
void FeederThread();
// Stops playback and releases the song (ReleaseSong); false only for nullptr.
bool FreeSong(Song* song);

int32_t GetPlayingOrder(Song* song);
int32_t GetPlayingRow(Song* song);
int32_t GetPlayingTime(Song* song);
// The play time, in ms, of the frame the listener hears now: the device's read
// position within the block it reads, less the frames the device holds queued; never
// before the place playing started from. 0 when nothing plays.
int32_t GetHeardTime(Song* song);
