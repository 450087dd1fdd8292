#include "output.h"
// Placeholder until the output stage is written.
int32_t BlockFrames = 0;
int32_t RingFrames = 0;
int32_t RingBlocks = 0;
int32_t FillBlock = 0;
std::atomic<int32_t> PlayingBlock{0};
float* MixRing = nullptr;
uint32_t* PcmRing = nullptr;
BlockInfoSlot* BlockInfoRing = nullptr;
Song* PlayingSong = nullptr;
std::atomic<bool> StopRequested{false};
std::atomic<bool> FeederBusy{false};
std::atomic<bool> FeederFinished{true};
void SetUpPlayback(Song&) {}
bool PlaySong(Song*) { return false; }
// Nothing can play yet: with a song there is nothing to release.
bool StopSong(Song* song) { return song != nullptr; }
void FeederThread() {}
int32_t GetPlayingOrder(Song*) { return 0; }
int32_t GetPlayingRow(Song*) { return 0; }
int32_t GetPlayingTime(Song*) { return 0; }
