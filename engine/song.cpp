#include "song.h"
// Placeholder until the loader is written.
Sample EmptySample{};
Instrument EmptyInstrument{};
int16_t* AllocSampleFrames(uint32_t) { return nullptr; }
void FreeSampleFrames(int16_t*) {}
Song* LoadSong(const char*, SampleLoaderCallback) { return nullptr; }
bool LoadXM(Song&, SongStream*) { return false; }
bool FreeSong(Song* song) { return song != nullptr; }
const char* LoadErrorText() { return "not implemented"; }
