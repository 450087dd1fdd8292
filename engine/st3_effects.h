// Scream Tracker 3's row and later ticks for a channel whose cells hold ST3's effect
// letters (PlaybackRules::screamTrackerEffects): the note, instrument and volume
// column as ST3 takes them, and the effects A..Z.
#pragma once
#include <cstdint>

#include "channel.h"
#include "effects.h"
#include "player.h"
#include "song.h"

// The period of a note (0 = C-0) for a sample playing C-4 at c2spd Hz, in the engine's
// Amiga units (C-4 at 8363 Hz is 1712); 0 Hz counts as 8363.
int32_t St3NotePeriod(int32_t note, uint32_t c2spd);

// The parameter the cell's effect plays with: its own, or its memory when 0; the
// memory takes a non-zero one.
uint8_t St3EffectParam(const PlaybackRules& rules, Channel& channel, const PatternNote& cell);

// One tick of tone portamento: the period moves four units per speed step toward the
// target and stops on it (the target 0: nothing to slide to).
void St3TonePortamento(Channel& channel);

// One cell's effect letter on the row tick (what steers the song aside), with its
// parameter as St3EffectParam gives it; and on a later tick.
void St3RowEffect(Player& player, Channel& channel, const PatternNote& cell, uint8_t p);
void St3TickEffect(Player& player, Channel& channel, const PatternNote& cell, uint8_t p);

// The row tick of one channel, ending in UpdateVoice.
void St3ProcessRowChannel(Player& player, Channel& channel, const PatternNote& cell, RowFlow& flow);
// A later tick of one channel, ending in UpdateVoice.
void St3ProcessTickChannel(Player& player, Channel& channel, const PatternNote& cell);
// The part of a row tick that steers the song (speed, tempo, jumps, breaks, loops and
// pattern delays), for a walk through the song that plays nothing.
void St3FlowEffect(Player& player, Channel& channel, const PatternNote& cell, RowFlow& flow);
// True when the cell's effect steers the song.
bool St3SteersFlow(const PatternNote& cell);
