// The nearest, cubic and sinc filters: their frames around loops and the sample's
// start, their coefficient rows, the wide paths held bit for bit to the per-frame
// model, and how far each keeps the images of a low-rate sample down.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "mixer.h"
#include "mixer_fixtures.h"
#include "mixer_kernels.h"

namespace {

// The track of a voice at p with a step, as the mixer lays it out (see Track).
Track MakeTestTrack(int64_t p, uint64_t step, bool backward) {
    // The step's lowest bit sets the layout. base is p with bit 0 replaced by that bit, and the
    // stride is the even neighbour of the step: below it going forward, above it going backward.
    // For step 5 and p 8, base is 9, the forward stride 4 and the backward magnitude 6, which is
    // stored in stride as 2^64 - 6.
    const uint64_t odd = step & 1;
    Track t{};
    t.start = p;
    t.base = (p & ~int64_t{1}) + static_cast<int64_t>(odd);
    t.backward = backward;
    // The magnitude is widened to 128 bits before adding, so step + 1 cannot wrap even when step
    // is the largest uint64.
    t.magnitude = backward ? static_cast<unsigned __int128>(step) + odd : step - odd;
    t.stride = backward ? uint64_t{0} - (step + odd) : step - odd;
    return t;
}

TapSource SourceOf(const Sample& s) {
    const bool looped = s.loopMode != LoopNone;
    // A looped sample reports its loop end as the end of its frames, an unlooped one its length
    // plus 8, so an 8-frame sample without a loop gives 16.
    return {s.data, looped ? int64_t{s.loopStart} + s.loopLength : int64_t{s.length} + 8, s.loopStart, s.loopMode};
}

// Each case names a tap index j and the stored value expected there; the frames hold 10 plus their
// index, so 15 means frame 5.
TEST(MixerFilters, TapsBeyondTheStoredFramesFollowTheLoopAsItPlays) {
    const std::vector<int16_t> frames = {10, 11, 12, 13, 14, 15, 16, 17};
    OwnedSample forward(frames, LoopForward, 2, 4);    // 2 3 4 5 2 3 4 5 ...
    OwnedSample pingPong(frames, LoopPingPong, 2, 4);  // 2 3 4 5 5 4 3 2 2 3 ...
    OwnedSample plain(frames, LoopNone);
    struct Case {
        const Sample& sample;
        int64_t j;
        int32_t frame;
    };
    // Traced: with the forward loop over 2..5, j = 6 wraps back to frame 2 (12) and j = 9 to frame
    // 5 (15). Ping-pong runs 2..5 then 5..2, so j = 6 is frame 5 and j = 11 frame 3. Without a
    // loop, j = 7 is the last stored frame and every j from 8 up reads 0.
    const Case cases[] = {
        {forward.sample, 5, 15},  {forward.sample, 6, 12},  {forward.sample, 9, 15},   {forward.sample, 10, 12},
        {pingPong.sample, 6, 15}, {pingPong.sample, 7, 14}, {pingPong.sample, 9, 12},  {pingPong.sample, 10, 12},
        {pingPong.sample, 11, 13}, {plain.sample, 7, 17},   {plain.sample, 8, 0},      {plain.sample, 40, 0},
        // Before frame 0 the frames mirror, frame -1 being frame 0 as the front guard frame.
        {plain.sample, -1, 10},   {plain.sample, -3, 12},   {forward.sample, -2, 11},
    };
    // j goes into the failure message so the failing case can be found among the fifteen.
    for (const Case& c : cases) EXPECT_EQ(TapAt(SourceOf(c.sample), c.j), c.frame) << c.j;
}

// A row holds the tap weights for one fractional position, in units where 16384 is a gain of 1.
TEST(MixerFilters, RowsPassAConstantAndHitTheFramesAtWholePositions) {
    for (uint32_t phase = 0; phase < FilterPhases; ++phase) {
        // Each phase index is shifted into the top FilterPhaseBits of the 32-bit fraction, so each
        // of the FilterPhases rows is checked once.
        const uint32_t fraction = phase << (32 - FilterPhaseBits);
        int32_t cubic = 0, sinc = 0;
        for (int k = 0; k < 4; ++k) cubic += FilterRow<4>(fraction)[k];
        for (int k = 0; k < 8; ++k) sinc += FilterRow<8>(fraction)[k];
        // Weights that sum to exactly 16384 pass a constant input unchanged. ASSERT stops at the
        // first failing phase rather than reporting every later one.
        ASSERT_EQ(cubic, 16384) << phase;
        ASSERT_EQ(sinc, 16384) << phase;
    }
    // At fraction 0 the cubic row's weight 1 and the sinc row's weight 3 carry the full 16384.
    EXPECT_EQ(FilterRow<4>(0)[1], 16384);
    EXPECT_EQ(FilterRow<8>(0)[3], 16384);
    // A full-scale sample whose taps all sit at the extremes does not wrap the sum.
    std::vector<int16_t> frames(16);
    // Frames alternate between INT16_MAX and INT16_MIN, so neighbouring taps sit at opposite
    // extremes.
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = i % 2 ? INT16_MIN : INT16_MAX;
    OwnedSample s(frames, LoopNone);
    for (uint32_t fraction : {0x10000000u, 0x80000000u, 0xF0000000u}) {
        // Fixed(6, fraction) is frame 6 plus the fraction. The bound of 1.5 × 32768 leaves room
        // for overshoot but not for a sum that wrapped around.
        EXPECT_LE(std::fabs(Filter<8>(SourceOf(s.sample), Fixed(6, fraction))), 32768 * 1.5);
        EXPECT_LE(std::fabs(Filter<4>(SourceOf(s.sample), Fixed(6, fraction))), 32768 * 1.5);
    }
}

// Runs 2000 random samples, loop modes, directions, steps and gains through FilterSpan and through
// FilterOneFrame called frame by frame, and requires the same bytes from both.
template <int Taps, bool Ramp>
void CheckSpansAgainstTheModel(std::mt19937_64& random) {
    auto below = [&](uint64_t n) { return static_cast<uint64_t>(random() % n); };
    for (int round = 0; round < 2000; ++round) {
        // Half the samples are 2 to 41 frames long and the rest 2 to 2001, so both tiny loops and
        // long spans come up.
        std::vector<int16_t> frames(2 + below(below(2) ? 40 : 2000));
        for (auto& f : frames) f = static_cast<int16_t>(random());
        const auto length = static_cast<uint32_t>(frames.size());
        const uint8_t mode = std::array<uint8_t, 3>{LoopNone, LoopForward, LoopPingPong}[below(3)];
        // loopStart lies in 0..length-2 and loopLength in 1..length-loopStart, so the loop ends
        // inside the stored frames.
        const auto loopStart = static_cast<uint32_t>(below(length - 1));
        const auto loopLength = static_cast<uint32_t>(1 + below(length - loopStart));
        OwnedSample owned(frames, mode, loopStart, loopLength);
        const TapSource source = SourceOf(owned.sample);
        const int64_t top = mode == LoopNone ? length : int64_t{loopStart} + loopLength;
        const int64_t bottom = mode == LoopPingPong ? int64_t{loopStart} : 0;
        // Only a ping-pong voice may run backward.
        const bool backward = mode == LoopPingPong && below(2);
        // One step in four is under a frame, a random 32-bit fraction; the rest run from 1 raw
        // unit up to Fixed(9, 0), nine frames.
        const uint64_t step = below(4) == 0 ? Fixed(0, static_cast<uint32_t>(random())) : below(Fixed(9, 0)) + 1;
        const int64_t p = static_cast<int64_t>(Fixed(static_cast<uint32_t>(bottom + below(top - bottom)),
                                                     static_cast<uint32_t>(random())));
        const Track t = MakeTestTrack(p, step, backward);
        // As many frames as stay inside bottom - 1 .. top - 1, up to 300.
        int32_t n = 0;
        while (n < 300) {
            // Exact(n) is the 32.32 position of frame n. Counting stops at the first frame outside
            // bottom - 1 up to but not including top, or at 300.
            const __int128 q = t.Exact(n);
            if (q >= static_cast<__int128>(top) << 32 || q < (static_cast<__int128>(bottom) - 1) << 32) break;
            ++n;
        }
        // Gains are whole 255ths from 0 to 1. Ramp steps run from -100/32768 to 99/32768 per frame
        // when Ramp is set, and are 0 otherwise.
        const SpanGains g{static_cast<double>(below(256)) / 255, static_cast<double>(below(256)) / 255,
                          Ramp ? (static_cast<double>(below(200)) - 100) / 32768 : 0.0,
                          Ramp ? (static_cast<double>(below(200)) - 100) / 32768 : 0.0};
        // Both buffers start as the same 2n + 2 floats of 0.25 and are compared whole, including
        // the two spare floats past frame n - 1.
        std::vector<float> wide(2 * static_cast<size_t>(n) + 2, 0.25f);
        std::vector<float> model = wide;
        FilterSpan<Taps, Ramp>(wide.data(), n, source, t, g);
        for (int32_t k = 0; k < n; ++k) FilterOneFrame<Taps, Ramp>(model.data(), k, source, t, g);
        // memcmp compares bits, so a differing rounding, or -0 against +0, fails where == would
        // not.
        ASSERT_EQ(std::memcmp(wide.data(), model.data(), wide.size() * sizeof(float)), 0)
            << "taps " << Taps << ", round " << round << ", step " << step << ", frames " << n;
    }
}

// One fixed seed makes every round reproducible. The five instantiations draw from one stream in
// order, so adding or reordering a call changes the cases every later one sees.
TEST(MixerFilters, WidePathsMatchTheFrameByFrameModelBitForBit) {
    std::mt19937_64 random(28);
    CheckSpansAgainstTheModel<1, false>(random);
    CheckSpansAgainstTheModel<4, false>(random);
    CheckSpansAgainstTheModel<4, true>(random);
    CheckSpansAgainstTheModel<8, false>(random);
    CheckSpansAgainstTheModel<8, true>(random);
}

// A 1 kHz sine recorded at 8363 Hz and played at its own rate: the level of the
// strongest image (at 8363 - 1000 and 8363 + 1000 Hz) against the tone, in dB.
double ImageLevel(Interpolation interpolation) {
    constexpr int SampleFrames = 20000;
    constexpr double Rate = 8363;
    std::vector<int16_t> frames(SampleFrames);
    // The sine takes 8.363 stored frames per cycle, at amplitude 16000 out of 32767.
    for (int i = 0; i < SampleFrames; ++i) frames[i] = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * 1000 * i / Rate)));
    OwnedSample sine(frames, LoopNone);
    const auto mixer = std::make_unique<Mixer>();
    ResetVoices(*mixer);
    ComputeMixerConstants(*mixer);
    mixer->interpolation = interpolation;
    Voice& v = mixer->voices[0];
    // The step is the rate ratio in 32.32 fixed point, 8363 / MixRate × 2^32, split below into its
    // whole and fractional halves.
    const auto step = static_cast<uint64_t>(Rate / MixRate * 4294967296.0);
    v.sample = &sine.sample;
    v.stepInt = static_cast<uint32_t>(step >> 32);
    v.stepFrac = static_cast<uint32_t>(step);
    v.direction = 1;
    // Volume, ramp target and the running ramp values all agree at 255 (255 × 256 in the ramp
    // fields).
    v.leftVolume = v.rightVolume = v.rampLeftTarget = v.rampRightTarget = 255;
    v.rampLeft = v.rampRight = 255 * 256;
    constexpr int Frames = 65536;
    std::vector<float> out(2 * Frames, 0.0f);
    // Renders 65536 stereo frames, interleaved left and right.
    MixVoices(*mixer, out.data(), Frames);
    // Goertzel over a Hann-windowed stretch, past the sample's first frames.
    auto level = [&](double hz) {
        // Only the left float of each frame, out[2 * (Start + k)], feeds the filter, from frame
        // 1024 over 32768 frames.
        const double c = 2 * std::cos(2 * M_PI * hz / MixRate);
        double s1 = 0, s2 = 0;
        constexpr int Start = 1024, Length = 32768;
        for (int k = 0; k < Length; ++k) {
            // A Hann weight tapers both ends of the stretch, so the strong tone leaks less into
            // the image bins.
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * k / Length);
            const double s0 = w * out[2 * (Start + k)] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // sqrt(s1² + s2² − c·s1·s2) is the magnitude of the bin at hz after the last input.
        return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2);
    };
    const double tone = level(1000);
    // Gives the louder image over the tone, in dB: an image at a tenth of the tone's level gives
    // -20.
    return 20 * std::log10(std::max(level(Rate - 1000), level(Rate + 1000)) / tone);
}

// Each longer filter must beat the previous one by at least 6 dB, and sinc must beat cubic by 20
// dB and stay below -70 dB.
TEST(MixerFilters, LongerFiltersKeepTheImagesOfALowRateSampleFurtherDown) {
    const double nearest = ImageLevel(Interpolation::Nearest);
    const double linear = ImageLevel(Interpolation::Linear);
    const double cubic = ImageLevel(Interpolation::Cubic);
    const double sinc = ImageLevel(Interpolation::Sinc);
    EXPECT_LT(linear, nearest - 6);
    EXPECT_LT(cubic, linear - 6);
    EXPECT_LT(sinc, cubic - 20);
    EXPECT_LT(sinc, -70.0);
    // The four levels are printed for reading; they do not decide the test.
    std::printf("image level of a 1 kHz tone at 8363 Hz: nearest %.1f, linear %.1f, cubic %.1f, sinc %.1f dB\n",
                nearest, linear, cubic, sinc);
}

}  // namespace
