// The tempo: beats per minute turned into the length of one tick in output frames.
#pragma once
#include <cstdint>

#include "player.h"

// Stores bpm in the player and sets samplesPerTick, the tick length at MixRate: 882
// frames at 125 BPM. A tempo of 0 or below is taken as 125; the length is at least 1 frame.
void SetBPM(Player& player, int32_t bpm);
