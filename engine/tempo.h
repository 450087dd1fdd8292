// The tempo: beats per minute turned into the length of one tick in output frames.
#pragma once
#include <cstdint>

#include "song.h"

// Stores bpm and sets samplesPerTick, the tick length at MixRate: 882 frames at 125 BPM.
// A tempo of 0 or below is taken as 125; the length is at least 1 frame.
void SetBPM(Song& song, int32_t bpm);
