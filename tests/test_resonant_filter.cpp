// Impulse Tracker's resonant low-pass: its coefficients at known cutoffs and resonances,
// its response (a low cutoff keeps a low tone and takes a high one down, resonance raises
// the cutoff's own frequency), the 16-bit hold of its output, and the mixer running a
// filtered voice through it frame for frame, heard or not.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "mixer.h"
#include "mixer_fixtures.h"
#include "mixer_kernels.h"
#include "resonant_filter.h"
#include "test_player.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// The filter's gain in dB at a frequency, from its transfer function.
double GainDb(const ResonantFilter& f, double hz, double rate = MixRate) {
    const std::complex<double> z = std::polar(1.0, -2.0 * Pi * hz / rate);
    const std::complex<double> h = f.a0 / (1.0 - f.b0 * z - f.b1 * z * z);
    return 20.0 * std::log10(std::abs(h));
}

ResonantFilter Made(int32_t halfSteps, int32_t resonance, int32_t rate = MixRate) {
    ResonantFilter f{};
    SetResonantFilter(f, halfSteps, resonance, rate);
    return f;
}

// The cutoff's frequency: about 131 Hz at 0, an octave higher every 48 half steps.
double CutoffHz(int32_t halfSteps) { return 110.0 * std::exp2(0.25 + halfSteps / 48.0); }

TEST(ResonantFilter, PassesASteadyLevelUnchangedAtEveryCutoffAndResonance) {
    for (int32_t halfSteps : {0, 1, 100, 200, 254}) {
        for (int32_t resonance : {0, 64, 127}) {
            const ResonantFilter f = Made(halfSteps, resonance);
            EXPECT_NEAR(f.a0 / (1.0 - f.b0 - f.b1), 1.0, 1e-12) << halfSteps << " " << resonance;
            // Stable: both poles inside the unit circle.
            EXPECT_LT(-f.b1, 1.0);
            EXPECT_LT(std::abs(f.b0), 1.0 - f.b1);
        }
    }
}

TEST(ResonantFilter, CutoffAndResonanceGiveTheirKnownGains) {
    struct Case {
        int32_t halfSteps, resonance;
        double hz, gainDb, tolerance;
    };
    const Case cases[] = {
        {0, 0, CutoffHz(0), 0.0, 0.2},        // resonance 0 is a Q of 1: the cutoff passes at full level
        {0, 0, 2 * CutoffHz(0), -12.0, 0.8},  // an octave above: two poles, 12 dB down
        {0, 127, CutoffHz(0), 23.8, 0.5},     // full resonance: 24 dB less damping
        // The top cutoff, about 5.1 kHz: this near the mix rate the discrete filter falls
        // short of its analogue model by 4.5 dB.
        {254, 0, CutoffHz(254), -4.5, 0.1},
        {96, 64, CutoffHz(96), 11.4, 0.1},    // half resonance: near 12 dB
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(GainDb(Made(c.halfSteps, c.resonance), c.hz), c.gainDb, c.tolerance)
            << c.halfSteps << " " << c.resonance << " at " << c.hz << " Hz";
    }
    EXPECT_NEAR(CutoffHz(0), 130.8, 0.05);
    EXPECT_NEAR(CutoffHz(254), 5123.9, 0.1);
}

TEST(ResonantFilter, OutOfRangeSettingsAreHeldToTheirEnds) {
    const ResonantFilter low = Made(-5, -1);
    const ResonantFilter top = Made(999, 999);
    const ResonantFilter zeroRate = Made(100, 10, 0);
    EXPECT_EQ(low.a0, Made(0, 0).a0);
    EXPECT_EQ(top.b0, Made(FilterHalfStepsMax, 127).b0);
    EXPECT_TRUE(std::isfinite(zeroRate.a0) && std::isfinite(zeroRate.b0) && std::isfinite(zeroRate.b1));
}

// Root mean square of a sine of `hz` through the filter, after it settled.
double FilteredLevel(int32_t halfSteps, int32_t resonance, double hz) {
    ResonantFilter f = Made(halfSteps, resonance);
    double sum = 0;
    const int settle = 4410, count = 8820;
    for (int k = 0; k < settle + count; ++k) {
        const double y = StepResonantFilter(f, 8000.0 * std::sin(2.0 * Pi * hz * k / MixRate));
        if (k >= settle) sum += y * y;
    }
    return std::sqrt(sum / count) / (8000.0 / std::sqrt(2.0));
}

TEST(ResonantFilter, ALowCutoffKeepsALowToneAndTakesAHighOneDown) {
    EXPECT_NEAR(FilteredLevel(24, 0, 60.0), 1.0, 0.1);
    EXPECT_LT(FilteredLevel(24, 0, 5000.0), 0.01);
    // The same high tone passes a cutoff above it.
    EXPECT_GT(FilteredLevel(254, 0, 2000.0), 0.9);
}

TEST(ResonantFilter, ResonancePeaksAtTheCutoff) {
    const double hz = CutoffHz(120);
    const double plain = FilteredLevel(120, 0, hz);
    const double resonant = FilteredLevel(120, 96, hz);
    EXPECT_GT(resonant, 5.0 * plain);
    // Far below the cutoff resonance changes little.
    EXPECT_NEAR(FilteredLevel(120, 96, hz / 8), FilteredLevel(120, 0, hz / 8), 0.05);
}

TEST(ResonantFilter, OutputOvershootIsHeldWithinTwiceTheSixteenBitRange) {
    ResonantFilter f = Made(0, 127);
    double highest = 0;
    for (int k = 0; k < 44100; ++k) {
        const double y = StepResonantFilter(f, 32767.0 * std::sin(2.0 * Pi * CutoffHz(0) * k / MixRate));
        highest = std::max(highest, std::abs(y));
    }
    EXPECT_EQ(highest, 65536.0);
}

class FilteredVoice : public ::testing::Test {
protected:
    void SetUp() override { ResetVoices(TestPlayer().mixer); }
    void TearDown() override { ResetVoices(TestPlayer().mixer); }
};

TEST_F(FilteredVoice, MixesEachInterpolatedFrameThroughTheFilterBeforeTheGains) {
    std::vector<int16_t> frames(64);
    for (size_t k = 0; k < frames.size(); ++k) frames[k] = static_cast<int16_t>(k % 8 < 4 ? 12000 : -12000);
    OwnedSample s(frames, LoopForward, 0, 64);
    TestPlayer().mixer.interpolation = Interpolation::Linear;
    Voice& v = StartVoice(0, s.sample, Fixed(0, 0x60000000), 255, 128);
    v.filterOn = 1;
    SetResonantFilter(v.filter, 60, 40, MixRate);
    ResonantFilter model = v.filter;
    std::vector<float> mix(2 * 100, 0.0f);
    MixVoices(TestPlayer().mixer, mix.data(), 100);
    uint64_t p = 0;
    for (int k = 0; k < 100; ++k) {
        const int64_t i = static_cast<int64_t>(p >> 32);
        const double w = static_cast<double>(static_cast<uint32_t>(p) >> 1) * WeightScale;
        const double x = frames[i] + w * (frames[(i + 1) % 64] - frames[i]);
        const double y = StepResonantFilter(model, x);
        EXPECT_EQ(mix[2 * k], static_cast<float>(y * static_cast<float>(255 / 255.0))) << k;
        EXPECT_EQ(mix[2 * k + 1], static_cast<float>(y * static_cast<float>(128 / 255.0))) << k;
        p = (p & ~uint64_t{1}) + 0x60000000;
    }
    EXPECT_EQ(v.filter.y1, model.y1);
    EXPECT_EQ(v.filter.y2, model.y2);
}

TEST_F(FilteredVoice, AVoiceNotHeardOrSilentRunsItsFilterAllTheSame) {
    const std::vector<int16_t> frames = {9000, -3000, 7000, -8000, 100, 5000, -5000, 2000};
    OwnedSample s(frames, LoopForward, 0, 8);
    for (const int variant : {0, 1}) {
        ResetVoices(TestPlayer().mixer);
        Voice& heard = StartVoice(0, s.sample, Fixed(0, 0x90000000), 200, 200);
        Voice& other = StartVoice(1, s.sample, Fixed(0, 0x90000000), variant == 0 ? 200 : 0, variant == 0 ? 200 : 0);
        for (Voice* v : {&heard, &other}) {
            v->filterOn = 1;
            SetResonantFilter(v->filter, 30, 100, MixRate);
        }
        // Voice 1 left out of the mix, or silent.
        TestPlayer().mixer.audibleChannels.store(variant == 0 ? ~uint32_t{2} : AllChannelsAudible);
        std::vector<float> mix(2 * 300, 0.0f);
        MixVoices(TestPlayer().mixer, mix.data(), 300);
        EXPECT_EQ(other.filter.y1, heard.filter.y1) << variant;
        EXPECT_EQ(other.filter.y2, heard.filter.y2) << variant;
        EXPECT_EQ(VoicePosition(other), VoicePosition(heard)) << variant;
    }
    TestPlayer().mixer.audibleChannels.store(AllChannelsAudible);
}

TEST_F(FilteredVoice, AVoiceWithoutTheFilterMixesAsBefore) {
    const std::vector<int16_t> frames = {0, 1000, 2000, 3000};
    OwnedSample s(frames, LoopForward, 0, 4);
    Voice& v = StartVoice(0, s.sample, Fixed(0, 0x80000000), 255, 0);
    SetResonantFilter(v.filter, 0, 127, MixRate);  // set, but not switched on
    std::vector<float> mix(2 * 8, 0.0f);
    TestPlayer().mixer.interpolation = Interpolation::Linear;
    MixVoices(TestPlayer().mixer, mix.data(), 8);
    const float expected[8] = {0, 500, 1000, 1500, 2000, 2500, 3000, 1500};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(mix[2 * k], expected[k]) << k;
    EXPECT_EQ(v.filter.y1, 0.0);
}

}  // namespace
