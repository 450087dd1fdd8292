// Impulse Tracker's row and later ticks for a channel of an IT song
// (PlaybackRules::impulseTrackerEffects): notes through the instrument's keyboard (or
// the sample a cell names, in sample mode), the volume column, the letters IT adds or
// plays its own way, the levels it multiplies and the envelopes with the fade-out. The
// letters it plays as Scream Tracker 3 does come from st3_effects.
#pragma once
#include <cstdint>

#include "channel.h"
#include "effects.h"
#include "player.h"
#include "song.h"

// The period of a note (0 = C-0) for a sample playing C-5 at c5speed Hz: on the linear
// scale with the song's linear slides (64 steps a semitone), else in the engine's Amiga
// units (C-5 at 8363 Hz is 1712).
int32_t ItNotePeriod(const Song& song, int32_t note, uint32_t c5speed);

// The parameter the cell's effect plays with: its own, or its memory when 0 (E, F and,
// without compatible Gxx, G share one; K and L use D's; U uses H's).
uint8_t ItEffectParam(const PlaybackRules& rules, Channel& channel, const PatternNote& cell);

// The row tick of one channel, ending in UpdateVoice.
void ItProcessRowChannel(Player& player, Channel& channel, const PatternNote& cell, RowFlow& flow);
// A later tick of one channel, ending in UpdateVoice.
void ItProcessTickChannel(Player& player, Channel& channel, const PatternNote& cell);
// A tick of every past note (past_notes): its envelopes, fade-out and levels, ending in
// UpdateVoice on its own voice; a note that has ended is freed.
void ItProcessPastNotes(Player& player);
// The part of a row tick that steers the song: Scream Tracker 3's, with a break's row in hex.
void ItFlowEffect(Player& player, Channel& channel, const PatternNote& cell, RowFlow& flow);
