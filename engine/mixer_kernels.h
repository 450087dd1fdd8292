// The arithmetic of one span of a voice's frames: where the voice is on each frame,
// how a frame is interpolated and weighted, and the kernels that add a whole span.
// MixOneFrame is the model; the wide kernels give its bits, frame for frame.
#pragma once
#include <cstdint>

#include "resonant_filter.h"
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

// The filters of nearest, cubic and sinc interpolation read their frames through a
// TapSource: frames 0..end-1 as stored; beyond the end a forward loop wraps to its
// start and a ping-pong loop turns back (as the guard frame at the loop end does);
// before frame 0 the frames mirror (frame -1 is frame 0, as the front guard frame).
// A sample without loop reads its storage up to length + 8 and zeros beyond.
struct TapSource {
    const int16_t* data;
    int64_t end;        // the loop end, or length + 8 without a loop; above loopStart
    int64_t loopStart;  // read for a loop only
    uint8_t mode;       // LoopNone, LoopForward or LoopPingPong
};
// The frame a filter reads at j, for any j (the slow path outside 0..end-1).
int32_t TapAt(const TapSource& source, int64_t j);

// The filters' coefficients, by the position's fraction: its top FilterPhaseBits bits
// pick a row. A row holds Taps coefficients for the frames i - Taps / 2 + 1 .. i + Taps / 2
// around a position in frame i, in units of 2^-14, and sums to 2^14. Every product and
// sum is a whole number below 2^31, so any order of adding gives the same value.
constexpr int FilterPhaseBits = 10;
constexpr int FilterPhases = 1 << FilterPhaseBits;
constexpr double FilterScale = 1.0 / 16384;
// Catmull-Rom (4 taps) and a Kaiser-windowed sinc (8 taps, beta 8, cut at the sample's
// own Nyquist frequency); made once when the program starts.
struct FilterTables {
    alignas(64) int16_t cubic[FilterPhases][4];
    alignas(64) int16_t sinc[FilterPhases][8];
    FilterTables();
};
extern const FilterTables FilterTable;

template <int Taps>
inline const int16_t* FilterRow(uint32_t fraction) {
    if constexpr (Taps == 4) {
        return FilterTable.cubic[fraction >> (32 - FilterPhaseBits)];
    } else {
        return FilterTable.sinc[fraction >> (32 - FilterPhaseBits)];
    }
}

// The interpolated frame at a position: Taps 1 is the frame at or before it (nearest),
// 4 the cubic, 8 the sinc.
template <int Taps>
inline double Filter(const TapSource& source, uint64_t p) {
    const int64_t i = static_cast<int64_t>(p) >> 32;
    if constexpr (Taps == 1) {
        return source.data[i];  // i >= -1 (the front guard frame) and below the end
    } else {
        const int64_t first = i - (Taps / 2 - 1);
        const int16_t* c = FilterRow<Taps>(static_cast<uint32_t>(p));
        int32_t sum = 0;
        if (first >= 0 && first + Taps <= source.end) {
            for (int k = 0; k < Taps; ++k) sum += int32_t{source.data[first + k]} * c[k];
        } else {
            for (int k = 0; k < Taps; ++k) sum += TapAt(source, first + k) * c[k];
        }
        return static_cast<double>(sum) * FilterScale;
    }
}

// Frame k of a span through a filter, one at a time: the model of the filters' wide paths.
template <int Taps, bool Ramp>
inline void FilterOneFrame(float* out, int32_t k, const TapSource& source, const Track& t, const SpanGains& g) {
    const double s = Filter<Taps>(source, Wrapped(t, k));
    const double gl = Ramp ? g.left + static_cast<double>(k) * g.leftStep : g.left;
    const double gr = Ramp ? g.right + static_cast<double>(k) * g.rightStep : g.right;
    out[2 * k] = static_cast<float>(static_cast<double>(out[2 * k]) + s * gl);
    out[2 * k + 1] = static_cast<float>(static_cast<double>(out[2 * k + 1]) + s * gr);
}

// Frames k.. of a span through a 4- or 8-tap filter's wide path while their frames lie
// inside 0..end-1; gives the first frame it left (k where there is no wide path).
template <int Taps, bool Ramp>
int32_t FilterWidePasses(float* out, int32_t k, int32_t n, const TapSource& source, const Track& t,
                         const SpanGains& g);

extern template int32_t FilterWidePasses<4, false>(float*, int32_t, int32_t, const TapSource&, const Track&,
                                                   const SpanGains&);
extern template int32_t FilterWidePasses<4, true>(float*, int32_t, int32_t, const TapSource&, const Track&,
                                                  const SpanGains&);
extern template int32_t FilterWidePasses<8, false>(float*, int32_t, int32_t, const TapSource&, const Track&,
                                                   const SpanGains&);
extern template int32_t FilterWidePasses<8, true>(float*, int32_t, int32_t, const TapSource&, const Track&,
                                                  const SpanGains&);

// Adds the n frames of a span through a filter; every path gives the same bits.
template <int Taps, bool Ramp>
inline void FilterSpan(float* out, int32_t n, const TapSource& source, const Track& t, const SpanGains& g) {
    if constexpr (Taps == 1) {
        for (int32_t k = 0; k < n; ++k) FilterOneFrame<1, Ramp>(out, k, source, t, g);
        return;
    }
    int32_t k = 0;
    while (k < n) {
        k = FilterWidePasses<Taps, Ramp>(out, k, n, source, t, g);
        if (k < n) FilterOneFrame<Taps, Ramp>(out, k++, source, t, g);
    }
}

// Adds the n frames of a span of a filtered voice, one at a time: the interpolation (Taps 1
// nearest, 2 linear, 4 cubic, 8 sinc), then the resonant filter, then the gains. The
// filter's history moves on whether or not the frames are added (`add`), so a voice not
// heard stays exactly where a heard one would be.
template <int Taps, bool Ramp>
inline void ResonantSpan(float* out, int32_t n, const TapSource& source, const Track& t, const SpanGains& g,
                         ResonantFilter& filter, bool add) {
    for (int32_t k = 0; k < n; ++k) {
        const uint64_t p = Wrapped(t, k);
        double x;
        if constexpr (Taps == 2) {
            x = Interpolate(source.data, p);
        } else {
            x = Filter<Taps>(source, p);
        }
        const double s = StepResonantFilter(filter, x);
        if (!add) continue;
        const double gl = Ramp ? g.left + static_cast<double>(k) * g.leftStep : g.left;
        const double gr = Ramp ? g.right + static_cast<double>(k) * g.rightStep : g.right;
        out[2 * k] = static_cast<float>(static_cast<double>(out[2 * k]) + s * gl);
        out[2 * k + 1] = static_cast<float>(static_cast<double>(out[2 * k + 1]) + s * gr);
    }
}

// FloatToPcm16's rounding and clip for as many leading frames as a wide path takes;
// gives the frames done (0 when there is none), the caller converts the rest.
int32_t FloatToPcm16Wide(uint32_t* destination, const float* source, int32_t frameCount);

// The mix's stereo separation and level for frame k: mid kept, side scaled by `side`
// (0..1), both times `scale`, each rounded to single precision once. The model of
// ShapeFramesWide.
inline void ShapeOneFrame(float* mix, int32_t k, double side, double scale) {
    const double left = mix[2 * k];
    const double right = mix[2 * k + 1];
    const double m = (left + right) * 0.5;
    const double s = (left - right) * 0.5 * side;
    mix[2 * k] = static_cast<float>((m + s) * scale);
    mix[2 * k + 1] = static_cast<float>((m - s) * scale);
}
// ShapeOneFrame for as many leading frames as a wide path takes; gives the frames done
// (0 when there is none), the caller shapes the rest.
int32_t ShapeFramesWide(float* mix, int32_t frameCount, double side, double scale);
