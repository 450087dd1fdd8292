// Impulse Tracker's resonant filter as a channel plays it: the instrument's cutoff and
// resonance, Zxx through the song's MIDI macros, the filter envelope, and the voice's
// filter set from them. Each works on a Channel (and its Voice), so that a note left
// sounding on a voice of its own runs the same steps.
#pragma once
#include <cstdint>

#include "channel.h"
#include "mixer.h"
#include "player.h"
#include "song.h"

// A note of an instrument with a default cutoff or resonance (bit 7 set) takes it.
void ItInstrumentFilter(const Instrument* instrument, Channel& channel);
// Z on the row tick: the macro the parameter names; its cutoff and resonance messages
// set the channel's filter.
void ItMacroEffect(const Player& player, Channel& channel, uint8_t param);
// This tick's filter envelope value (-32..32): the cutoff scales by (value + 32) / 64.
void ItFilterEnvelope(Channel& channel, int32_t value);
// After the tick's voice update: the voice's filter from the channel's cutoff,
// resonance and filter envelope; `noteStarts` when the tick triggered the voice.
void ItUpdateFilter(Channel& channel, Voice& voice, bool noteStarts);
