// Audio output: the looping device buffer, the feeder thread that refills it,
// starting and stopping playback, and the queries for the audible position.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

#include "mixer.h"
#include "song.h"

constexpr int32_t MixRate = 44100;        // output frames per second
constexpr int32_t BufferLengthMs = 1000;  // the ring holds twice this

// Ring geometry, set by SetUpPlayback.
extern int32_t BlockFrames;  // 884 at 44100 Hz
extern int32_t RingFrames;   // 88400
extern int32_t RingBlocks;   // 100

extern int32_t FillBlock;                  // next block RenderBlock renders
extern std::atomic<int32_t> PlayingBlock;  // block now audible
extern float* MixRing;                     // RingFrames stereo float frames, 16-byte aligned
extern uint32_t* PcmRing;                  // RingFrames 16-bit stereo frames, left in the low half
extern BlockInfoSlot* BlockInfoRing;       // RingBlocks records
extern Song* PlayingSong;

extern std::atomic<bool> StopRequested;
extern std::atomic<bool> FeederBusy;
extern std::atomic<bool> FeederFinished;

// Everything PlaySong does before it opens the device, shared with the offline
// renderer: ring geometry and mixer constants, all 256 voices cleared and indexed,
// the song's playback fields and tempo, its channels cleared and bound to voices.
void SetUpPlayback(Song& song);
// PlaySong without the device, the pre-fill and the feeder thread, for rendering
// offline: stops what plays, SetUpPlayback, PlayingSong = song, the three rings
// allocated and cleared, FillBlock 0. Each RenderBlock then renders the next block
// on the calling thread (its PCM at block FillBlock - 1 of PcmRing); StopSong
// releases everything. False for nullptr.
bool SetUpOfflineRender(Song* song);

bool PlaySong(Song* song);
bool StopSong(Song* song);
void FeederThread();

int32_t GetPlayingOrder(Song* song);
int32_t GetPlayingRow(Song* song);
int32_t GetPlayingTime(Song* song);
