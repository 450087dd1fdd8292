// A channel: one track's playing state, which the sequencer and the modulation
// routines advance tick by tick and which UpdateVoice hands to the channel's voice.
#pragma once
#include <cstdint>

struct Voice;
struct Sample;

// Update requests a tick leaves for UpdateVoice.
constexpr uint8_t FlagFrequency = 0x01;  // recompute the step from period + periodDelta
constexpr uint8_t FlagVolume = 0x02;     // recompute the gains
constexpr uint8_t FlagPan = 0x04;        // recompute the pan
constexpr uint8_t FlagTrigger = 0x08;    // start the sample from the voice's start offset
constexpr uint8_t FlagRewind = 0x20;     // back to frame 0, keep playing
constexpr uint8_t FlagSwap = 0x40;       // the channel's sample follows at the voice's next loop end

constexpr int MaxChannels = 32;

// Envelope values and steps run in 16.16 fixed point.
constexpr int EnvelopeFractionBits = 16;
constexpr int32_t EnvelopeUnit = 1 << EnvelopeFractionBits;

struct Channel {
    uint8_t note;     // 0..95, index into noteSampleMap
    uint8_t flags;    // update requests, cleared at the start of every tick
    Voice* voice;     // voice c or its twin c + TwinVoiceOffset
    const Sample* sample;  // chosen by the last note and instrument
    int32_t period;   // without the per-tick offset; slides keep it within ±2^24
    int32_t volume;   // 0..64 (effect 12 can store up to 255)
    int32_t pan;      // 0..255, 128 centre; volume-column slides may leave the range
    int32_t volumeDelta;  // this tick's volume offset (tremolo, tremor)
    int32_t periodDelta;  // this tick's period offset (arpeggio, vibratos)
    int32_t volEnvTick;   // volume envelope x position, ticks
    int32_t volEnvPoint;  // point being approached
    int32_t volEnvValue;  // 16.16
    int32_t envVolume;    // 0..64
    int32_t volEnvStep;   // 16.16 per tick
    uint8_t volEnvDone;   // 1 once the last point is reached
    int32_t panEnvTick;   // panning envelope x position, ticks
    int32_t panEnvPoint;  // point being approached
    int32_t panEnvValue;  // 16.16
    int32_t envPan;       // 0..64, 32 neutral
    int32_t panEnvStep;   // 16.16 per tick
    uint8_t panEnvDone;   // 1 once the last point is reached
    int32_t fadeVolume;   // 65536 full, falls to 0 after key off
    int32_t autoVibPos;   // 0..255
    int32_t autoVibSweep; // ticks of sweep so far, capped at the instrument's sweep
    uint8_t keyOff;       // 1 once the key is released
    uint8_t instrument;   // 0-based
    uint8_t realNote;     // note - 1 + relativeNote, modulo 256
    int32_t notePeriod;   // period of the last note read from a cell
    uint8_t lastEffect;   // effect number of the previous row
    int32_t sampleOffsetMem;  // effect 9's memory, in units of 256 frames
    uint8_t portaDownMem;      // effect 2's memory
    uint8_t portaUpMem;        // effect 1's memory
    uint8_t xfinePortaDownMem; // effect 33, x = 2: its memory
    uint8_t xfinePortaUpMem;   // effect 33, x = 1: its memory
    uint8_t volSlideMem;   // shared by effects 5, 6 and 10
    uint8_t panSlideMem;   // effect 25: x right, y left
    uint8_t retrigVolMode;   // 0..15
    uint8_t retrigInterval;  // ticks
    int32_t portaTarget;  // period a tone portamento slides to
    uint8_t portaSpeed;   // tone portamento step, in units of 4 period steps
    int8_t vibPos;        // -32..31
    uint8_t vibSpeed;     // phase step per tick
    uint8_t vibDepth;     // 0..15
    int8_t tremoloPos;    // -32..31
    uint8_t tremoloSpeed; // phase step per tick
    uint8_t tremoloDepth; // 0..15
    uint8_t tremorCount;  // ticks into the on and off phases
    uint8_t tremorOn;     // x + 1
    uint8_t tremorOff;    // y + 1
    int32_t loopRow;      // pattern loop start row
    int32_t loopCount;    // repeats left; 0 when no loop runs
    uint8_t waveControl;  // low nibble vibrato, high nibble tremolo
    uint8_t fineVolSlideMem;  // shared by fine slides up and down
    uint8_t finePortaUpMem;    // effect 14, x = 1: its memory
    uint8_t finePortaDownMem;  // effect 14, x = 2: its memory
    // Kept only under FastTracker 2's rules (see PlaybackRules):
    uint8_t fineVolDownMem;     // effect 14, x = 11: its own memory
    uint8_t delayInstrument;    // instrument number of a delayed cell, 0 none; for its trigger
    uint8_t retrigCount;        // ticks counted towards the next multi-retrigger
    uint8_t offsetPastEnd;      // 1: this row's sample offset lies past the sample's end
    uint8_t tremorPhaseOn;      // 1 in the tremor's on phase; tremorCount counts its ticks down
    uint8_t tremorMuted;        // 1 while the tremor holds the output silent
    int8_t portaDirection;      // +1 period rising to the target, -1 falling, 0 arrived
    uint8_t panSustainHeld;     // 1 once the panning envelope held at its sustain point
    uint8_t globalSlideMem;     // effect 17's memory, per channel
    // Kept only under ProTracker's rules:
    uint8_t panFixed;           // 1: the pan is the channel's own, notes leave it
    uint32_t sampleStart;       // frame where the channel's notes start; moved by sample offsets
    uint8_t sampleStartPastEnd; // 1: an offset ran past the end, notes play only the loop
    uint32_t triggerStart;      // sampleStart as the row's note takes it
    uint8_t triggerPastEnd;     // sampleStartPastEnd as the row's note takes it
    int32_t heldPeriod;         // a delayed note's period, which the next row plays; 0 none
    int16_t finetune;           // the channel's finetune once effect 14, x = 5 set it
    uint8_t finetuneSet;        // 1: finetune holds until the next instrument number
    uint8_t glissando;          // effect 14, x = 3's y: 1 tone portamentos step in semitones
    // Kept only under Scream Tracker 3's rules:
    uint8_t effectMemory[26];   // last non-zero parameter by letter A..Z (under sharedEffectMemory
                                // D, E, F, I, J, K, L, Q, R and S all use D's)
    uint32_t c2spd;             // the rate C-4 plays at for the channel's notes; S2x changes it
    uint8_t noteStopped;        // 1 once a cut stopped the note: only a new note sounds again
    uint8_t retrigCounting;     // 1 once Q counted a later tick since the last note
    // Kept only under Impulse Tracker's rules:
    int32_t channelVolume;      // 0..64 (M, N)
    int32_t noteFade;           // 65536 full; falls by the instrument's fade-out once fading
    uint8_t fading;             // 1 once the note fades
    uint8_t keyNote;            // 0..119: the note the cell gave, before the keyboard
    uint8_t envelopesOn;        // bit k: envelope k (ItEnvelopeKind) plays for this note
    uint8_t envelopeEnded;      // bit k: envelope k passed its last node
    int32_t envelopePositions[3];  // ticks into each envelope
    uint8_t volumeColumnMem;    // the volume column's volume slides, fine or not
    uint8_t offsetHigh;         // SAx: the sample offset's 65536-frame part
    uint8_t surround;           // S91: the voice plays at the centre (surround)
    uint8_t panbrelloPos;       // 0..255, a cycle of the wave
    uint8_t panbrelloSpeed, panbrelloDepth;
    uint8_t panbrelloWave;      // S5x: 0 sine, 1 ramp down, 2 square, 3 random (played as the sine)
    int32_t panDelta;           // this tick's pan offset (panbrello)
    // The resonant filter. cutoff and resonance 0..127 as the instrument and Zxx set them
    // (127 and 0 at the start); filterOn 1 while the note's filter runs; filterEnvelope
    // this tick's filter envelope, 0..64 (64 the full cutoff), -1 when none plays;
    // filterChanged 1 when the voice's filter must be set anew this tick; activeMacro the
    // parametered macro SFx chose, 0..15.
    uint8_t cutoff, resonance;
    uint8_t filterOn;
    int8_t filterEnvelope;
    uint8_t filterChanged;
    uint8_t activeMacro;
    uint8_t newNoteAction;      // what the next note does to this one: 0 cut, 1 play on, 2 release
                                // its key, 3 fade (the instrument's, or S73..S76 for this note)
    uint8_t noteCutInColumn;    // 1 once the note column's cut stopped the note, until the next note
    int32_t channelPan;         // 0..255: the channel's own pan (the song's, X, S8x, P, the volume
                                // column's), which each note starts from
    uint8_t channelSurround;    // 1: the channel's own pan is surround (the song's or S91)
    uint8_t cellIgnored;        // 1: the row's cell maps its note to no sample, so none of it plays
};
