// Impulse Tracker's MIDI macros as its own filter hears them: a macro's text into bytes
// (hex digits, and letters standing for the cell's and the note's values), and the bytes
// `F0 F0 00 v` (cutoff v) and `F0 F0 01 v` (resonance v) out of them; every other byte
// goes to a MIDI device this player does not have and is ignored.
#pragma once
#include <cstdint>

#include "song.h"

// The macros a song without its own plays by: SF0 sets the cutoff to Z00..Z7F's value,
// Z80..Z8F set the resonance in steps of 8 (0..120); the rest are empty.
const ItMidiMacros& DefaultItMidiMacros();

// The values a macro's letters stand for, each a byte.
struct ItMacroValues {
    uint8_t param;     // z: the Z effect's parameter (0..127, or 128..255 for a fixed macro)
    uint8_t hostChannel;  // h: the pattern channel 0..63
    uint8_t midiChannel;  // c: the instrument's MIDI channel
    uint8_t note;      // n: the last note played, 0..119
    uint8_t velocity;  // v: the note's volume 0..127
    uint8_t volume;    // u: the note's final volume 0..127
    uint8_t pan;       // x: the channel's pan 0..127; y: the final pan alike
    uint8_t finalPan;
    uint8_t offset;    // o: the last sample offset's parameter
    uint8_t program;   // p: the instrument's MIDI program
    uint8_t bankLow;   // a, b: the instrument's MIDI bank, low and high byte
    uint8_t bankHigh;
};

// What a macro asks of the filter: -1 where it leaves a value alone.
struct ItMacroFilter {
    int16_t cutoff;     // 0..127
    int16_t resonance;  // 0..127
};

// The macro for a Z parameter: a parametered one (the channel's SFx selection 0..15)
// below 128, a fixed one from 128.
const char* ItMacroFor(const Song& song, uint8_t param, uint8_t selected);

// Runs one macro (at most ItMacroChars characters) through the filter's listener.
ItMacroFilter RunItMacro(const char* macro, const ItMacroValues& values);
