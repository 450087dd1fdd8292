// The voice mixer: interpolation, loops, sample ends, volume ramps, and the
// positions it leaves behind, checked against worked examples and against a
// frame-by-frame model of the same arithmetic on random voices.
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
#include "test_player.h"

namespace {

// Builds an interleaved stereo buffer of zeros, two floats per frame, so mixed output can be
// compared against it or added into it; the size_t cast widens the frame count before it is
// doubled.
std::vector<float> Silence(int32_t frames) { return std::vector<float>(size_t(frames) * 2, 0.0f); }

// Keeps every even index, which is the left channel of each interleaved left/right pair, so a
// 10-frame mix yields 10 values.
std::vector<float> Lefts(const std::vector<float>& mix) {
    std::vector<float> out;
    for (size_t i = 0; i < mix.size(); i += 2) out.push_back(mix[i]);
    return out;
}

// Four frames rising by 1000, so linear interpolation gives easily predicted values: halfway
// between frames 1 and 2 reads 1500.
const std::vector<int16_t> FourSteps = {0, 1000, 2000, 3000};

// Every test here shares one mixer inside the test player, so the voices are cleared both before
// and after each test; otherwise a voice left playing by one test would add into the next test's
// output.
class Mixer : public ::testing::Test {
protected:
    void SetUp() override { ResetVoices(TestPlayer().mixer); }
    void TearDown() override { ResetVoices(TestPlayer().mixer); }
};

// --- Worked examples ---------------------------------------------------------------

TEST_F(Mixer, ForwardLoopAtHalfStepInterpolatesAndWrapsToTheLoopStart) {
    // Loop mode 2 with loop start 0 and length 4 makes the loop end the same as the sample end, at
    // frame 4.
    OwnedSample s(FourSteps, 2, 0, 4);
    // A step of Fixed(0, 0x80000000) advances half a frame per output frame; the left gain is 255
    // and the right gain is 0.
    StartVoice(0, s.sample, Fixed(0, 0x80000000), 255, 0);
    auto mix = Silence(10);
    MixVoices(TestPlayer().mixer, mix.data(), 10);
    // Positions run 0, 0.5, … 3.5. At 3.5, frame 3 is interpolated towards frame 0 across the
    // wrap, giving 3000 + 0.5 × (0 − 3000) = 1500. Reaching 4.0 wraps to 0 with the fraction kept.
    EXPECT_EQ(Lefts(mix), (std::vector<float>{0, 500, 1000, 1500, 2000, 2500, 3000, 1500, 0, 500}));
    // A right gain of 0 leaves every odd float at zero.
    for (size_t i = 1; i < mix.size(); i += 2) EXPECT_EQ(mix[i], 0.0f) << "right output, frame " << i / 2;
}

TEST_F(Mixer, PingPongLoopAtHalfStepTurnsAtBothEnds) {
    // Loop mode 4 is ping-pong over frames 0..4.
    OwnedSample s(FourSteps, 4, 0, 4);
    StartVoice(0, s.sample, Fixed(0, 0x80000000), 255, 0);
    auto mix = Silence(18);
    MixVoices(TestPlayer().mixer, mix.data(), 18);
    // Near the top of the loop, four frames read 3000: position 3.5 (frame 3 partners itself), the
    // turn just below 4, and two backward positions above frame 3, after float rounding. The voice
    // then descends to 0, turns forward there, and is rising again at the end, so its direction is
    // 1.
    EXPECT_EQ(Lefts(mix), (std::vector<float>{0, 500, 1000, 1500, 2000, 2500, 3000, 3000, 3000, 3000, 3000, 2500,
                                              2000, 1500, 1000, 500, 0, 500}));
    EXPECT_EQ(TestPlayer().mixer.voices[0].direction, 1);
}

TEST_F(Mixer, CountOfZeroOrLessChangesNothing) {
    OwnedSample s(FourSteps, 2, 0, 4);
    Voice& v = StartVoice(0, s.sample, Fixed(1, 0), 100, 50, Fixed(1, 7));
    v.leftVolume = 200;  // a ramp would start on the next mixed frame
    // The whole voice is copied so that it can be compared byte for byte after each call.
    const Voice before = v;
    // Zero, small negative, large negative and the most negative count are all non-positive, so
    // none may write output or move the voice.
    for (int32_t count : {0, -1, -884, INT32_MIN}) {
        auto mix = Silence(4);
        // A marker in the first float shows whether any frame was written.
        mix[0] = 1.5f;
        MixVoices(TestPlayer().mixer, mix.data(), count);
        EXPECT_EQ(mix[0], 1.5f) << count;
        EXPECT_EQ(std::memcmp(&before, &TestPlayer().mixer.voices[0], sizeof(Voice)), 0) << count;
    }
    // A null output buffer with a positive count also leaves the voice unchanged.
    MixVoices(TestPlayer().mixer, nullptr, 16);
    EXPECT_EQ(std::memcmp(&before, &TestPlayer().mixer.voices[0], sizeof(Voice)), 0);
}

TEST_F(Mixer, IdleVoiceAddsNothingAndStaysUntouched) {
    // Voice 5 gets a gain and a position but no sample, so it is idle. It adds nothing, and none
    // of its fields move.
    TestPlayer().mixer.voices[5].leftVolume = 255;
    TestPlayer().mixer.voices[5].posInt = 3;
    const Voice before = TestPlayer().mixer.voices[5];
    auto mix = Silence(32);
    MixVoices(TestPlayer().mixer, mix.data(), 32);
    EXPECT_EQ(mix, Silence(32));
    EXPECT_EQ(std::memcmp(&before, &TestPlayer().mixer.voices[5], sizeof(Voice)), 0);
}

TEST_F(Mixer, OnlyVoicesBelow64AreMixed) {
    // Two frames of 1000 looped forward, so every read is 1000 whatever the position or fraction.
    OwnedSample s({1000, 1000}, 2, 0, 2);
    // Voice 64 has full gain on both channels, while voice 63 has left gain only. Output appearing
    // only on the left therefore shows voice 64 added nothing, and its position stays at 0.
    StartVoice(64, s.sample, Fixed(1, 0), 255, 255);
    StartVoice(63, s.sample, Fixed(1, 0), 255, 0);
    auto mix = Silence(4);
    MixVoices(TestPlayer().mixer, mix.data(), 4);
    EXPECT_EQ(mix, (std::vector<float>{1000, 0, 1000, 0, 1000, 0, 1000, 0}));
    EXPECT_EQ(VoicePosition(TestPlayer().mixer.voices[64]), 0u);
}

TEST_F(Mixer, SampleWithoutLoopEndsInsideTheRangeAndGoesIdle) {
    // Loop mode 1 with no loop range plays the sample once.
    OwnedSample s({100, 200, 300, 400, 500}, 1);
    // The voice starts at frame 2 with step 1, so it reads 300, 400 and 500 at both gains of 255.
    // It then steps past the last frame and ends.
    StartVoice(0, s.sample, Fixed(1, 0), 255, 255, Fixed(2, 0));
    // Prefilling with 7 shows that the mixer adds into the buffer rather than overwriting it, and
    // that frames after the end stay untouched.
    std::vector<float> mix(20, 7.0f);
    MixVoices(TestPlayer().mixer, mix.data(), 10);
    EXPECT_EQ(mix, (std::vector<float>{307, 307, 407, 407, 507, 507, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}));
    EXPECT_EQ(TestPlayer().mixer.voices[0].sample, nullptr);
    EXPECT_EQ(VoicePosition(TestPlayer().mixer.voices[0]), 0u);
}

TEST_F(Mixer, SampleWithoutFramesEndsAtOnceWithoutReading) {
    Sample empty{};  // loop mode 0, no data, like the engine's empty sample
    // The fractional step is arbitrary: the voice ends before any read, so the step never matters.
    StartVoice(0, empty, Fixed(0, 814485521), 128, 128);
    auto mix = Silence(8);
    MixVoices(TestPlayer().mixer, mix.data(), 8);
    EXPECT_EQ(mix, Silence(8));
    EXPECT_EQ(TestPlayer().mixer.voices[0].sample, nullptr);
}

TEST_F(Mixer, RampFromSilenceToFullRisesOver128Frames) {
    OwnedSample s(std::vector<int16_t>(16, 1000), 2, 0, 16);
    Voice& v = StartVoice(0, s.sample, Fixed(1, 0), 255, 0);
    // With the audible left gain at 0 and the target at 255, the mixer ramps upward; rampLeft
    // holds the gain in units of 1/256.
    v.rampLeft = 0;
    auto mix = Silence(200);
    MixVoices(TestPlayer().mixer, mix.data(), 200);
    const auto left = Lefts(mix);
    for (int k = 0; k < 200; ++k) {
        // Frame k of the ramp reads k/128 of the target, so frame 64 gives 500. From frame 128 on,
        // the full 1000 is read.
        const float expected = k < 128 ? 1000.0f * static_cast<float>(k) / 128.0f : 1000.0f;
        ASSERT_EQ(left[k], expected) << "frame " << k;
    }
    EXPECT_EQ(v.rampFramesLeft, 0);
    // When the ramp ends, the audible gain equals the target exactly, 255 × 256 = 65280, and the
    // step is cleared.
    EXPECT_EQ(v.rampLeft, 255 * 256);
    EXPECT_EQ(v.rampLeftStep, 0.0f);
}

TEST_F(Mixer, VolumeRiseAtCentrePanReachesItsTargetExactlyAndStays) {
    OwnedSample s(std::vector<int16_t>(400, 10000), 2, 0, 400);  // no loop boundary during the ramp
    // volume 128 at pan 128: gains 64 and 63, from silence
    Voice& v = StartVoice(0, s.sample, Fixed(1, 0), 64, 63);
    v.rampLeft = 0;
    v.rampRight = 0;
    auto mix = Silence(300);
    MixVoices(TestPlayer().mixer, mix.data(), 300);
    // The per-frame gain steps as single-precision floats: the ramp distance over 255, divided by
    // 128 frames.
    const double leftStep = static_cast<float>(64.0 / 255.0 / 128.0);
    const double rightStep = static_cast<float>(63.0 / 255.0 / 128.0);
    for (int k = 0; k < 300; ++k) {
        // During the ramp the gain is k times the float step. After it, the gain is the float
        // target itself, not a sum of steps, so the final level is exact.
        const double gl = k < 128 ? k * leftStep : static_cast<float>(64.0 / 255.0);
        const double gr = k < 128 ? k * rightStep : static_cast<float>(63.0 / 255.0);
        ASSERT_EQ(mix[2 * k], static_cast<float>(10000.0 * gl)) << k;
        ASSERT_EQ(mix[2 * k + 1], static_cast<float>(10000.0 * gr)) << k;
    }
}

TEST_F(Mixer, TriggerFadesTheOldVoiceOutWhileItsTwinFadesIn) {
    OwnedSample s(std::vector<int16_t>(64, 2000), 2, 0, 64);
    // Voice 3 plays a steady 2000 at full gain for 10 frames, so both its audible gains settle at
    // full before the hand-over.
    StartVoice(3, s.sample, Fixed(1, 0), 255, 255);
    auto warm = Silence(10);
    MixVoices(TestPlayer().mixer, warm.data(), 10);
    // The hand-over of a trigger: the sound moves to the twin, the voice left
    // behind drops its targets and the new note starts from silence.
    TestPlayer().mixer.voices[35] = TestPlayer().mixer.voices[3];
    // The copy carries voice 3's index field, so the index is set to the twin's own slot.
    TestPlayer().mixer.voices[35].index = 35;
    // Zeroing every volume target of voice 3 makes it ramp down from its full audible gain to
    // silence.
    TestPlayer().mixer.voices[3].volume = TestPlayer().mixer.voices[3].lastVolume = TestPlayer().mixer.voices[3].leftVolume = TestPlayer().mixer.voices[3].rightVolume = 0;
    TestPlayer().mixer.voices[35].posInt = 0;
    // Zero audible gains on the twin make it ramp up from silence to its 255 targets.
    TestPlayer().mixer.voices[35].rampLeft = TestPlayer().mixer.voices[35].rampRight = TestPlayer().mixer.voices[35].rampFramesLeft = 0;

    auto mix = Silence(128);
    MixVoices(TestPlayer().mixer, mix.data(), 128);
    EXPECT_EQ(TestPlayer().mixer.voices[3].rampFramesLeft, 0);
    EXPECT_EQ(TestPlayer().mixer.voices[35].rampFramesLeft, 0);
    for (int k = 0; k < 128; ++k) {
        const float fadingOut = static_cast<float>(2000.0 * (1.0 - k / 128.0));
        const float fadingIn = static_cast<float>(2000.0 * (k / 128.0));
        // The fade-out and fade-in add to 2000 up to float rounding; at frame 32, for example,
        // they are 1500 + 500.
        ASSERT_EQ(mix[2 * k], static_cast<float>(static_cast<double>(fadingOut) + fadingIn)) << k;
    }
    // Afterwards the old voice plays on silently and the twin at full gain.
    auto after = Silence(4);
    MixVoices(TestPlayer().mixer, after.data(), 4);
    EXPECT_EQ(after, std::vector<float>(8, 2000.0f));
    // The old voice keeps its sample; only its gain has gone to zero.
    EXPECT_NE(TestPlayer().mixer.voices[3].sample, nullptr);
}

TEST_F(Mixer, RampCutByALoopBoundaryContinuesWithTheSameSteps) {
    OwnedSample s(std::vector<int16_t>(10, 1000), 2, 0, 10);
    // The voice starts at frame 5 of a 10-frame loop with gains 200 and 100, so after 5 frames it
    // meets the loop end, partway through its ramp.
    Voice& v = StartVoice(0, s.sample, Fixed(1, 0), 200, 100, Fixed(5, 0));
    v.rampLeft = 0;
    v.rampRight = 0;
    auto mix = Silence(5);
    MixVoices(TestPlayer().mixer, mix.data(), 5);  // reaches the loop end after 5 frames
    const float leftStep = v.rampLeftStep;
    const float rightStep = v.rampRightStep;
    // 128 − 5 = 123 ramp frames remain when the wrap occurs.
    EXPECT_EQ(v.rampFramesLeft, 123);
    EXPECT_EQ(v.posInt, 0u);
    auto more = Silence(50);
    MixVoices(TestPlayer().mixer, more.data(), 50);  // five loop passes later
    EXPECT_EQ(v.rampLeftStep, leftStep);
    EXPECT_EQ(v.rampRightStep, rightStep);
    // 123 − 50 = 73: the wraps neither restart the ramp nor recompute its steps.
    EXPECT_EQ(v.rampFramesLeft, 73);
    // The last frame of the second call is ramp frame 5 + 49 = 54, so it reads 1000 × 54/128 of
    // the 200/255 gain.
    EXPECT_NEAR(more[2 * 49], 1000.0 * 54 / 128 * 200 / 255, 1e-3);
}

TEST_F(Mixer, NewTargetDuringARampStartsAFullRampFromTheAudibleGain) {
    OwnedSample s(std::vector<int16_t>(8, 1000), 2, 0, 8);
    Voice& v = StartVoice(0, s.sample, Fixed(1, 0), 255, 0);
    v.rampLeft = 0;
    auto mix = Silence(64);
    MixVoices(TestPlayer().mixer, mix.data(), 64);
    EXPECT_EQ(v.rampLeft, 32640);  // halfway: 127.5 × 256
    // Changing the target halfway through a ramp makes the next mixed frame start a new ramp.
    v.leftVolume = 0;
    MixVoices(TestPlayer().mixer, mix.data(), 1);
    // A full ramp of rampLength frames begins, and this one-frame call consumes its first frame.
    EXPECT_EQ(v.rampFramesLeft, TestPlayer().mixer.rampLength - 1);
    // The step is the distance from the audible gain, taken as whole units (32640 >> 8 = 127),
    // down to 0, spread over 128 frames.
    EXPECT_EQ(v.rampLeftStep, static_cast<float>(-127.0 / 255.0 / 128.0));
}

// --- Boundaries, wraps and mirrors -------------------------------------------------

struct Landing {
    const char* name;
    // 1 plays once, 2 loops forward, 4 ping-pongs, as in the worked examples above.
    uint8_t loopMode;
    uint32_t loopStart, loopLength;
    // Both the position and the step are 32.32 fixed point: the whole frame sits in the high half
    // and the fraction in the low half.
    uint64_t position, step;
    // 1 is forward and 2 is backward.
    int32_t direction;
    int32_t frames;
    uint64_t expectedPosition;
    int32_t expectedDirection;
};

class MixerLanding : public ::testing::TestWithParam<Landing> {
protected:
    void SetUp() override { ResetVoices(TestPlayer().mixer); }
};

TEST_P(MixerLanding, PositionAfterTheBoundary) {
    const Landing& c = GetParam();
    // The sample is three frames longer than the loop end, so the loop end is never the sample
    // end. Each frame holds 100 times its index.
    std::vector<int16_t> frames(c.loopStart + c.loopLength + 3);
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int16_t>(100 * i);
    OwnedSample s(frames, c.loopMode, c.loopStart, c.loopLength);
    StartVoice(0, s.sample, c.step, 255, 255, c.position, c.direction);
    auto mix = Silence(c.frames);
    MixVoices(TestPlayer().mixer, mix.data(), c.frames);
    ASSERT_NE(TestPlayer().mixer.voices[0].sample, nullptr);
    // Hex output shows the whole-frame and fraction halves of the position separately.
    EXPECT_EQ(VoicePosition(TestPlayer().mixer.voices[0]), c.expectedPosition) << std::hex << VoicePosition(TestPlayer().mixer.voices[0]);
    EXPECT_EQ(TestPlayer().mixer.voices[0].direction, c.expectedDirection);
}

// Each case crosses a boundary in its first frames. In StepOfManyLoops, for example, the loop is
// one frame long, the voice starts at 0.0625, and the step is 1000.0625. After 3 frames the whole
// steps vanish into loop lengths, leaving 0.0625 + 3 × 0.0625 = 0.25.
INSTANTIATE_TEST_SUITE_P(
    Mixer, MixerLanding,
    ::testing::Values(
        // forward loop 2..6: the wrap keeps the fraction
        Landing{"ForwardWrapKeepsFraction", 2, 2, 4, Fixed(5, 0x40000000), Fixed(1, 0x80000000), 1, 1,
                Fixed(2, 0xC0000000), 1},
        // 4.9 + 7.5 frames = 12.4: three loop lengths back
        Landing{"StepLongerThanTheLoop", 2, 2, 3, Fixed(4, 0xE6666666), Fixed(7, 0x80000000), 1, 1,
                Fixed(3, 0x66666666), 1},
        Landing{"StepOfManyLoops", 2, 0, 1, Fixed(0, 0x10000000), Fixed(1000, 0x10000000), 1, 3,
                Fixed(0, 0x40000000), 1},
        // ping-pong 0..4 reaching E exactly turns backward one unit below it
        Landing{"PingPongAtTheEndExactly", 4, 0, 4, Fixed(3, 0), Fixed(1, 0), 1, 1, Fixed(3, 0xFFFFFFFF), 2},
        // reaching loopStart exactly turns forward one unit below it
        Landing{"PingPongAtTheStartExactly", 4, 2, 4, Fixed(3, 0), Fixed(1, 0), 2, 1, Fixed(1, 0xFFFFFFFF), 1},
        // 5.5 + 3 = 8.5 beyond E 6: mirrored to 3.5 - 1 unit, backward
        Landing{"PingPongOvershootMirrored", 4, 2, 4, Fixed(5, 0x80000000), Fixed(3, 0), 1, 1,
                Fixed(3, 0x7FFFFFFF), 2},
        // a step of more than twice the loop: 1.25 + 10 in loop 1..3 folds to 1.25 (period 4)
        Landing{"PingPongStepOverTwiceTheLoop", 4, 1, 2, Fixed(1, 0x40000000), Fixed(10, 0), 1, 1,
                Fixed(2, 0xBFFFFFFF), 2},
        // backward below loopStart 0 by 0.75: forward from 0.75 - 1 unit
        Landing{"PingPongBelowZeroMirrored", 4, 0, 4, Fixed(0, 0x40000000), Fixed(1, 0), 2, 1,
                Fixed(0, 0xBFFFFFFF), 1},
        // backward at loopStart 0 exactly: one unit below frame 0, forward
        Landing{"PingPongAtZeroExactly", 4, 0, 4, Fixed(1, 0), Fixed(1, 0), 2, 1, UINT64_MAX, 1}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Mixer, ReadBeforeFrameZeroAfterAReflectionYieldsFrameZero) {
    // Frame 0 differs from its neighbours, so a read that lands on frame 0 can be recognised.
    OwnedSample s({5000, 1000, 2000, 3000}, 4, 0, 4);
    StartVoice(0, s.sample, Fixed(1, 0), 255, 0, Fixed(1, 0), 2);
    auto mix = Silence(3);
    MixVoices(TestPlayer().mixer, mix.data(), 3);
    // frame 1, then the reflection at 0 leaves the voice one unit below frame 0,
    // where the front guard frame (a copy of frame 0) partners frame 0.
    EXPECT_EQ(Lefts(mix), (std::vector<float>{1000, 5000, 1000}));
}

TEST_F(Mixer, VoiceFoundBeyondItsLoopEndIsBroughtInside) {
    OwnedSample forward({1, 2, 3, 4, 5, 6, 7, 8}, 2, 2, 4);
    OwnedSample pingPong({1, 2, 3, 4, 5, 6, 7, 8}, 4, 2, 4);
    OwnedSample once({1, 2, 3, 4, 5, 6, 7, 8}, 1);
    // The voice is placed 0x100 units past frame 7, beyond the loop end at 6, before any mixing
    // happens.
    StartVoice(0, forward.sample, Fixed(1, 0), 255, 255, Fixed(7, 0x100));
    StartVoice(1, pingPong.sample, Fixed(1, 0), 255, 255, Fixed(7, 0x100));
    // Frame 9 lies beyond this eight-frame one-shot sample, so the voice ends at once.
    StartVoice(2, once.sample, Fixed(1, 0), 255, 255, Fixed(9, 0));
    auto mix = Silence(1);
    MixVoices(TestPlayer().mixer, mix.data(), 1);
    EXPECT_EQ(VoicePosition(TestPlayer().mixer.voices[0]), Fixed(4, 0x100));  // 7 wraps to 3, then one step
    EXPECT_EQ(TestPlayer().mixer.voices[1].direction, 2);
    EXPECT_EQ(VoicePosition(TestPlayer().mixer.voices[1]), Fixed(3, 0xFFFFFEFE));  // mirrored to 4.FFFFFEFF, one step back
    EXPECT_EQ(TestPlayer().mixer.voices[2].sample, nullptr);
}

TEST_F(Mixer, BackwardVoiceRewoundBelowItsLoopIsFoldedIntoIt) {
    OwnedSample s({1, 2, 3, 4, 5, 6, 7, 8}, 4, 4, 3);
    // The loop covers frames 4..7 and the voice moves backward from frame 0, below the loop start.
    StartVoice(0, s.sample, Fixed(0, 0x10000000), 255, 255, 0, 2);  // rewound to frame 0
    auto mix = Silence(100);
    MixVoices(TestPlayer().mixer, mix.data(), 100);
    // A mirror about loop start 4 lands at 7.FFFFFFFF, past the loop end at 7, so it is mirrored
    // again about 7 to 6.0 and moves backward. The lower bound allows the one unit below loop
    // start that a backward turn leaves.
    EXPECT_GE(TestPlayer().mixer.voices[0].posInt, 3u);  // 4 less one unit at most
    EXPECT_LT(TestPlayer().mixer.voices[0].posInt, 7u);
}

// The prediction drops the lowest 8 bits of distance and step: with a step whose
// low 8 bits are 0 it can stop a frame short of the loop end. The voice must play
// on to the real boundary, never wrap early, and never spin at loopStart 0.
TEST_F(Mixer, ShortPredictionNeitherWrapsEarlyNorHangs) {
    // A forward loop over all four frames.
    OwnedSample s({10, 20, 30, 40}, 2, 0, 4);
    // One frame and 0x80 units short of the loop end: predicted 1 frame, takes 2.
    StartVoice(0, s.sample, Fixed(1, 0), 255, 0, Fixed(2, 0xFFFFFF80));
    auto mix = Silence(3);
    MixVoices(TestPlayer().mixer, mix.data(), 3);
    // The weight uses the top 31 bits of the fraction over 2^31, as in the model below.
    const double w = 0x7FFFFFC0 / 2147483648.0;
    // At 2.FFFFFF80 the read interpolates 30 towards 40. At 3.FFFFFF80 it interpolates 40 towards
    // frame 0 across the wrap. After the wrap, at 0.FFFFFF80, it interpolates 10 towards 20.
    EXPECT_EQ(Lefts(mix), (std::vector<float>{static_cast<float>(30 + w * 10), static_cast<float>(40 + w * -30),
                                              static_cast<float>(10 + w * 10)}));
    // Three steps of 1 from 2.FFFFFF80 pass the loop end once, landing at 1.FFFFFF80.
    EXPECT_EQ(VoicePosition(TestPlayer().mixer.voices[0]), Fixed(1, 0xFFFFFF80));
}

TEST_F(Mixer, ShortPredictionOnABackwardVoiceNeverMirrorsBelowTheLoop) {
    OwnedSample s({10, 20, 30, 40}, 4, 0, 4);
    // One backward step of 1 + 0x100 units takes the voice below frame 0, where it has to turn
    // forward inside the loop.
    StartVoice(0, s.sample, Fixed(1, 0x100), 255, 0, Fixed(0, 0x81), 2);  // 0x81 units above 0
    auto mix = Silence(3);
    MixVoices(TestPlayer().mixer, mix.data(), 3);
    EXPECT_EQ(TestPlayer().mixer.voices[0].direction, 1);
    EXPECT_LT(TestPlayer().mixer.voices[0].posInt, 4u);
}

TEST_F(Mixer, StepsWhoseDivisorWouldBeZeroStayInsideTheSample) {
    OwnedSample s(std::vector<int16_t>(600, 100), 2, 10, 500);
    // The cases cover steps whose whole part is a multiple of 256 with small fractions, tiny
    // fractional steps, the largest 64-bit step, and a large arbitrary one. After 900 frames each
    // must leave the voice within loop 10..510.
    for (uint64_t step : {Fixed(256, 0), Fixed(256, 255), Fixed(512, 17), Fixed(0, 1), Fixed(0, 255),
                          Fixed(0xFFFFFFFF, 0xFFFFFFFF), Fixed(0x12345678, 0x9ABCDEF0)}) {
        ResetVoices(TestPlayer().mixer);
        StartVoice(0, s.sample, step, 255, 255, Fixed(20, 0));
        auto mix = Silence(900);
        MixVoices(TestPlayer().mixer, mix.data(), 900);
        EXPECT_GE(TestPlayer().mixer.voices[0].posInt, 10u) << std::hex << step;
        EXPECT_LT(TestPlayer().mixer.voices[0].posInt, 510u) << std::hex << step;
    }
}

TEST_F(Mixer, HugeStepsOnPingPongAndUnloopedSamplesStayInside) {
    // Both samples have 50 frames. The ping-pong loop covers only frames 0..7, and the one-shot
    // sample has no loop.
    OwnedSample pingPong(std::vector<int16_t>(50, 100), 4, 0, 7);
    OwnedSample once(std::vector<int16_t>(50, 100), 1);
    for (uint64_t step : {Fixed(256, 0), Fixed(999, 3), Fixed(0xFFFFFFFF, 0xFFFFFFFF), Fixed(0x80000000, 1)}) {
        for (int32_t direction : {1, 2}) {
            ResetVoices(TestPlayer().mixer);
            StartVoice(0, pingPong.sample, step, 255, 255, Fixed(3, 5), direction);
            StartVoice(1, once.sample, step, 255, 255, Fixed(3, 5));
            auto mix = Silence(300);
            MixVoices(TestPlayer().mixer, mix.data(), 300);
            // Casting to int32_t turns posInt 0xFFFFFFFF, one unit below frame 0, into −1 for the
            // lower bound.
            EXPECT_GE(static_cast<int32_t>(TestPlayer().mixer.voices[0].posInt), -1);  // one unit below frame 0 at most
            EXPECT_LT(static_cast<int32_t>(TestPlayer().mixer.voices[0].posInt), 7);
            // Each of these huge steps carries the one-shot voice past its end on the first step.
            EXPECT_EQ(TestPlayer().mixer.voices[1].sample, nullptr);
        }
    }
}

TEST_F(Mixer, StepOfZeroHoldsItsPosition) {
    OwnedSample s({1000, 2000, 3000}, 2, 0, 3);
    // One whole-frame position, and one just below the loop end with a nonzero fraction.
    for (uint64_t position : {Fixed(1, 0), Fixed(2, 0xFFFFFFF0)}) {
        ResetVoices(TestPlayer().mixer);
        StartVoice(0, s.sample, 0, 255, 0, position);
        auto mix = Silence(500);
        MixVoices(TestPlayer().mixer, mix.data(), 500);
        EXPECT_EQ(TestPlayer().mixer.voices[0].posInt, position >> 32);
        // The last frame's left output equals the first, so the read never drifted.
        EXPECT_EQ(mix[998], mix[0]);
    }
}

// --- Against a frame-by-frame model ---------------------------------------------------

// The mixer read frame by frame: settle a position that has reached its boundary
// (subtracting loop lengths, or mirroring back and forth), then read, add and step.
void SettleModel(Voice& v) {
    // Runs until the position is in range or the voice has ended; each exit returns.
    while (v.sample != nullptr) {
        const Sample& s = *v.sample;
        // The end is taken as int64 so that loopStart + loopLength cannot wrap in 32 bits before
        // the shift.
        const int64_t end = int64_t{s.loopStart} + s.loopLength;
        const int64_t p = static_cast<int64_t>(VoicePosition(v));
        const bool backward = v.direction == 2;
        if (!backward && p >= (end << 32)) {
            if (s.loopMode == 2) {
                // A forward loop takes whole loop lengths off until the voice is below the end,
                // keeping the fraction: 7.x in loop 2..6 becomes 3.x.
                do v.posInt -= s.loopLength;
                while (v.posInt >= end);
                return;
            }
            // Any mode other than 2 or 4 ends the voice once it reaches the end.
            if (s.loopMode != 4) {
                v.sample = nullptr;
                v.posInt = v.posFrac = 0;
                return;
            }
        } else if (!(backward && p <= (int64_t{s.loopStart} << 32))) {
            return;
        }
        // Mirroring starts at the boundary that was crossed.
        bool atEnd = !backward;
        for (;;) {
            const int64_t at = static_cast<int64_t>(VoicePosition(v));
            const int64_t mirror = atEnd ? end : int64_t{s.loopStart};
            // The reflection is 2 × mirror − 1 unit − position, so landing exactly on a boundary
            // leaves the voice one unit inside it: 4.0 about 4 gives 3.FFFFFFFF. Positions below
            // zero stay negative in int64.
            const uint64_t q = static_cast<uint64_t>(2 * (mirror << 32) - 1 - at);
            v.posInt = static_cast<uint32_t>(q >> 32);
            v.posFrac = static_cast<uint32_t>(q);
            // A reflection about the end turns the voice backward, and one about the start turns
            // it forward.
            v.direction = atEnd ? 2 : 1;
            const auto whole = static_cast<int32_t>(v.posInt);
            // A reflection that overshoots the opposite boundary, as a step longer than the loop
            // does, is mirrored again, alternating until the position lies within the loop.
            if (atEnd && whole < static_cast<int32_t>(s.loopStart)) {
                atEnd = false;
            } else if (!atEnd && whole >= end) {
                atEnd = true;
            } else {
                return;
            }
        }
    }
}

// Rounded to single precision through memory, where no optimiser can skip it.
double Single(double x) {
    // Storing to a volatile float forces rounding to single precision.
    volatile float f = static_cast<float>(x);
    return f;
}

void MixModel(Voice& v, float* out, int32_t count) {
    // Settling on entry matches how the mixer treats voices found beyond their boundaries.
    SettleModel(v);
    // Gains are fixed for the whole call, so the model only covers voices whose gains do not ramp.
    const double gl = Single(v.leftVolume / 255.0);
    const double gr = Single(v.rightVolume / 255.0);
    for (int32_t k = 0; k < count && v.sample != nullptr; ++k) {
        const uint64_t p = VoicePosition(v);
        // The arithmetic shift makes a position one unit below 0 read frame −1.
        const int64_t i = static_cast<int64_t>(p) >> 32;
        const double w = static_cast<double>(v.posFrac >> 1) / 2147483648.0;
        const int16_t* data = v.sample->data;
        const double s = data[i] + w * (data[i + 1] - data[i]);
        out[2 * k] = static_cast<float>(out[2 * k] + s * gl);
        out[2 * k + 1] = static_cast<float>(out[2 * k + 1] + s * gr);
        const uint64_t step = uint64_t{v.stepInt} << 32 | v.stepFrac;
        // The lowest bit of the position is cleared before each step, in both directions.
        const uint64_t next = v.direction == 2 ? (p & ~uint64_t{1}) - step : (p & ~uint64_t{1}) + step;
        v.posInt = static_cast<uint32_t>(next >> 32);
        v.posFrac = static_cast<uint32_t>(next);
        // Settling after every step keeps the next read in range, and an ended voice stops the
        // loop.
        SettleModel(v);
    }
}

TEST(MixerModel, ConstantGainVoicesMatchTheFrameByFrameArithmeticBitForBit) {
    // A fixed seed makes any failing round reproducible.
    std::mt19937_64 random(20240613);
    auto below = [&](uint64_t n) { return static_cast<uint64_t>(random() % n); };
    for (int round = 0; round < 300; ++round) {
        ResetVoices(TestPlayer().mixer);
        std::vector<std::unique_ptr<OwnedSample>> samples;
        for (int i = 0; i < 6; ++i) {
            // The first three samples hold 1..12 frames, so boundaries are crossed often; the
            // others hold up to 3000 frames.
            std::vector<int16_t> frames(1 + below(i < 3 ? 12 : 3000));
            for (auto& f : frames) f = static_cast<int16_t>(random());
            const uint8_t mode = std::array<uint8_t, 3>{1, 2, 4}[below(3)];
            const auto length = static_cast<uint32_t>(frames.size());
            const auto loopStart = static_cast<uint32_t>(below(length));
            // The loop lies inside the sample and is at least one frame long.
            const auto loopLength = static_cast<uint32_t>(1 + below(length - loopStart));
            samples.push_back(std::make_unique<OwnedSample>(frames, mode, loopStart, loopLength));
        }
        std::vector<Voice> model(MixedVoiceCount);
        for (int i = 0; i < MixedVoiceCount; ++i) {
            // About a quarter of the voices stay idle.
            if (below(4) == 0) continue;
            Sample& s = samples[below(samples.size())]->sample;
            const uint32_t end = s.loopStart + s.loopLength;
            // A quarter of the voices step by 0.25. The rest take a step from 1/256 of a frame up
            // to just under 9 frames.
            uint64_t step = below(4) == 0 ? Fixed(0, 0x40000000) : (1u << 24) + below(Fixed(9, 0));
            // Clearing the low 8 bits of the step produces the steps that the truncated prediction
            // misjudges.
            if (below(3) == 0) step &= ~uint64_t{0xFF};  // the steps the truncated prediction misjudges
            const uint64_t position = Fixed(static_cast<uint32_t>(below(end)), static_cast<uint32_t>(random()));
            const int32_t direction = s.loopMode == 4 && below(2) ? 2 : 1;
            // The gain is 0 a third of the time and otherwise 0..299, which includes values above
            // 255.
            const auto gain = [&] { return below(3) == 0 ? 0 : static_cast<int32_t>(below(300)); };
            StartVoice(i, s, step, gain(), gain(), position, direction);
            // The model copies the voice after StartVoice, so both start from identical fields.
            model[i] = TestPlayer().mixer.voices[i];
        }
        auto mix = Silence(1000);
        auto expected = Silence(1000);
        int32_t done = 0;
        while (done < 1000) {
            // Chunks of 1..400 frames make call boundaries fall at varied points. The model runs
            // the same chunks, so its settling on entry lines up with the mixer's.
            const auto count = static_cast<int32_t>(std::min<uint64_t>(1000 - done, 1 + below(400)));
            MixVoices(TestPlayer().mixer, mix.data() + 2 * done, count);
            for (int i = 0; i < MixedVoiceCount; ++i) {
                if (model[i].sample != nullptr) MixModel(model[i], expected.data() + 2 * done, count);
            }
            done += count;
        }
        // Floats are compared by bit pattern, so the check is exact rather than within a
        // tolerance. The predicate reports the first pair that differs.
        const auto differ = std::mismatch(mix.begin(), mix.end(), expected.begin(), [](float x, float y) {
            return std::memcmp(&x, &y, sizeof x) == 0;
        });
        ASSERT_EQ(differ.first, mix.end()) << "round " << round << ", first difference at float "
                                           << (differ.first - mix.begin()) << ": " << *differ.first << " vs "
                                           << *differ.second;
        // Both sides must have the same sample, or both must have ended, and the same position.
        // Direction is compared only for voices that are still playing.
        for (int i = 0; i < MixedVoiceCount; ++i) {
            ASSERT_EQ(TestPlayer().mixer.voices[i].sample, model[i].sample) << "round " << round << " voice " << i;
            ASSERT_EQ(VoicePosition(TestPlayer().mixer.voices[i]), VoicePosition(model[i])) << "round " << round << " voice " << i;
            if (TestPlayer().mixer.voices[i].sample != nullptr) {
                ASSERT_EQ(TestPlayer().mixer.voices[i].direction, model[i].direction) << "round " << round << " voice " << i;
            }
        }
    }
}

}  // namespace
