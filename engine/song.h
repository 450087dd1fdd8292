// The in-memory song: patterns, instruments, samples, and the playback position
// fields the sequencer advances. Loading fills it (loader.h); FreeSong releases it
// (output.h).
#pragma once
#include <cstdint>

#include "rules.h"

struct Song;

// Called once per tick by the renderer; the loader stores TickUpdate.
using TickRoutine = void (*)(Song& song);
// Supplies a sample's data instead of the file: writes byteCount bytes of plain
// (not delta-coded) signed little-endian PCM of the given width to buffer, which
// holds length × 2 + 16 zeroed bytes.
using SampleLoaderCallback = void (*)(uint8_t* buffer, int32_t byteCount, int32_t bits,
                                      int32_t instrumentIndex, int32_t sampleIndex);

// Song::flags: bit 0 chooses the linear frequency table (else the Amiga periods).
constexpr uint16_t SongFlagLinearFrequencies = 0x01;

// Sample::loopMode.
constexpr uint8_t LoopNone = 1;
constexpr uint8_t LoopForward = 2;
constexpr uint8_t LoopPingPong = 4;

// Instrument::volumeEnvelopeFlags and panningEnvelopeFlags.
constexpr uint8_t EnvelopeOn = 0x01;
constexpr uint8_t EnvelopeSustain = 0x02;
constexpr uint8_t EnvelopeLoop = 0x04;

// PatternNote::note beyond the notes 1..96: the key is released.
constexpr uint8_t KeyOffNote = 255;

#pragma pack(push, 1)
// One pattern cell, five packed bytes.
struct PatternNote {
    uint8_t note;        // 0 none, 1..96 a note, KeyOffNote
    uint8_t instrument;  // 0 none, 1..128
    uint8_t volume;      // volume-column byte as in the file
    uint8_t effect;      // effect number as in the file
    uint8_t param;       // effect parameter
};
#pragma pack(pop)
static_assert(sizeof(PatternNote) == 5, "cells are five bytes apart");

struct Pattern {
    int32_t rowCount;    // 0..65535
    // rowCount × channelCount cells, row-major; nullptr without rows, and for a pattern
    // the order list does not name (it never plays)
    PatternNote* notes;
};

struct EnvelopePoint {
    uint16_t tick;
    uint16_t value;  // 0..64
};

struct Sample {
    int16_t* data;        // length + 8 frames after the front guard frame; nullptr when length is 0
    uint32_t length;      // frames
    uint32_t loopStart;   // first loop frame; 0 without loop
    uint32_t loopLength;  // frames in the loop; length without loop
    uint8_t volume;       // default volume 0..64
    int8_t finetune;      // 1/128 semitone
    uint32_t panning;     // 0..255, 128 centre
    uint8_t bits;         // 8 or 16 as declared; 16 once frames are loaded
    uint8_t loopMode;     // LoopNone, LoopForward or LoopPingPong
    int8_t relativeNote;  // semitones added to every note
};

// Frame storage of a sample: one front guard frame (a copy of frame 0, read when a
// ping-pong reflection at loop start 0 lands a fraction below frame 0), then the
// frames, the guard frame at loopStart + loopLength, and zero frames up to
// length + 8. Sample::data points at frame 0.
constexpr uint32_t SampleFrontGuardFrames = 1;
int16_t* AllocSampleFrames(uint32_t length);  // zeroed; nullptr for length 0
void FreeSampleFrames(int16_t* data);         // nullptr allowed

struct Instrument {
    int32_t sampleCount;  // 0..16
    Sample* samples[16];  // slots from sampleCount on point at EmptySample
    uint8_t noteSampleMap[96];
    EnvelopePoint volumeEnvelope[20];   // first 12 from the file
    EnvelopePoint panningEnvelope[20];  // first 12 from the file; 32 is centre
    uint8_t volumePointCount;
    uint8_t panningPointCount;
    uint8_t volumeSustain;
    uint8_t volumeLoopStart;
    uint8_t volumeLoopEnd;
    uint8_t panningSustain;
    uint8_t panningLoopStart;
    uint8_t panningLoopEnd;
    uint8_t volumeEnvelopeFlags;   // EnvelopeOn, EnvelopeSustain, EnvelopeLoop
    uint8_t panningEnvelopeFlags;  // the same
    uint8_t vibratoType;           // auto-vibrato waveform 0..3
    uint8_t vibratoSweep;          // ticks
    uint8_t vibratoDepth;
    uint8_t vibratoRate;           // phase step per tick
    uint16_t fadeout;              // per tick after key off, 1/65536 of full; twice the file value
};

struct Song {
    Pattern* patterns;        // patternSlotCount entries
    Instrument* instruments;  // instrumentCount entries
    int32_t samplesToTick;    // frames left before the next tick, carried from block to block
    int32_t samplesPerTick;   // frames per tick, >= 1; set by SetBPM
    int16_t songLength;       // order entries that play, 1..256 after a load
    int16_t restartPosition;  // order index after the last entry
    int16_t channelCount;     // 1..32 after a load
    int32_t usedPatternCount;  // 1 + the highest pattern the order list names
    int32_t patternSlotCount;  // patterns held: the larger of that and the stored count
    int16_t instrumentCount;   // 0..128
    uint16_t flags;            // SongFlagLinearFrequencies
    int16_t defaultSpeed;      // ticks per row at the start
    int16_t defaultBpm;        // tempo at the start
    uint8_t orders[256];       // pattern numbers, the first songLength entries play
    uint8_t initialGlobalVolume;  // 64
    int32_t globalVolume;         // 0..64
    uint8_t globalVolumeSlide;    // effect 17's memory: x up, y down
    int32_t tick;                 // tick within the row, 0 = the row tick
    int32_t speed;                // ticks per row (0 plays as 1)
    int32_t bpm;                  // tempo, 1..; see SetBPM
    int32_t row;                  // row being played
    int32_t order;                // order entry being played
    int32_t patternDelayTicks;    // extra ticks of the current row (effect 14, x = 14)
    int32_t nextRow;     // row the next row tick plays; -1 none
    int32_t nextOrder;   // order the next row tick plays; -1 none
    int32_t playTimeMs;  // held at INT32_MAX rather than wrapping
    TickRoutine tickRoutine;
    SampleLoaderCallback sampleLoader;
    PlaybackRules rules;  // NativeRules after a load; a client sets Ft2Rules for module files
    // Kept only under FastTracker 2's rules:
    int32_t rowRepeatsLeft;   // pattern delay: repeats of the current row still to play
    uint8_t repeatingRow;     // 1 while a repeat of a delayed row plays
    int32_t loopResumeRow;    // row a plainly ended pattern hands to the next one
};

// Engine-wide zero-filled placeholders, never freed.
extern Sample EmptySample;
extern Instrument EmptyInstrument;
