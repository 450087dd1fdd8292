// The arithmetic of one span of a voice's frames: where the voice is on each frame,
// how a frame is interpolated and weighted, and the kernels that add a whole span.
// MixOneFrame is the model; the wide kernels give its bits, frame for frame.
#pragma once
#include <cstdint>

#include "song.h"

constexpr double WeightScale = 1.0 / 2147483648.0;  // 2^-31

// Where a voice is while it moves: every frame clears the fraction's lowest bit and
// then adds (forward) or subtracts (backward) the step. After the first frame the
// positions therefore form an arithmetic series, P(k) = base + k × stride for k >= 1
// (stride is the signed per-frame change, taken modulo 2^64); P(0) is the start.
struct Track {
    int64_t start;         // P(0)
    int64_t base;          // the series' origin: start with its lowest bit cleared, plus the step's
    uint64_t stride;       // signed change per frame, modulo 2^64
    unsigned __int128 magnitude;  // |change per frame|: the step less (forward) or plus (backward) its lowest bit
    bool backward;
    __int128 Exact(int64_t k) const {  // P(k) without the 64-bit wrap
        if (k == 0) return start;
        const __int128 change = static_cast<__int128>(k) * static_cast<__int128>(magnitude);
        return backward ? static_cast<__int128>(base) - change : static_cast<__int128>(base) + change;
    }
};

inline uint64_t Wrapped(const Track& t, int64_t k) {
    return k == 0 ? static_cast<uint64_t>(t.start) : static_cast<uint64_t>(t.base) + static_cast<uint64_t>(k) * t.stride;
}

// The frame pair (i, i + 1) at a position, interpolated with the 31-bit weight.
inline double Interpolate(const int16_t* data, uint64_t p) {
    const int64_t i = static_cast<int64_t>(p) >> 32;
    const double w = static_cast<double>(static_cast<uint32_t>(p) >> 1) * WeightScale;
    const double a = data[i];
    return a + w * static_cast<double>(data[i + 1] - data[i]);
}

// The gains of a span of frames: constant, or a ramp that moves by a fixed step
// per frame. Frame k of the span plays at left + k × leftStep (right alike).
struct SpanGains {
    double left;
    double right;
    double leftStep;  // only read for a ramp
    double rightStep;
};

// Frame k of a span, one at a time: the arithmetic every faster path reproduces.
template <bool Ramp>
inline void MixOneFrame(float* out, int32_t k, const int16_t* data, const Track& t, const SpanGains& g) {
    const double s = Interpolate(data, Wrapped(t, k));
    const double gl = Ramp ? g.left + static_cast<double>(k) * g.leftStep : g.left;
    const double gr = Ramp ? g.right + static_cast<double>(k) * g.rightStep : g.right;
    out[2 * k] = static_cast<float>(static_cast<double>(out[2 * k]) + s * gl);
    out[2 * k + 1] = static_cast<float>(static_cast<double>(out[2 * k + 1]) + s * gr);
}

// Frames k.. of a span of n frames through the widest paths the processor and the step
// allow; gives the first frame it left for MixOneFrame (k itself where there is no
// wide path, as in the portable build).
template <bool Ramp>
int32_t MixWidePasses(float* out, int32_t k, int32_t n, const Sample& sample, const Track& t, const SpanGains& g);
extern template int32_t MixWidePasses<true>(float*, int32_t, int32_t, const Sample&, const Track&, const SpanGains&);
extern template int32_t MixWidePasses<false>(float*, int32_t, int32_t, const Sample&, const Track&,
                                             const SpanGains&);

// Adds the n frames of a span; every path gives the same bits.
template <bool Ramp>
inline void MixSpan(float* out, int32_t n, const Sample& sample, const Track& t, const SpanGains& g) {
    if (n <= 0) return;
    int32_t k = MixWidePasses<Ramp>(out, 0, n, sample, t, g);
    for (; k < n; ++k) MixOneFrame<Ramp>(out, k, sample.data, t, g);
}

// FloatToPcm16's rounding and clip for as many leading frames as a wide path takes;
// gives the frames done (0 when there is none), the caller converts the rest.
int32_t FloatToPcm16Wide(uint32_t* destination, const float* source, int32_t frameCount);
