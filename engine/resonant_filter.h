// Impulse Tracker's resonant low-pass filter: a two-pole filter on one voice's frames,
// its coefficients from the song's cutoff and resonance (0..127 each) at a mix rate,
// and its step per frame. The filter runs on the interpolated frame, before the gains.
#pragma once
#include <cstdint>

// y = a0·x + b0·y1 + b1·y2, in double precision; the model every mixing path follows.
struct ResonantFilter {
    double a0;  // weight of the input frame, 0..1
    double b0;  // weight of the last output, 0..2
    double b1;  // weight of the output before it, -1..0
    double y1;  // the last output, in 16-bit sample units
    double y2;  // the output before it
};

// The highest cutoff in half steps (127 on the song's scale, the filter envelope at its top).
constexpr int32_t FilterHalfStepsMax = 254;

// The coefficients for a cutoff in half steps (0..254: the song's cutoff times the filter
// envelope's factor, two per step of the 0..127 scale) and a resonance 0..127 at mixRate
// frames per second; values outside those ranges are clamped. The history is left alone.
void SetResonantFilter(ResonantFilter& filter, int32_t halfSteps, int32_t resonance, int32_t mixRate);

// One frame through the filter. The output, and so the history, is held to twice the
// 16-bit range, where the test cases' recordings of Impulse Tracker clip a resonance
// that overshoots.
inline double StepResonantFilter(ResonantFilter& f, double x) {
    double y = f.a0 * x + f.b0 * f.y1 + f.b1 * f.y2;
    y = y < -65536.0 ? -65536.0 : y > 65534.0 ? 65534.0 : y;
    f.y2 = f.y1;
    f.y1 = y;
    return y;
}
