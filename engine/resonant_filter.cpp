#include "resonant_filter.h"

#include <algorithm>
#include <cmath>

void SetResonantFilter(ResonantFilter& filter, int32_t halfSteps, int32_t resonance, int32_t mixRate) {
    constexpr double Pi = 3.14159265358979323846;
    halfSteps = std::clamp(halfSteps, 0, FilterHalfStepsMax);
    resonance = std::clamp(resonance, 0, 127);
    if (mixRate < 1) mixRate = 1;
    // The cutoff rises an octave every 24 steps of the 0..127 scale, from about 131 Hz
    // (step 0) to about 5.1 kHz (step 127). Resonance 0 damps the pole pair to a Q of 1;
    // every step takes 24/128 dB off the damping, to a Q of about 15 at 127.
    const double frequency = 110.0 * std::exp2(0.25 + halfSteps / 48.0);
    const double damping = std::pow(10.0, -(24.0 / 128.0) * resonance / 20.0);
    const double r = mixRate / (2.0 * Pi * frequency);  // frames per radian of the cutoff
    const double d = damping * r + damping - 1.0;
    const double e = r * r;
    const double total = 1.0 + d + e;
    filter.a0 = 1.0 / total;
    filter.b0 = (d + e + e) / total;
    filter.b1 = -e / total;
}
