#include "mixer_kernels.h"

#include <cmath>
#include <cstring>

// The wide kernels need x86-64; TUNECRATE_PORTABLE_MIXER (a build option) leaves only
// the per-frame model, for other processors and to check that both give the same bytes.
#if !defined(TUNECRATE_PORTABLE_MIXER) && defined(__x86_64__)
#define TUNECRATE_WIDE_KERNELS 1
#include <emmintrin.h>
#include <immintrin.h>
#else
#define TUNECRATE_WIDE_KERNELS 0
#endif

namespace {

double Bessel0(double x) {
    double sum = 1;
    double term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// Rounds a row of weights to units of 2^-14 and gives the rounding's rest to the
// largest, so that the row sums to exactly 2^14 (a constant passes unchanged).
template <int Taps>
void StoreRow(const double (&weights)[Taps], int16_t (&row)[Taps]) {
    double total = 0;
    for (double w : weights) total += w;
    int32_t sum = 0;
    int largest = 0;
    for (int k = 0; k < Taps; ++k) {
        row[k] = static_cast<int16_t>(std::lround(weights[k] / total * 16384));
        sum += row[k];
        if (weights[k] > weights[largest]) largest = k;
    }
    row[largest] = static_cast<int16_t>(row[largest] + 16384 - sum);
}

}  // namespace

FilterTables::FilterTables() {
    constexpr double Pi = 3.14159265358979323846;
    constexpr double Beta = 8;
    const double window = Bessel0(Beta);
    for (int phase = 0; phase < FilterPhases; ++phase) {
        const double t = static_cast<double>(phase) / FilterPhases;
        const double spline[4] = {(-t * t * t + 2 * t * t - t) / 2, (3 * t * t * t - 5 * t * t + 2) / 2,
                                 (-3 * t * t * t + 4 * t * t + t) / 2, (t * t * t - t * t) / 2};
        StoreRow(spline, cubic[phase]);
        double windowed[8];
        for (int k = 0; k < 8; ++k) {
            const double x = (k - 3) - t;  // the tap's distance from the position, in frames
            const double r = x / 4;
            const double w = r * r < 1 ? Bessel0(Beta * std::sqrt(1 - r * r)) / window : 0;
            windowed[k] = (x == 0 ? 1 : std::sin(Pi * x) / (Pi * x)) * w;
        }
        StoreRow(windowed, sinc[phase]);
    }
}

extern const FilterTables FilterTable;
const FilterTables FilterTable;

int32_t TapAt(const TapSource& source, int64_t j) {
    if (j < 0) j = -1 - j;
    if (j < source.end) return source.data[j];
    if (source.mode == LoopForward) {
        return source.data[source.loopStart + (j - source.end) % (source.end - source.loopStart)];
    }
    if (source.mode == LoopPingPong) {
        // The back-and-forth path unfolded: period twice the loop, the second half mirrored.
        const int64_t length = source.end - source.loopStart;
        const int64_t u = (j - source.loopStart) % (2 * length);
        return source.data[u < length ? source.loopStart + u : source.loopStart + 2 * length - 1 - u];
    }
    return 0;
}

#if TUNECRATE_WIDE_KERNELS

namespace {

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
            const __m512d sumLow = _mm512_add_pd(_mm512_cvtps_pd(_mm256_maskz_loadu_ps(maskLow, o)), addLow);
            const __m512d sumHigh = _mm512_add_pd(_mm512_cvtps_pd(_mm256_maskz_loadu_ps(maskHigh, o + 8)), addHigh);
            _mm256_mask_storeu_ps(o, maskLow, _mm512_cvtpd_ps(sumLow));
            _mm256_mask_storeu_ps(o + 8, maskHigh, _mm512_cvtpd_ps(sumHigh));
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

// FloatToPcm16's arithmetic for eight frames per pass on processors with AVX-512;
// returns the frames done. (The same GCC 12 false alarm as above.)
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

// Frames k.. of a span through a 4- or 8-tap filter, the taps of a frame multiplied
// and added in one instruction (SSE2, any x86-64): the whole-number sum is the one the
// per-frame path forms, in any order. Stops at the first frame whose taps leave
// 0..end-1; returns the first frame it left.
template <int Taps, bool Ramp>
int32_t FilterFrames(float* out, int32_t k, int32_t n, const TapSource& source, const Track& t, const SpanGains& g) {
    const int16_t* data = source.data;
    for (; k < n; ++k) {
        const uint64_t p = Wrapped(t, k);
        const int64_t first = (static_cast<int64_t>(p) >> 32) - (Taps / 2 - 1);
        if (first < 0 || first + Taps > source.end) break;
        const int16_t* c = FilterRow<Taps>(static_cast<uint32_t>(p));
        __m128i sum;
        if constexpr (Taps == 8) {
            sum = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + first)),
                                 _mm_load_si128(reinterpret_cast<const __m128i*>(c)));
            sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
        } else {
            sum = _mm_madd_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + first)),
                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c)));
        }
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
        const double s = static_cast<double>(_mm_cvtsi128_si32(sum)) * FilterScale;
        const double gl = Ramp ? g.left + static_cast<double>(k) * g.leftStep : g.left;
        const double gr = Ramp ? g.right + static_cast<double>(k) * g.rightStep : g.right;
        out[2 * k] = static_cast<float>(static_cast<double>(out[2 * k]) + s * gl);
        out[2 * k + 1] = static_cast<float>(static_cast<double>(out[2 * k + 1]) + s * gr);
    }
    return k;
}

// FilterFrames two frames per pass on processors with AVX2: both frames' taps are
// multiplied and added in one instruction, and the two frames are weighted and added
// to the mix together, each lane with the per-frame arithmetic.
template <int Taps, bool Ramp>
__attribute__((target("avx2"))) int32_t FilterTwoAtOnce(float* out, int32_t k, int32_t n, const TapSource& source,
                                                        const Track& t, const SpanGains& g) {
    const int16_t* data = source.data;
    const __m128d start = _mm_set_pd(g.right, g.left);
    const __m128d steps = _mm_set_pd(g.rightStep, g.leftStep);
    const __m128d scale = _mm_set1_pd(FilterScale);
    for (; n - k >= 2; k += 2) {
        const uint64_t p0 = Wrapped(t, k);
        const uint64_t p1 = Wrapped(t, k + 1);
        const int64_t first0 = (static_cast<int64_t>(p0) >> 32) - (Taps / 2 - 1);
        const int64_t first1 = (static_cast<int64_t>(p1) >> 32) - (Taps / 2 - 1);
        if (first0 < 0 || first1 < 0 || first0 + Taps > source.end || first1 + Taps > source.end) break;
        const int16_t* c0 = FilterRow<Taps>(static_cast<uint32_t>(p0));
        const int16_t* c1 = FilterRow<Taps>(static_cast<uint32_t>(p1));
        __m128i sums;
        if constexpr (Taps == 8) {
            const __m256i taps = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + first0))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + first1)), 1);
            const __m256i coefficients = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(c0))),
                _mm_load_si128(reinterpret_cast<const __m128i*>(c1)), 1);
            __m256i products = _mm256_madd_epi16(taps, coefficients);
            products = _mm256_hadd_epi32(products, products);
            products = _mm256_hadd_epi32(products, products);  // frame 0's sum in lane 0, frame 1's in lane 4
            sums = _mm_unpacklo_epi32(_mm256_castsi256_si128(products), _mm256_extracti128_si256(products, 1));
        } else {
            const __m128i taps = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + first0)),
                                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + first1)));
            const __m128i coefficients = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c0)),
                                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c1)));
            const __m128i products = _mm_madd_epi16(taps, coefficients);
            sums = _mm_hadd_epi32(products, products);
        }
        const __m128d s = _mm_mul_pd(_mm_cvtepi32_pd(sums), scale);
        __m128d gains0 = start;
        __m128d gains1 = start;
        if constexpr (Ramp) {
            gains0 = _mm_add_pd(start, _mm_mul_pd(_mm_set1_pd(static_cast<double>(k)), steps));
            gains1 = _mm_add_pd(start, _mm_mul_pd(_mm_set1_pd(static_cast<double>(k + 1)), steps));
        }
        float* o = out + 2 * k;
        const __m128 mixed = _mm_loadu_ps(o);
        const __m128d first = _mm_add_pd(_mm_cvtps_pd(mixed), _mm_mul_pd(_mm_unpacklo_pd(s, s), gains0));
        const __m128d second = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(mixed, mixed)), _mm_mul_pd(_mm_unpackhi_pd(s, s), gains1));
        _mm_storeu_ps(o, _mm_movelh_ps(_mm_cvtpd_ps(first), _mm_cvtpd_ps(second)));
    }
    return k;
}

}  // namespace

const bool HasAvx2 = __builtin_cpu_supports("avx2");
const bool HasAvx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                       __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");

template <bool Ramp>
int32_t MixWidePasses(float* out, int32_t k, int32_t n, const Sample& sample, const Track& t, const SpanGains& g) {
    const int16_t* data = sample.data;
    if (k == 0) {
        if (HasAvx512) k = MixEightAtOnce<Ramp>(out, 0, n, data, sample.length, t, g);
        if (k == 0) {
            MixOneFrame<Ramp>(out, 0, data, t, g);  // frame 0 lies outside the series
            k = 1;
        }
    }
    if (HasAvx2) k = MixFourAtOnce<Ramp>(out, k, n, data, t, g);
    if constexpr (!Ramp) k = MixTwoAtOnce(out, k, n, data, t, g);
    return k;
}

int32_t FloatToPcm16Wide(uint32_t* destination, const float* source, int32_t frameCount) {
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
    return k;
}

// ShapeFramesWide two frames per pass (AVX2); returns the frames done.
__attribute__((target("avx2"))) int32_t ShapeTwoAtOnce(float* mix, int32_t frameCount, double side, double scale) {
    const __m256d half = _mm256_set1_pd(0.5), sides = _mm256_set1_pd(side), level = _mm256_set1_pd(scale);
    int32_t k = 0;
    for (; frameCount - k >= 2; k += 2) {
        const __m256d v = _mm256_cvtps_pd(_mm_loadu_ps(mix + 2 * k));
        const __m256d w = _mm256_permute_pd(v, 0b0101);
        const __m256d m = _mm256_mul_pd(_mm256_add_pd(v, w), half);
        const __m256d d = _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(v, w), half), sides);
        _mm_storeu_ps(mix + 2 * k, _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_add_pd(m, d), level)));
    }
    return k;
}

int32_t ShapeFramesWide(float* mix, int32_t frameCount, double side, double scale) {
    // A frame's two sides in one register, against the same frame swapped: the right
    // side's sum is the left's (addition commutes) and its difference the left's
    // negated, which rounds alike, so each lane gives the model's bits.
    const __m128d half = _mm_set1_pd(0.5), sides = _mm_set1_pd(side), level = _mm_set1_pd(scale);
    for (int32_t k = HasAvx2 ? ShapeTwoAtOnce(mix, frameCount, side, scale) : 0; k < frameCount; ++k) {
        const __m128d v = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mix + 2 * k))));
        const __m128d w = _mm_shuffle_pd(v, v, 1);
        const __m128d m = _mm_mul_pd(_mm_add_pd(v, w), half);
        const __m128d d = _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(v, w), half), sides);
        _mm_storel_pi(reinterpret_cast<__m64*>(mix + 2 * k), _mm_cvtpd_ps(_mm_mul_pd(_mm_add_pd(m, d), level)));
    }
    return frameCount;
}

template <int Taps, bool Ramp>
int32_t FilterWidePasses(float* out, int32_t k, int32_t n, const TapSource& source, const Track& t,
                         const SpanGains& g) {
    if (HasAvx2) k = FilterTwoAtOnce<Taps, Ramp>(out, k, n, source, t, g);
    return FilterFrames<Taps, Ramp>(out, k, n, source, t, g);
}

#else

template <bool Ramp>
int32_t MixWidePasses(float*, int32_t k, int32_t, const Sample&, const Track&, const SpanGains&) {
    return k;
}

template <int Taps, bool Ramp>
int32_t FilterWidePasses(float*, int32_t k, int32_t, const TapSource&, const Track&, const SpanGains&) {
    return k;
}

int32_t FloatToPcm16Wide(uint32_t*, const float*, int32_t) { return 0; }

int32_t ShapeFramesWide(float*, int32_t, double, double) { return 0; }

#endif

template int32_t MixWidePasses<true>(float*, int32_t, int32_t, const Sample&, const Track&, const SpanGains&);
template int32_t MixWidePasses<false>(float*, int32_t, int32_t, const Sample&, const Track&, const SpanGains&);
#define TUNECRATE_FILTER(TAPS, RAMP)                                                                            \
    template int32_t FilterWidePasses<TAPS, RAMP>(float*, int32_t, int32_t, const TapSource&, const Track&, \
                                                  const SpanGains&);
TUNECRATE_FILTER(4, false)
TUNECRATE_FILTER(4, true)
TUNECRATE_FILTER(8, false)
TUNECRATE_FILTER(8, true)
#undef TUNECRATE_FILTER
