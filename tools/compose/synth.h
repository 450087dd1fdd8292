// Sample synthesis: turns a recipe of oscillator layers, envelopes, filters and
// loop settings into the frames, loop points and tuning of one XM sample.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "xmwriter.h"

namespace compose {

enum class Wave { Sine, Triangle, Saw, Square, Pulse, Noise, Fm, Pluck };

// One sound source of a sample. Times in seconds, frequencies in Hz.
struct LayerRecipe {
    Wave wave = Wave::Sine;
    double mul = 1.0;        // frequency relative to the sample's tone
    double freq = 0.0;       // absolute frequency, overrides mul when > 0
    double duty = 0.5;       // pulse width, 0..1 of a cycle
    double pitch = 0.0;      // start this many semitones off, gliding back to the tone
    double pitchTime = 0.05; // time constant of that glide
    double attack = 0.0;     // linear rise
    double decay = 0.0;      // time constant of the fall towards sustain; 0: no fall
    double sustain = 0.0;    // level the decay settles at, 0..1
    double gain = 1.0;
    double lowpass = 0.0;    // cutoff; 0: off
    double lowpassEnd = 0.0; // cutoff the low-pass glides to; 0: fixed
    double lowpassTime = 0.1;
    double highpass = 0.0;   // cutoff; 0: off
    double q = 0.707;
    int voices = 1;          // unison oscillators
    double detune = 0.0;     // spread of the unison, cents from lowest to highest
    double ratio = 1.0;      // FM: modulator frequency / carrier frequency
    double index = 0.0;      // FM: modulation index at the start
    double indexEnd = -1.0;  // FM: index it decays to; < 0: same as index
    double indexTime = 0.1;  // FM: time constant of that decay
    double feedback = 0.996; // pluck: loss per round trip
    double bright = 1.0;     // pluck: brightness of the excitation, 0..1
    uint32_t seed = 1;       // noise and unison phases
};

enum class Loop { None, Forward, PingPong };

struct SampleRecipe {
    double rate = 22050.0;   // frames per second at the sample's natural pitch
    double length = 0.5;     // seconds (before the loop is fitted to whole cycles)
    double period = 0.0;     // frames per cycle of the tone; 0: from freq or base
    double freq = 0.0;       // tone frequency; 0: unpitched (see base)
    int base = 48;           // unpitched samples play at `rate` on this note (0 = C-0)
    Loop loop = Loop::None;
    double loopStart = 0.0;  // seconds
    double crossfade = -1.0; // seconds of loop crossfade; < 0: automatic
    double fade = 0.02;      // seconds of fade-out at the end of an unlooped sample
    int bits = 16;           // 8 or 16
    double peak = 0.8;       // peak level after normalising, 0..1 of full scale
    double drive = 0.0;      // tanh saturation amount; 0: clean
    double reverb = 0.0;     // decay time (to -60 dB) of a room added to the sound, seconds; 0: dry
    double wet = 0.3;        // level of that room against the dry sound (ratio of their RMS)
    double damp = 5000.0;    // corner of the room's high-frequency loss, Hz
    int volume = 64;
    int pan = 128;           // as heard: 0 left, 128 centre, 255 right (see EnginePan)
    bool tuningGiven = false;  // relNote/fineTune below replace the computed tuning
    int relNote = 0;
    int fineTune = 0;
    int firstNote = 0, lastNote = 95;  // notes (0-based) this sample is mapped to
    std::vector<int> split;  // notes that start a further key zone, rising, inside firstNote..lastNote
    std::vector<LayerRecipe> layers;
};

// Scores write panning as a listener hears it, 0 (or a slide "left") on the left;
// the engine plays pan 255 on its left output. These turn the one into the other;
// 128 stays the centre.
inline int EnginePan(int heard) { return heard <= 0 ? 255 : 256 - std::min(heard, 255); }
// The 4-bit panning of the volume column and of E8x, in steps of 16.
inline int EngineCoarsePan(int heard) { return heard <= 0 ? 15 : 16 - std::min(heard, 15); }
// Envelope values, 0..64 with 32 the centre.
inline int EngineEnvelopePan(int heard) { return 64 - heard; }

// The tone frequency of the sample at its natural rate, or 0 when unpitched.
double ToneFrequency(const SampleRecipe& recipe);

// A recipe with split points becomes one recipe per key zone. Each zone plays
// within about half an octave of its own pitch: its tone, the absolute frequencies
// of its layers and its filter corners move by the zone's whole semitones, while
// every time (length, envelopes, glides) stays, so that high notes are not aliased
// and decays do not speed up with pitch. The zone that holds the recipe's own
// pitch is the recipe itself. Without split points, the recipe alone.
bool SplitIntoZones(const SampleRecipe& recipe, std::vector<SampleRecipe>& zones, std::string& error);

// Renders the recipe; on a bad recipe returns false with a message.
bool Synthesize(const SampleRecipe& recipe, xmw::SampleData& sample, std::string& error);

}  // namespace compose
