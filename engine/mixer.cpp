// The resampling mixer: voices with 32.32 positions, linear interpolation,
// forward and ping-pong loops and 128-frame volume ramps. Each voice is mixed in
// spans between its boundaries and ramp ends; mixer_kernels adds the frames.
#include "mixer.h"

#include <array>
#include <bit>

#include "mixer_kernels.h"
#include "support.h"

void ResetVoices(Mixer& mixer) {
    MemFill(mixer.voices, 0, sizeof(mixer.voices));
    for (int32_t i = 0; i < VoiceCount; ++i) {
        mixer.voices[i].index = i;
        mixer.voices[i].stepInt = 1;
    }
    mixer.pastVoicesInUse = 0;
}

void ComputeMixerConstants(Mixer& mixer) {
    mixer.rampLength = MixRate * 128 / 44100;
    if (mixer.rampLength < 1) mixer.rampLength = 1;  // a ramp shorter than a frame is no ramp at all
    mixer.rampLengthReciprocal = 1.0f / static_cast<float>(mixer.rampLength);
    mixer.mixRateReciprocal = 1.0f / static_cast<float>(MixRate);
}

namespace {

constexpr uint64_t Never = UINT64_MAX;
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
    return static_cast<int64_t>((uint64_t{v.posInt} << PositionFractionBits) | v.posFrac);
}

inline void StorePosition(Voice& v, uint64_t p) {
    v.posInt = static_cast<uint32_t>(p >> PositionFractionBits);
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

// Where a voice lands after crossing its boundary, with the fraction kept (forward
// loop) or mirrored (ping-pong), in closed form: a step of any length lands inside
// the loop in constant time.
void WrapForward(Voice& v, __int128 p, uint64_t loopStart, uint64_t loopLength) {
    const __int128 whole = p >> PositionFractionBits;  // at or beyond the loop end
    const uint64_t inside = static_cast<uint64_t>((whole - static_cast<__int128>(loopStart)) %
                                                  static_cast<__int128>(loopLength));
    v.posInt = static_cast<uint32_t>(loopStart + inside);
    v.posFrac = static_cast<uint32_t>(p);
}

void Mirror(Voice& v, __int128 p, bool backward, uint64_t loopStart, uint64_t loopLength) {
    const __int128 start = static_cast<__int128>(loopStart) << PositionFractionBits;
    const __int128 span = static_cast<__int128>(loopLength) << PositionFractionBits;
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

// The waiting sample takes over from its loop start; one without a loop (or without
// frames) plays only its silent one-word repeat: the voice stops.
void SwapToNextSample(Voice& v) {
    const Sample* next = v.nextSample;
    v.nextSample = nullptr;
    const bool loops = next->data != nullptr && next->loopMode == LoopForward && next->loopLength > 0;
    v.sample = loops ? next : nullptr;
    v.posInt = loops ? next->loopStart : 0;
    v.posFrac = 0;
    v.direction = 1;
}

// Adds a span's frames by the mixer's interpolation.
template <bool Ramp>
void MixFrames(Interpolation interpolation, float* out, int32_t n, const Sample& sample, const TapSource& taps,
               const Track& track, const SpanGains& gains) {
    switch (interpolation) {
        case Interpolation::Nearest: FilterSpan<1, Ramp>(out, n, taps, track, gains); break;
        case Interpolation::Cubic: FilterSpan<4, Ramp>(out, n, taps, track, gains); break;
        case Interpolation::Sinc: FilterSpan<8, Ramp>(out, n, taps, track, gains); break;
        default: MixSpan<Ramp>(out, n, sample, track, gains); break;
    }
}

// Adds (when `add`) a filtered voice's span and moves its filter on.
template <bool Ramp>
void MixFilteredFrames(Interpolation interpolation, float* out, int32_t n, const TapSource& taps, const Track& track,
                       const SpanGains& gains, ResonantFilter& filter, bool add) {
    switch (interpolation) {
        case Interpolation::Nearest: ResonantSpan<1, Ramp>(out, n, taps, track, gains, filter, add); break;
        case Interpolation::Cubic: ResonantSpan<4, Ramp>(out, n, taps, track, gains, filter, add); break;
        case Interpolation::Sinc: ResonantSpan<8, Ramp>(out, n, taps, track, gains, filter, add); break;
        default: ResonantSpan<2, Ramp>(out, n, taps, track, gains, filter, add); break;
    }
}

// A voice that is not heard runs through every step but the adding of its frames.
void MixVoice(const Mixer& mixer, Voice& v, float* out, int32_t remaining, bool heard) {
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
        if ((mode != LoopForward && mode != LoopPingPong) || loopStart >= end) mode = LoopNone;
        const bool backward = v.direction == 2 && mode == LoopPingPong;
        const TapSource taps{sample.data, mode == LoopNone ? int64_t{sample.length} + 8 : static_cast<int64_t>(end),
                             static_cast<int64_t>(loopStart), static_cast<uint8_t>(mode)};

        int64_t p = Position(v);
        // Before the front guard frame: restart at frame 0.
        if (!backward && p < -(int64_t{1} << PositionFractionBits)) p = 0;
        const uint64_t step = (uint64_t{v.stepInt} << PositionFractionBits) | v.stepFrac;
        const Track track = MakeTrack(p, step, backward);
        const int64_t boundary = static_cast<int64_t>((backward ? loopStart : end) << PositionFractionBits);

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
            if ((distance >> PositionFractionBits) < (uint64_t{1} << 24) && divisor != 0) {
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
                    static_cast<double>(leftDifference) / 255.0 * static_cast<double>(mixer.rampLengthReciprocal)));
                rampFrames = mixer.rampLength;
            }
            if (rightDifference != 0) {
                v.rampRightStep = static_cast<float>(RoundToSingle(
                    static_cast<double>(rightDifference) / 255.0 * static_cast<double>(mixer.rampLengthReciprocal)));
                rampFrames = mixer.rampLength;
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
            const SpanGains ramp{left, right, leftStep, rightStep};
            if (v.filterOn) {
                MixFilteredFrames<true>(mixer.interpolation, out, n, taps, track, ramp, v.filter, heard);
            } else if (heard) {
                MixFrames<true>(mixer.interpolation, out, n, sample, taps, track, ramp);
            }
            // 5. Ramp bookkeeping.
            const double finalLeft = left + static_cast<double>(n) * leftStep;
            const double finalRight = right + static_cast<double>(n) * rightStep;
            v.rampLeft = SaturateInt32(RoundHalfEven(finalLeft * 255.0 * 256.0));
            v.rampRight = SaturateInt32(RoundHalfEven(finalRight * 255.0 * 256.0));
            v.rampFramesLeft -= n;
        } else if (v.filterOn) {
            // A filtered voice runs its filter even while silent: its history goes on.
            const SpanGains gains{ConstantGain(v.leftVolume), ConstantGain(v.rightVolume), 0, 0};
            MixFilteredFrames<false>(mixer.interpolation, out, n, taps, track, gains, v.filter,
                                     heard && (v.leftVolume != 0 || v.rightVolume != 0));
        } else if (heard && (v.leftVolume != 0 || v.rightVolume != 0)) {
            const SpanGains gains{ConstantGain(v.leftVolume), ConstantGain(v.rightVolume), 0, 0};
            MixFrames<false>(mixer.interpolation, out, n, sample, taps, track, gains);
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
        if (v.nextSample != nullptr) {
            SwapToNextSample(v);
        } else if (mode == LoopForward) {
            WrapForward(v, reached, loopStart, end - loopStart);
        } else if (mode == LoopPingPong) {
            Mirror(v, reached, backward, loopStart, end - loopStart);
        } else {
            v.sample = nullptr;
            v.posInt = 0;
            v.posFrac = 0;
        }
    }
}

}  // namespace

void MixVoices(Mixer& mixer, float* frames, int32_t frameCount) {
    if (frames == nullptr || frameCount <= 0) return;
    const uint32_t audible = mixer.audibleChannels.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < MixedVoiceCount; ++i) {
        const bool heard = ((audible >> (i % TwinVoiceOffset)) & 1) != 0;
        Voice& voice = mixer.voices[i];
        if (voice.sample != nullptr) MixVoice(mixer, voice, frames, frameCount, heard);
    }
    const int32_t past = mixer.pastVoicesInUse < PastVoiceCount ? mixer.pastVoicesInUse : PastVoiceCount;
    for (int32_t k = 0; k < past; ++k) {
        const bool heard = ((audible >> (mixer.pastVoiceOwners[k] % TwinVoiceOffset)) & 1) != 0;
        Voice& voice = mixer.voices[MixedVoiceCount + k];
        if (voice.sample != nullptr) MixVoice(mixer, voice, frames, frameCount, heard);
    }
}
