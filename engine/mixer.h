// The voices and the resampling mixer; block rendering and the 16-bit conversion.
#pragma once
#include <atomic>
#include <cstdint>

#include "song.h"

// One resampled playback of one sample.
struct Voice {
    int32_t index;          // own position in Voices
    int32_t lastVolume;     // copy of volume; not read
    int32_t lastFrequency;  // Hz before the 100 Hz floor; not read
    int32_t lastPan;        // copy of pan; not read
    int32_t volume;         // 0..255 scale (128 = everything full)
    int32_t pan;            // 0..255; 255 left only, 0 right only
    uint32_t startOffset;   // frame at which the next trigger starts
    Sample* sample;         // nullptr: idle, not mixed
    int32_t leftVolume;     // target gain 0..255: volume × pan / 255
    int32_t rightVolume;    // target gain: volume × (255 - pan) / 255
    uint32_t posInt;        // position, whole frames
    uint32_t posFrac;       // position fraction, 2^-32 units
    uint32_t stepFrac;      // advance per output frame, fraction
    uint32_t stepInt;       // advance per output frame, whole frames
    int32_t direction;      // 1 forward, 2 backward (ping-pong)
    int32_t rampLeftTarget;   // leftVolume when the current ramp was set up
    int32_t rampRightTarget;
    int32_t rampLeft;         // audible left gain × 256 (0..65280)
    int32_t rampRight;
    float rampLeftStep;       // gain change per frame, 1.0 = gain 255
    float rampRightStep;
    int32_t rampFramesLeft;   // 0: no ramp
};

constexpr int VoiceCount = 256;
constexpr int MixedVoiceCount = 64;  // voices 0..63 are mixed; c and c + 32 are twins
extern Voice Voices[VoiceCount];

// Set by ComputeMixerConstants from MixRate (128 frames at 44100 Hz).
extern int32_t RampLength;
extern float RampLengthReciprocal;
extern float MixRateReciprocal;
void ComputeMixerConstants();

// Adds every sounding voice among 0..63 into frames (interleaved left, right
// floats in 16-bit units) and advances the voices. frameCount <= 0 does nothing.
void MixVoices(float* frames, int32_t frameCount);

// Order, row and play time at the end of an output block.
struct BlockInfo {
    uint8_t order;   // low 8 bits of Song::order
    uint8_t row;     // low 8 bits of Song::row
    int32_t timeMs;  // Song::playTimeMs
};

// A BlockInfo travels between threads as one 64-bit word (order in bits 0-7, row in
// bits 8-15, timeMs in bits 32-63), so a position query never sees half an entry.
using BlockInfoSlot = std::atomic<uint64_t>;
uint64_t PackBlockInfo(const BlockInfo& info);
BlockInfo UnpackBlockInfo(uint64_t word);

// Renders block FillBlock of PlayingSong into MixRing/PcmRing, records its
// BlockInfo and advances FillBlock.
void RenderBlock();
// Rounds (halves to even) and clips each float to 16 bits; one 32-bit word per
// frame, left in the low half. Null pointers or frameCount <= 0 do nothing.
void FloatToPcm16(uint32_t* destination, const float* source, int32_t frameCount);
