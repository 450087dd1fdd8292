// The voices and the resampling mixer.
#pragma once
#include <atomic>
#include <cstdint>

#include "resonant_filter.h"
#include "song.h"

constexpr int32_t MixRate = 44100;  // output frames per second

// Voice positions and steps are 32.32 fixed point: whole frames above, fraction below.
constexpr int PositionFractionBits = 32;

// One resampled playback of one sample.
struct Voice {
    int32_t index;          // own position in Voices
    int32_t lastVolume;     // copy of volume; not read
    int32_t lastFrequency;  // Hz before the 100 Hz floor; not read
    int32_t lastPan;        // copy of pan; not read
    int32_t volume;         // 0..255 scale (128 = everything full)
    int32_t pan;            // 0..255; 255 left only, 0 right only (mirrored by the square-root pan law)
    uint32_t startOffset;   // frame at which the next trigger starts
    const Sample* sample;   // nullptr: idle, not mixed
    int32_t leftVolume;     // target gain 0..255: volume × pan / 255 (or the pan law's share)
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
    // Played from its loop start once the current sample reaches its loop end or its
    // end (ProTracker's sample swap); nullptr: none waiting.
    const Sample* nextSample;
    // Impulse Tracker's resonant low-pass (only its songs set it): 1 while the voice's
    // frames pass `filter`, whose history is cleared where a note starts it anew.
    uint8_t filterOn;
    ResonantFilter filter;
};

constexpr int VoiceCount = 256;
constexpr int MixedVoiceCount = 64;  // voices 0..63 are mixed, and the past notes' voices in use
// Voices MixedVoiceCount.. carry Impulse Tracker's past notes (notes a new note on their
// channel pushed aside that keep sounding).
constexpr int PastVoiceCount = VoiceCount - MixedVoiceCount;
// Channel c plays on voice c or its twin c + TwinVoiceOffset, so that a new note can
// start while the old one ramps down.
constexpr int TwinVoiceOffset = 32;

// How a voice's frames are read between the sample's own frames.
enum class Interpolation : uint8_t {
    Nearest,  // the frame at or before the position
    Linear,   // a straight line between the two frames around it
    Cubic,    // a cubic through the four frames around it (Catmull-Rom)
    Sinc,     // a windowed sinc over the eight frames around it
};

// Every channel heard: see Mixer::audibleChannels.
constexpr uint32_t AllChannelsAudible = 0xFFFFFFFFu;

// One player's voices and the constants its mixing uses.
struct Mixer {
    Voice voices[VoiceCount];
    // Set by ComputeMixerConstants from MixRate (128 frames at 44100 Hz).
    int32_t rampLength = 128;
    float rampLengthReciprocal = 1.0f / 128;
    float mixRateReciprocal = 1.0f / 44100;
    // How this play sounds, set by StartRender from the player's SoundSettings and the
    // rules it plays by.
    Interpolation interpolation = Interpolation::Linear;
    double outputScale = 1.0;        // the mix's factor before conversion; 1 leaves it untouched
    int32_t stereoPercent = 100;     // 0 mono .. 100 each side as the voices give it
    // The channels whose voices are heard: bit c for channel c, which plays on voice c
    // and its twin c + TwinVoiceOffset. The voices of a channel left out run exactly as
    // heard ones do (positions, loops, ramps); only their frames stay out of the mix, so
    // channel c heard alone gives exactly its share of the full mix. Every channel at
    // first; a setting of the player, kept across songs. MixVoices reads it once per
    // call, so another thread may change it while the player mixes.
    std::atomic<uint32_t> audibleChannels{AllChannelsAudible};
    // Past-note voices MixedVoiceCount..MixedVoiceCount + pastVoicesInUse - 1 are mixed
    // too, each heard when the channel it came from (pastVoiceOwners) is. 0 outside IT.
    int32_t pastVoicesInUse = 0;
    uint8_t pastVoiceOwners[PastVoiceCount]{};
};

// All 256 voices cleared, each with its own index and a step of one frame.
void ResetVoices(Mixer& mixer);
void ComputeMixerConstants(Mixer& mixer);

// Adds every sounding voice among 0..63 and the past notes' voices in use into frames (interleaved left, right
// floats in 16-bit units) and advances the voices. frameCount <= 0 does nothing.
void MixVoices(Mixer& mixer, float* frames, int32_t frameCount);
