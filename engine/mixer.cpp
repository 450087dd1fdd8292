// The resampling mixer: voices with 32.32 positions, linear interpolation,
// forward and ping-pong loops and 128-frame volume ramps; block rendering with
// ticks interleaved at their exact frame, and the conversion to 16-bit PCM.
#include "mixer.h"

#include <array>
#include <bit>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>

#include "output.h"

Voice Voices[VoiceCount];
int32_t RampLength = 128;
float RampLengthReciprocal = 1.0f / 128;
float MixRateReciprocal = 1.0f / 44100;

void ComputeMixerConstants() {
    RampLength = MixRate * 128 / 44100;
    if (RampLength < 1) RampLength = 1;  // a ramp shorter than a frame is no ramp at all
    RampLengthReciprocal = 1.0f / static_cast<float>(RampLength);
    MixRateReciprocal = 1.0f / static_cast<float>(MixRate);
}

namespace {

constexpr uint64_t Never = UINT64_MAX;
constexpr double WeightScale = 1.0 / 2147483648.0;  // 2^-31
// Step used only to predict the boundary of a voice whose step is 0.
constexpr uint32_t SubstituteStepFrac = 0x017C6F8C;
// Positions are handled as signed 64-bit values (a ping-pong reflection at loop
// start 0 can sit one unit below frame 0), so a sample must stay below 2^31 frames.
constexpr uint64_t MaxSampleFrames = 0x7FFFFFF0u;
// A segment never spans more frames than this; larger calls are cut into several
// segments. It bounds how far the truncated boundary prediction can carry a voice
// past its boundary (well under one frame), whatever count a caller passes.
constexpr int32_t MaxSegmentFrames = 1 << 20;

inline int64_t Position(const Voice& v) {
    return static_cast<int64_t>((uint64_t{v.posInt} << 32) | v.posFrac);
}

inline void StorePosition(Voice& v, uint64_t p) {
    v.posInt = static_cast<uint32_t>(p >> 32);
    v.posFrac = static_cast<uint32_t>(p);
}

// Nearest integer, halves to even, for values inside ±2^50.
inline int64_t RoundHalfEven(double x) {
    const double shifted = x + 6755399441055744.0;  // 1.5 × 2^52
    return static_cast<int64_t>(std::bit_cast<uint64_t>(shifted) << 13) >> 13;
}

// A value rounded to single precision and held there: the empty asm keeps the
// optimiser from folding a double -> float -> double round trip away (GCC 12's
// vectorizer was seen to drop it at -O2).
inline double RoundToSingle(double x) {
    float f = static_cast<float>(x);
    asm("" : "+x"(f));
    return f;
}

// volume / 255 rounded to single precision, for the in-range target gains 0..255
// without a division per segment (the compiler divides exactly as the processor does).
constexpr std::array<float, 256> ConstantGains = [] {
    std::array<float, 256> gains{};
    for (int volume = 0; volume < 256; ++volume) gains[volume] = static_cast<float>(volume / 255.0);
    return gains;
}();

inline double ConstantGain(int32_t volume) {
    if (volume >= 0 && volume < 256) return ConstantGains[volume];
    return RoundToSingle(volume / 255.0);
}

inline int32_t SaturateInt32(int64_t x) {
    if (x > INT32_MAX) return INT32_MAX;
    if (x < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(x);
}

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

Track MakeTrack(int64_t p, uint64_t step, bool backward) {
    Track t;
    const uint64_t odd = step & 1;
    t.start = p;
    // An even value plus 0 or 1 cannot overflow. (Kept in 64 bits: as a 128-bit field
    // it was copied through memory in halves and reloaded whole, a store-forwarding
    // stall on every segment.)
    t.base = (p & ~int64_t{1}) + static_cast<int64_t>(odd);
    t.backward = backward;
    if (backward) {
        t.magnitude = static_cast<unsigned __int128>(step) + odd;
        t.stride = uint64_t{0} - (step + odd);
    } else {
        t.magnitude = step - odd;
        t.stride = step - odd;
    }
    return t;
}

inline uint64_t Wrapped(const Track& t, int64_t k) {
    return k == 0 ? static_cast<uint64_t>(t.start) : static_cast<uint64_t>(t.base) + static_cast<uint64_t>(k) * t.stride;
}

// ceil(distance / magnitude) for distance >= 1, capped at Never; the wide division
// only when a value needs it.
uint64_t FramesToCover(unsigned __int128 distance, unsigned __int128 magnitude) {
    if ((distance >> 64) == 0 && (magnitude >> 64) == 0) {
        return (static_cast<uint64_t>(distance) - 1) / static_cast<uint64_t>(magnitude) + 1;
    }
    const unsigned __int128 k = (distance - 1) / magnitude + 1;
    return k > Never ? Never : static_cast<uint64_t>(k);
}

// Frames the voice plays before its position has reached the boundary (at or
// beyond it when moving forward, at or below it when moving backward); 0 when it
// is there already, Never when its step cannot take it there.
uint64_t FramesToBoundary(const Track& t, int64_t boundary) {
    if (!t.backward) {
        if (t.start >= boundary) return 0;
        if (t.magnitude == 0) return Never;
        // base < boundary here: base is at most one unit above the even start.
        return FramesToCover(static_cast<unsigned __int128>(static_cast<__int128>(boundary) - t.base), t.magnitude);
    }
    if (t.start <= boundary) return 0;
    if (t.base <= boundary) return 1;
    if (t.magnitude == 0) return Never;
    return FramesToCover(static_cast<unsigned __int128>(static_cast<__int128>(t.base) - boundary), t.magnitude);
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

// Frames k.. of a span (frame 0 included), eight per pass, on processors with
// AVX-512; returns the first frame it left for the slower paths.
//
// The frame pairs of a pass are picked by one word permute from 32 frames loaded
// at the pass's lowest position: that serves steps of up to 4 frames, and the pass
// stops where those 32 frames would reach past the sample's storage (the front
// guard frame, the frames and the 8 after them).
//
// The interpolation is done in integers. With f the fraction's top 31 bits,
// a + f / 2^31 × (b - a) is exactly (a × 2^31 + f × (b - a)) / 2^31: the product
// has at most 48 significant bits and the sum is an integer below 2^49, so the
// double arithmetic rounds nothing there. The numerator converts to double exactly,
// and its 2^-31 goes into the gains, where a power-of-two scale rounds nothing
// either: every product and sum below is the one the per-frame arithmetic forms.
//
// GCC 12 reports its own AVX-512 intrinsics' undefined pass-through operand as
// possibly uninitialised; a false alarm, silenced for this kernel only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <bool Ramp>
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))) int32_t MixEightAtOnce(
    float* out, int32_t k, int32_t n, const int16_t* data, uint32_t length, const Track& t, const SpanGains& g) {
    const uint64_t stride = t.stride;
    if (k >= n || (t.backward ? 0 - stride : stride) > (uint64_t{4} << 32)) return k;
    // Where the lowest of a pass's eight positions lies, counted from its first.
    const uint64_t lowest = t.backward ? 7 * stride : 0;
    const __m512i offsets = _mm512_set_epi64(
        static_cast<int64_t>(7 * stride - lowest), static_cast<int64_t>(6 * stride - lowest),
        static_cast<int64_t>(5 * stride - lowest), static_cast<int64_t>(4 * stride - lowest),
        static_cast<int64_t>(3 * stride - lowest), static_cast<int64_t>(2 * stride - lowest),
        static_cast<int64_t>(stride - lowest), static_cast<int64_t>(0 - lowest));
    const int64_t lastWindow = int64_t{length} - 24;  // its 32 frames end at length + 7
    const __m512i nextWord = _mm512_set1_epi64(0x10000);
    // Byte shuffle (within each 16-byte lane) that copies a frame's distance into
    // words 0 and 1 of its 64 bits and clears the rest.
    constexpr auto evenFrame = static_cast<int64_t>(0x8080808080048004);
    constexpr auto oddFrame = static_cast<int64_t>(0x80808080800C800C);
    const __m512i distanceTwice =
        _mm512_set_epi64(oddFrame, evenFrame, oddFrame, evenFrame, oddFrame, evenFrame, oddFrame, evenFrame);
    const __m512i minusAPlusB = _mm512_set1_epi32(0x0001FFFF);  // word factors -1 and +1
    const __m512i firstFour = _mm512_set_epi64(3, 3, 2, 2, 1, 1, 0, 0);
    const __m512i lastFour = _mm512_set_epi64(7, 7, 6, 6, 5, 5, 4, 4);
    const double l = g.left * WeightScale;
    const double r = g.right * WeightScale;
    const __m512d start = _mm512_set_pd(r, l, r, l, r, l, r, l);
    __m512d gainsLow = start;
    __m512d gainsHigh = start;
    __m512d framesLow = _mm512_setzero_pd();
    __m512d framesHigh = _mm512_setzero_pd();
    __m512d steps = _mm512_setzero_pd();
    const __m512d eight = _mm512_set1_pd(8.0);
    if constexpr (Ramp) {
        const double ls = g.leftStep * WeightScale;
        const double rs = g.rightStep * WeightScale;
        steps = _mm512_set_pd(rs, ls, rs, ls, rs, ls, rs, ls);
        const double f = k;
        framesLow = _mm512_set_pd(f + 3, f + 3, f + 2, f + 2, f + 1, f + 1, f, f);
        framesHigh = _mm512_set_pd(f + 7, f + 7, f + 6, f + 6, f + 5, f + 5, f + 4, f + 4);
    }
    uint64_t p = k == 0 ? static_cast<uint64_t>(t.base) : Wrapped(t, k);  // the pass's first frame on the series
    // Frame 0 is the start, off the series by e = -1, 0 or 1 units: a pass from frame
    // 0 measures its distances from one unit lower, so that none is negative.
    __m512i passOffsets = offsets;
    uint64_t below = 0;
    if (k == 0) {
        const int64_t e = t.start - t.base;
        passOffsets = _mm512_add_epi64(offsets, _mm512_set_epi64(1, 1, 1, 1, 1, 1, 1, 1 + e));
        below = 1;
    }
    for (; k < n; k += 8, p += 8 * stride, passOffsets = offsets, below = 0) {
        const uint64_t low = p + lowest - below;
        const int64_t first = static_cast<int64_t>(low) >> 32;
        if (first < -1 || first > lastWindow) break;
        const __m512i window = _mm512_loadu_si512(data + first);
        // Per frame: the fraction in the low half, the frame's distance from first above.
        // The empty asm hides that the value has 32 bits, so that it is broadcast
        // straight from its register (GCC 12 otherwise spends a second instruction).
        int64_t fraction = static_cast<uint32_t>(low);
        asm("" : "+r"(fraction));
        const __m512i sums = _mm512_add_epi64(_mm512_set1_epi64(fraction), passOffsets);
        // Word indices (distance, distance + 1): the distance (below 32) is byte 4.
        const __m512i pick = _mm512_add_epi64(_mm512_shuffle_epi8(sums, distanceTwice), nextWord);
        const __m512i pairs = _mm512_permutexvar_epi16(pick, window);  // a | b << 16 in each low half
        const __m512i a31 = _mm512_srai_epi64(_mm512_slli_epi64(pairs, 48), 17);
        const __m512i difference = _mm512_madd_epi16(pairs, minusAPlusB);  // b - a in each low half
        const __m512i numerator = _mm512_add_epi64(a31, _mm512_mul_epi32(_mm512_srli_epi32(sums, 1), difference));
        const __m512d s = _mm512_cvtepi64_pd(numerator);
        if constexpr (Ramp) {
            gainsLow = _mm512_add_pd(start, _mm512_mul_pd(framesLow, steps));
            gainsHigh = _mm512_add_pd(start, _mm512_mul_pd(framesHigh, steps));
            framesLow = _mm512_add_pd(framesLow, eight);
            framesHigh = _mm512_add_pd(framesHigh, eight);
        }
        float* o = out + 2 * k;
        const __m512d addLow = _mm512_mul_pd(_mm512_permutexvar_pd(firstFour, s), gainsLow);
        const __m512d addHigh = _mm512_mul_pd(_mm512_permutexvar_pd(lastFour, s), gainsHigh);
        if (n - k >= 8) {
            _mm256_storeu_ps(o, _mm512_cvtpd_ps(_mm512_add_pd(_mm512_cvtps_pd(_mm256_loadu_ps(o)), addLow)));
            _mm256_storeu_ps(o + 8, _mm512_cvtpd_ps(_mm512_add_pd(_mm512_cvtps_pd(_mm256_loadu_ps(o + 8)), addHigh)));
        } else {
            // The last one to seven frames: the floats past the span are neither read nor written.
            const uint32_t floats = 2 * static_cast<uint32_t>(n - k);
            const auto maskLow = static_cast<__mmask8>(floats >= 8 ? 0xFF : (1u << floats) - 1);
            const auto maskHigh = static_cast<__mmask8>(floats > 8 ? (1u << (floats - 8)) - 1 : 0);
            const __m512d low = _mm512_add_pd(_mm512_cvtps_pd(_mm256_maskz_loadu_ps(maskLow, o)), addLow);
            const __m512d high = _mm512_add_pd(_mm512_cvtps_pd(_mm256_maskz_loadu_ps(maskHigh, o + 8)), addHigh);
            _mm256_mask_storeu_ps(o, maskLow, _mm512_cvtpd_ps(low));
            _mm256_mask_storeu_ps(o + 8, maskHigh, _mm512_cvtpd_ps(high));
            return n;
        }
    }
    return k;
}
#pragma GCC diagnostic pop

// Frames k.. of a span, four per pass, on processors with AVX2, in the same double
// arithmetic as the per-frame path. The frame pairs are fetched with plain loads:
// a gather instruction measured twice as slow here. Returns the first frame it
// left for the caller.
template <bool Ramp>
__attribute__((target("avx2"))) int32_t MixFourAtOnce(float* out, int32_t k, int32_t n, const int16_t* data,
                                                      const Track& t, const SpanGains& g) {
    if (n - k < 4) return k;
    const uint64_t stride = t.stride;
    const __m256d start = _mm256_set_pd(g.right, g.left, g.right, g.left);
    __m256d gainsLow = start;
    __m256d gainsHigh = start;
    __m256d framesLow = _mm256_setzero_pd();
    __m256d framesHigh = _mm256_setzero_pd();
    __m256d steps = _mm256_setzero_pd();
    const __m256d four = _mm256_set1_pd(4.0);
    if constexpr (Ramp) {
        steps = _mm256_set_pd(g.rightStep, g.leftStep, g.rightStep, g.leftStep);
        const double f = k;
        framesLow = _mm256_set_pd(f + 1, f + 1, f, f);
        framesHigh = _mm256_set_pd(f + 3, f + 3, f + 2, f + 2);
    }
    const __m256d scale = _mm256_set1_pd(WeightScale);
    uint64_t q0 = Wrapped(t, k);
    __m256i positions = _mm256_set_epi64x(static_cast<int64_t>(q0 + 3 * stride), static_cast<int64_t>(q0 + 2 * stride),
                                          static_cast<int64_t>(q0 + stride), static_cast<int64_t>(q0));
    const __m256i advance = _mm256_set1_epi64x(static_cast<int64_t>(4 * stride));
    // The fractions, gathered into the low half.
    const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    for (; n - k >= 4; k += 4, q0 += 4 * stride) {
        const __m256i parts = _mm256_permutevar8x32_epi32(positions, split);
        const int64_t i0 = static_cast<int64_t>(q0) >> 32;
        const int64_t i1 = static_cast<int64_t>(q0 + stride) >> 32;
        const int64_t i2 = static_cast<int64_t>(q0 + 2 * stride) >> 32;
        const int64_t i3 = static_cast<int64_t>(q0 + 3 * stride) >> 32;
        // Each word holds a frame (low half) and its successor (high half).
        int32_t pair0, pair1, pair2, pair3;
        std::memcpy(&pair0, data + i0, 4);
        std::memcpy(&pair1, data + i1, 4);
        std::memcpy(&pair2, data + i2, 4);
        std::memcpy(&pair3, data + i3, 4);
        const __m128i ab = _mm_setr_epi32(pair0, pair1, pair2, pair3);
        const __m128i a = _mm_srai_epi32(_mm_slli_epi32(ab, 16), 16);
        const __m128i difference = _mm_sub_epi32(_mm_srai_epi32(ab, 16), a);
        const __m256d w = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_srli_epi32(_mm256_castsi256_si128(parts), 1)), scale);
        const __m256d s = _mm256_add_pd(_mm256_cvtepi32_pd(a), _mm256_mul_pd(w, _mm256_cvtepi32_pd(difference)));
        if constexpr (Ramp) {
            gainsLow = _mm256_add_pd(start, _mm256_mul_pd(framesLow, steps));
            gainsHigh = _mm256_add_pd(start, _mm256_mul_pd(framesHigh, steps));
            framesLow = _mm256_add_pd(framesLow, four);
            framesHigh = _mm256_add_pd(framesHigh, four);
        }
        float* o = out + 2 * k;
        const __m256d first = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(o)),
                                            _mm256_mul_pd(_mm256_permute4x64_pd(s, 0x50), gainsLow));
        const __m256d second = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(o + 4)),
                                             _mm256_mul_pd(_mm256_permute4x64_pd(s, 0xFA), gainsHigh));
        _mm_storeu_ps(o, _mm256_cvtpd_ps(first));
        _mm_storeu_ps(o + 4, _mm256_cvtpd_ps(second));
        positions = _mm256_add_epi64(positions, advance);
    }
    return k;
}

// Frames k.. of a span at constant gains, two per pass (SSE2, any x86-64);
// returns the first frame it left.
int32_t MixTwoAtOnce(float* out, int32_t k, int32_t n, const int16_t* data, const Track& t, const SpanGains& g) {
    const __m128d gains = _mm_set_pd(g.right, g.left);
    const __m128d scale = _mm_set1_pd(WeightScale);
    const uint64_t stride2 = t.stride * 2;
    uint64_t p0 = Wrapped(t, k);
    uint64_t p1 = p0 + t.stride;
    for (; n - k >= 2; k += 2) {
        const int64_t i0 = static_cast<int64_t>(p0) >> 32;
        const int64_t i1 = static_cast<int64_t>(p1) >> 32;
        int32_t pair0, pair1;
        std::memcpy(&pair0, data + i0, 4);
        std::memcpy(&pair1, data + i1, 4);
        // (a0, b0, a1, b1) as 16-bit values, widened with their sign.
        __m128i ab = _mm_unpacklo_epi32(_mm_cvtsi32_si128(pair0), _mm_cvtsi32_si128(pair1));
        ab = _mm_srai_epi32(_mm_unpacklo_epi16(ab, ab), 16);
        const __m128i a = _mm_shuffle_epi32(ab, _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i b = _mm_shuffle_epi32(ab, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128i fractions = _mm_srli_epi32(
            _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(p0)), _mm_cvtsi32_si128(static_cast<int32_t>(p1))),
            1);
        const __m128d w = _mm_mul_pd(_mm_cvtepi32_pd(fractions), scale);
        const __m128d s = _mm_add_pd(_mm_cvtepi32_pd(a), _mm_mul_pd(w, _mm_cvtepi32_pd(_mm_sub_epi32(b, a))));
        float* o = out + 2 * k;
        const __m128 sums = _mm_loadu_ps(o);
        const __m128d first = _mm_add_pd(_mm_cvtps_pd(sums), _mm_mul_pd(_mm_unpacklo_pd(s, s), gains));
        const __m128d second = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(sums, sums)), _mm_mul_pd(_mm_unpackhi_pd(s, s), gains));
        _mm_storeu_ps(o, _mm_movelh_ps(_mm_cvtpd_ps(first), _mm_cvtpd_ps(second)));
        p0 += stride2;
        p1 += stride2;
    }
    return k;
}

const bool HasAvx2 = __builtin_cpu_supports("avx2");
const bool HasAvx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                       __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");

// Adds the n frames of a span, through the widest path the processor and the
// step allow; every path gives the same bits.
template <bool Ramp>
void MixSpan(float* out, int32_t n, const Sample& sample, const Track& t, const SpanGains& g) {
    if (n <= 0) return;
    const int16_t* data = sample.data;
    int32_t k = HasAvx512 ? MixEightAtOnce<Ramp>(out, 0, n, data, sample.length, t, g) : 0;
    if (k == 0) {
        MixOneFrame<Ramp>(out, 0, data, t, g);  // frame 0 lies outside the series
        k = 1;
    }
    if (HasAvx2) k = MixFourAtOnce<Ramp>(out, k, n, data, t, g);
    if constexpr (!Ramp) k = MixTwoAtOnce(out, k, n, data, t, g);
    for (; k < n; ++k) MixOneFrame<Ramp>(out, k, data, t, g);
}

// Where a voice lands after crossing its boundary, with the fraction kept (forward
// loop) or mirrored (ping-pong), in closed form: a step of any length lands inside
// the loop in constant time.
void WrapForward(Voice& v, __int128 p, uint64_t loopStart, uint64_t loopLength) {
    const __int128 whole = p >> 32;  // at or beyond the loop end
    const uint64_t inside = static_cast<uint64_t>((whole - static_cast<__int128>(loopStart)) %
                                                  static_cast<__int128>(loopLength));
    v.posInt = static_cast<uint32_t>(loopStart + inside);
    v.posFrac = static_cast<uint32_t>(p);
}

void Mirror(Voice& v, __int128 p, bool backward, uint64_t loopStart, uint64_t loopLength) {
    const __int128 start = static_cast<__int128>(loopStart) << 32;
    const __int128 span = static_cast<__int128>(loopLength) << 32;
    if (backward && p == start) {
        // Reaching the loop start exactly turns forward one unit below it.
        StorePosition(v, static_cast<uint64_t>(start - 1));
        v.direction = 1;
        return;
    }
    // Unfold the back-and-forth path into one line of period 2 × span: forward
    // positions map to themselves, backward ones to their mirror image past the end.
    const __int128 x = p - start;
    __int128 u = backward ? 2 * span - 1 - x : x;
    u %= 2 * span;
    if (u < 0) u += 2 * span;
    if (u < span) {
        StorePosition(v, static_cast<uint64_t>(start + u));
        v.direction = 1;
    } else {
        StorePosition(v, static_cast<uint64_t>(start + 2 * span - 1 - u));
        v.direction = 2;
    }
}

void MixVoice(Voice& v, float* out, int32_t remaining) {
    while (remaining > 0 && v.sample != nullptr) {
        const Sample& sample = *v.sample;
        if (sample.data == nullptr || sample.length > MaxSampleFrames) {
            // Nothing to read (a sample without frames ends at once).
            v.sample = nullptr;
            v.posInt = 0;
            v.posFrac = 0;
            break;
        }

        // The loop as the frame storage allows it: a loop end beyond the frames is
        // cut to the last frame, and an empty or misplaced loop plays as no loop.
        uint64_t end = uint64_t{sample.loopStart} + sample.loopLength;
        if (end > sample.length) end = sample.length;
        const uint64_t loopStart = sample.loopStart;
        int mode = sample.loopMode;
        if ((mode != 2 && mode != 4) || loopStart >= end) mode = 1;
        const bool backward = v.direction == 2 && mode == 4;

        int64_t p = Position(v);
        if (!backward && p < -(int64_t{1} << 32)) p = 0;  // before the front guard frame: restart at frame 0
        const uint64_t step = (uint64_t{v.stepInt} << 32) | v.stepFrac;
        const Track track = MakeTrack(p, step, backward);
        const int64_t boundary = static_cast<int64_t>((backward ? loopStart : end) << 32);

        // 1-2. Segment length and boundary prediction.
        int32_t n = remaining < MaxSegmentFrames ? remaining : MaxSegmentFrames;
        bool atBoundary = false;
        const uint64_t exact = FramesToBoundary(track, boundary);
        if (exact == 0) {
            n = 0;
            atBoundary = true;
        } else {
            const uint64_t distance = backward ? static_cast<uint64_t>(p - boundary)
                                               : static_cast<uint64_t>(boundary - p);
            uint32_t divisor = 0;
            if (v.stepInt < 256) {
                divisor = (v.stepInt << 24) |
                          ((v.stepInt == 0 && v.stepFrac == 0 ? SubstituteStepFrac : v.stepFrac) >> 8);
            }
            if ((distance >> 32) < (uint64_t{1} << 24) && divisor != 0) {
                const uint64_t d = distance >> 8;
                const uint64_t q = (d + divisor - 1) / divisor;
                if (q <= static_cast<uint64_t>(n)) {
                    if (q >= exact) {
                        n = static_cast<int32_t>(q);
                        atBoundary = true;
                    } else if (q > 0) {
                        // The truncated prediction stops short of the boundary: the
                        // segment ends there and the next one predicts again.
                        n = static_cast<int32_t>(q);
                    } else if (exact <= static_cast<uint64_t>(n)) {
                        n = static_cast<int32_t>(exact);
                        atBoundary = true;
                    }
                } else if (exact <= static_cast<uint64_t>(n)) {
                    // Only with absurdly small steps: the prediction overshoots,
                    // the true boundary is still inside the segment.
                    n = static_cast<int32_t>(exact);
                    atBoundary = true;
                }
            } else if (exact <= static_cast<uint64_t>(n)) {
                // Far boundary or a step of 256 frames or more: the full step decides.
                n = static_cast<int32_t>(exact);
                atBoundary = true;
            }
        }
        const int32_t predicted = n;

        // 3. Ramp set-up.
        int32_t rampFrames;
        if (v.rampFramesLeft != 0 && v.leftVolume == v.rampLeftTarget && v.rightVolume == v.rampRightTarget) {
            rampFrames = v.rampFramesLeft;
        } else {
            rampFrames = 0;
            v.rampLeftTarget = v.leftVolume;
            v.rampRightTarget = v.rightVolume;
            const int64_t leftDifference = int64_t{v.leftVolume} - (v.rampLeft >> 8);
            const int64_t rightDifference = int64_t{v.rightVolume} - (v.rampRight >> 8);
            v.rampLeftStep = 0.0f;
            v.rampRightStep = 0.0f;
            if (leftDifference != 0) {
                v.rampLeftStep = static_cast<float>(RoundToSingle(
                    static_cast<double>(leftDifference) / 255.0 * static_cast<double>(RampLengthReciprocal)));
                rampFrames = RampLength;
            }
            if (rightDifference != 0) {
                v.rampRightStep = static_cast<float>(RoundToSingle(
                    static_cast<double>(rightDifference) / 255.0 * static_cast<double>(RampLengthReciprocal)));
                rampFrames = RampLength;
            }
        }
        if (rampFrames > 0) {
            v.rampFramesLeft = rampFrames;
            if (n > rampFrames) n = rampFrames;
        }

        // 4. Mixing.
        if (rampFrames > 0) {
            const double left = RoundToSingle(static_cast<double>(v.rampLeft) / 65280.0);
            const double right = RoundToSingle(static_cast<double>(v.rampRight) / 65280.0);
            const double leftStep = v.rampLeftStep;
            const double rightStep = v.rampRightStep;
            MixSpan<true>(out, n, sample, track, SpanGains{left, right, leftStep, rightStep});
            // 5. Ramp bookkeeping.
            const double finalLeft = left + static_cast<double>(n) * leftStep;
            const double finalRight = right + static_cast<double>(n) * rightStep;
            v.rampLeft = SaturateInt32(RoundHalfEven(finalLeft * 255.0 * 256.0));
            v.rampRight = SaturateInt32(RoundHalfEven(finalRight * 255.0 * 256.0));
            v.rampFramesLeft -= n;
        } else if (v.leftVolume != 0 || v.rightVolume != 0) {
            const SpanGains gains{ConstantGain(v.leftVolume), ConstantGain(v.rightVolume), 0, 0};
            MixSpan<false>(out, n, sample, track, gains);
        }
        // A silent voice is not mixed: adding zeros would change nothing, and its
        // position advances all the same.
        StorePosition(v, Wrapped(track, n));
        remaining -= n;
        out += 2 * int64_t{n};

        bool rampCut = false;
        if (rampFrames > 0 && v.rampFramesLeft == 0) {
            v.rampLeftStep = 0.0f;
            v.rampRightStep = 0.0f;
            v.rampLeft = static_cast<int32_t>(static_cast<uint32_t>(v.leftVolume) << 8);
            v.rampRight = static_cast<int32_t>(static_cast<uint32_t>(v.rightVolume) << 8);
            rampCut = n < predicted;
        }
        if (rampCut || !atBoundary) continue;

        // 6. Boundary handling.
        const __int128 reached = track.Exact(n);
        if (mode == 2) {
            WrapForward(v, reached, loopStart, end - loopStart);
        } else if (mode == 4) {
            Mirror(v, reached, backward, loopStart, end - loopStart);
        } else {
            v.sample = nullptr;
            v.posInt = 0;
            v.posFrac = 0;
        }
    }
}

}  // namespace

void MixVoices(float* frames, int32_t frameCount) {
    if (frames == nullptr || frameCount <= 0) return;
    for (int32_t i = 0; i < MixedVoiceCount; ++i) {
        if (Voices[i].sample != nullptr) MixVoice(Voices[i], frames, frameCount);
    }
}

uint64_t PackBlockInfo(const BlockInfo& info) {
    return uint64_t{info.order} | uint64_t{info.row} << 8 | uint64_t{static_cast<uint32_t>(info.timeMs)} << 32;
}

BlockInfo UnpackBlockInfo(uint64_t word) {
    BlockInfo info{};
    info.order = static_cast<uint8_t>(word);
    info.row = static_cast<uint8_t>(word >> 8);
    info.timeMs = static_cast<int32_t>(static_cast<uint32_t>(word >> 32));
    return info;
}

void RenderBlock() {
    Song* song = PlayingSong;
    if (song == nullptr || MixRing == nullptr || PcmRing == nullptr || BlockInfoRing == nullptr ||
        BlockFrames <= 0 || RingBlocks <= 0)
        return;
    if (FillBlock < 0 || FillBlock >= RingBlocks) FillBlock = 0;

    const int64_t first = int64_t{FillBlock} * BlockFrames;
    float* block = MixRing + 2 * first;
    std::memset(block, 0, sizeof(float) * 2 * static_cast<size_t>(BlockFrames));

    int32_t done = 0;
    int32_t countdown = song->samplesToTick;
    float* cursor = block;
    while (done < BlockFrames) {
        if (countdown <= 0) {
            if (song->tickRoutine != nullptr) song->tickRoutine(*song);
            countdown = song->samplesPerTick;
            if (countdown < 1) countdown = 1;  // a tempo too fast to count still ticks once per frame
        }
        int32_t n = countdown;
        if (n > BlockFrames - done) n = BlockFrames - done;
        MixVoices(cursor, n);
        done += n;
        cursor += 2 * n;
        countdown -= n;
        // Each stretch's length in milliseconds is rounded by itself.
        const double ms = static_cast<double>(n) * static_cast<double>(MixRateReciprocal) * 1000.0;
        song->playTimeMs = SaturateInt32(int64_t{song->playTimeMs} + RoundHalfEven(ms));
    }

    BlockInfo info{};
    info.order = static_cast<uint8_t>(song->order);
    info.row = static_cast<uint8_t>(song->row);
    info.timeMs = song->playTimeMs;
    BlockInfoRing[FillBlock].store(PackBlockInfo(info), std::memory_order_release);
    song->samplesToTick = countdown;

    FloatToPcm16(PcmRing + first, block, BlockFrames);
    FillBlock = FillBlock + 1 >= RingBlocks ? 0 : FillBlock + 1;
}

namespace {

// FloatToPcm16's arithmetic for eight frames per pass on processors with AVX-512;
// returns the frames done. (The same GCC 12 false alarm as in the mixer.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))) int32_t FloatToPcm16EightAtOnce(
    uint32_t* destination, const float* source, int32_t frameCount) {
    const __m512d magic = _mm512_set1_pd(6755399441055744.0);
    int32_t k = 0;
    for (; frameCount - k >= 8; k += 8) {
        const __m512d low = _mm512_add_pd(_mm512_cvtps_pd(_mm256_loadu_ps(source + 2 * k)), magic);
        const __m512d high = _mm512_add_pd(_mm512_cvtps_pd(_mm256_loadu_ps(source + 2 * k + 8)), magic);
        const __m512i words = _mm512_inserti64x4(
            _mm512_castsi256_si512(_mm512_cvtepi64_epi32(_mm512_castpd_si512(low))),
            _mm512_cvtepi64_epi32(_mm512_castpd_si512(high)), 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + k), _mm512_cvtsepi32_epi16(words));
    }
    return k;
}
#pragma GCC diagnostic pop

}  // namespace

void FloatToPcm16(uint32_t* destination, const float* source, int32_t frameCount) {
    if (destination == nullptr || source == nullptr || frameCount <= 0) return;
    // Adding 1.5 × 2^52 rounds to an integer (ties to even) that sits in the low
    // 32 bits of the double; the saturating pack is the clip to 16 bits.
    const __m128d magic = _mm_set1_pd(6755399441055744.0);
    int32_t k = HasAvx512 ? FloatToPcm16EightAtOnce(destination, source, frameCount) : 0;
    for (; k + 1 < frameCount; k += 2) {
        const __m128 f = _mm_loadu_ps(source + 2 * k);
        const __m128i lo = _mm_castpd_si128(_mm_add_pd(_mm_cvtps_pd(f), magic));
        const __m128i hi = _mm_castpd_si128(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(f, f)), magic));
        const __m128i ints = _mm_unpacklo_epi64(_mm_shuffle_epi32(lo, _MM_SHUFFLE(3, 3, 2, 0)),
                                                _mm_shuffle_epi32(hi, _MM_SHUFFLE(3, 3, 2, 0)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + k), _mm_packs_epi32(ints, ints));
    }
    for (; k < frameCount; ++k) {
        uint32_t word = 0;
        for (int side = 0; side < 2; ++side) {
            const double shifted = static_cast<double>(source[2 * k + side]) + 6755399441055744.0;
            int32_t value = static_cast<int32_t>(static_cast<uint32_t>(std::bit_cast<uint64_t>(shifted)));
            if (value > 32767) value = 32767;
            if (value < -32768) value = -32768;
            word |= static_cast<uint32_t>(static_cast<uint16_t>(value)) << (16 * side);
        }
        destination[k] = word;
    }
}
