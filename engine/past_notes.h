// Impulse Tracker's past notes: when a new note replaces a sounding one on a channel, the
// old note may play on (new note actions), on a voice of its own among the player's
// voices from MixedVoiceCount on, until its sample, its fade-out or its volume envelope
// ends. Duplicate checks and S70..S72 act on a channel's past notes. The pool is bounded:
// a full one gives up its quietest note (the oldest of equals) rather than growing.
#pragma once
#include <cstdint>

#include "channel.h"
#include "player.h"
#include "song.h"

// What happens to a note that a new one pushes aside, or that a duplicate check or
// S70..S72 reaches: the instrument's new note action, duplicate check action (cut, off,
// fade: 0..2, one less than these) and S73..S76 use these values.
enum NoteAction : uint8_t { NoteActionCut = 0, NoteActionContinue = 1, NoteActionOff = 2, NoteActionFade = 3 };

// Every past note gone (its voice cleared).
void ClearPastNotes(Player& player);

// The channel's note, if it sounds, moves to a past note's voice and plays on there; the
// channel's own voice is left free for the next note. Returns the past note, or nullptr
// when nothing sounded.
PastNote* PushNoteAside(Player& player, Channel& channel, int32_t channelIndex);

// The key is released: envelopes leave their sustain loops; without a volume envelope,
// or with one that loops, the note fades.
void ItReleaseKey(const Song& song, Channel& note);

// Cut (to silence, ramped), release or fade one note; NoteActionContinue does nothing.
void ActOnNote(const Song& song, Channel& note, uint8_t action);

// S70..S72: every past note of the channel cut, released or faded.
void ActOnPastNotes(Player& player, int32_t owner, uint8_t action);

// The duplicate check of a new note of `instrument` (0-based) on the key `keyNote` that
// plays `sample`: the channel's past notes of the same instrument that the instrument's
// check type matches (the same key, the same sample, or any) take its check action.
void CheckDuplicates(Player& player, int32_t owner, uint8_t instrument, uint8_t keyNote, const Sample* sample);

// After a past note's tick: frees it once its sample has ended, or once it has faded to
// silence or its volume envelope ended at 0 and its voice has ramped down.
void ReleaseEndedPastNote(Player& player, PastNote& past);
