// The sequencer: per-track channel state, the tempo, the row tick, the effects of
// the other ticks and the tick clock.
#pragma once
#include <cstdint>

#include "song.h"

struct Voice;

// Update requests a tick leaves for UpdateVoice.
constexpr uint8_t FlagFrequency = 0x01;  // recompute the step from period + periodDelta
constexpr uint8_t FlagVolume = 0x02;     // recompute the gains
constexpr uint8_t FlagPan = 0x04;        // recompute the pan
constexpr uint8_t FlagTrigger = 0x08;    // start the sample from the voice's start offset
constexpr uint8_t FlagRewind = 0x20;     // back to frame 0, keep playing

struct Channel {
    uint8_t note;     // 0..95, index into noteSampleMap
    uint8_t flags;    // update requests, cleared at the start of every tick
    Voice* voice;     // voice c or its twin c + 32
    Sample* sample;   // chosen by the last note and instrument
    int32_t period;   // without the per-tick offset
    int32_t volume;   // 0..64 (effect 12 can store up to 255)
    int32_t pan;      // 0..255, 128 centre; volume-column slides may leave the range
    int32_t volumeDelta;  // this tick's volume offset (tremolo, tremor)
    int32_t periodDelta;  // this tick's period offset (arpeggio, vibratos)
    int32_t volEnvTick;   // volume envelope x position, ticks
    int32_t volEnvPoint;  // point being approached
    int32_t volEnvValue;  // 16.16
    int32_t envVolume;    // 0..64
    int32_t volEnvStep;   // 16.16 per tick
    uint8_t volEnvDone;
    int32_t panEnvTick;
    int32_t panEnvPoint;
    int32_t panEnvValue;  // 16.16
    int32_t envPan;       // 0..64, 32 neutral
    int32_t panEnvStep;   // 16.16 per tick
    uint8_t panEnvDone;
    int32_t fadeVolume;   // 65536 full, falls to 0 after key off
    int32_t autoVibPos;   // 0..255
    int32_t autoVibSweep; // ticks of sweep so far, capped at the instrument's sweep
    uint8_t keyOff;
    uint8_t instrument;   // 0-based
    uint8_t realNote;     // note - 1 + relativeNote, modulo 256
    int32_t notePeriod;   // period of the last note read from a cell
    uint8_t lastEffect;
    int32_t sampleOffsetMem;
    uint8_t portaDownMem;
    uint8_t portaUpMem;
    uint8_t xfinePortaDownMem;
    uint8_t xfinePortaUpMem;
    uint8_t volSlideMem;   // shared by effects 5, 6 and 10
    uint8_t panSlideMem;
    uint8_t retrigVolMode;   // 0..15
    uint8_t retrigInterval;  // ticks
    int32_t portaTarget;
    uint8_t portaSpeed;
    int8_t vibPos;        // -32..31
    uint8_t vibSpeed;
    uint8_t vibDepth;
    int8_t tremoloPos;    // -32..31
    uint8_t tremoloSpeed;
    uint8_t tremoloDepth;
    uint8_t tremorCount;
    uint8_t tremorOn;     // x + 1
    uint8_t tremorOff;    // y + 1
    int32_t loopRow;
    int32_t loopCount;
    uint8_t waveControl;  // low nibble vibrato, high nibble tremolo
    uint8_t fineVolSlideMem;
    uint8_t finePortaUpMem;
    uint8_t finePortaDownMem;
};

constexpr int MaxChannels = 32;
// Channel c plays through voice c (or its twin); bound by playback set-up.
extern Channel Channels[MaxChannels];

// The instrument and sample a channel's instrument and note select this tick;
// never nullptr (EmptyInstrument / EmptySample stand in).
struct InstrumentSample {
    Instrument* instrument;
    Sample* sample;
    bool instrumentValid;  // the instrument index was below instrumentCount
};
InstrumentSample LookUpInstrumentSample(const Song& song, const Channel& channel);

// Sets bpm and samplesPerTick (frames per tick at MixRate).
void SetBPM(Song& song, int32_t bpm);

void ProcessRow(Song& song);
void ProcessTickEffects(Song& song);
// One tick: the row tick or the effect ticks, then the clock advances.
void TickUpdate(Song& song);

// Length in output frames of `passes` passes of the song, found by running the
// sequencer exactly as playback does (SetUpPlayback, then one TickUpdate per tick)
// without mixing. One pass ends when the order list wraps to restartPosition or when
// a row starts at a position (order, row, pattern-loop state) already seen in this
// pass, whichever comes first; the next pass starts there. Stops at maxFrames.
int64_t MeasurePlayLength(Song& song, int32_t passes, int64_t maxFrames);
