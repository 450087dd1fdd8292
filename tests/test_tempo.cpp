// Tick lengths from tempos: the known lengths, every effect tempo, and the tempos a
// header can give that no effect can.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "output.h"
#include "sequencer.h"
#include "tempo.h"
#include "test_player.h"

namespace {

int32_t FramesPerTick(int32_t bpm) {
    SetBPM(TestPlayer(), bpm);
    return TestPlayer().samplesPerTick;
}

TEST(SetBPM, GivesTheKnownTickLengths) {
    struct Case {
        int32_t bpm, frames;
    };
    const Case cases[] = {{32, 3445}, {33, 3341}, {36, 3063}, {60, 1837},  {84, 1313},  {100, 1102}, {125, 882},
                          {140, 787}, {150, 735}, {180, 612}, {196, 562}, {252, 437}, {255, 432}};
    for (const Case& c : cases) EXPECT_EQ(FramesPerTick(c.bpm), c.frames) << "bpm " << c.bpm;
}

// Away from the halfway tempos the tick is the exact quotient rounded; at them the
// single-precision rate decides which way the half goes.
TEST(SetBPM, EveryEffectTempoRoundsTheExactQuotientExceptAtHalves) {
    const std::map<int32_t, int32_t> halves = {{36, 3063},  {60, 1837},  {84, 1313},  {100, 1102},
                                               {140, 787},  {180, 612},  {196, 562},  {252, 437}};
    for (int32_t bpm = 32; bpm <= 255; ++bpm) {
        int64_t twice = int64_t{MixRate} * 5;  // the quotient MixRate × 2.5 / bpm is twice / (2 × bpm)
        bool half = twice % (2 * bpm) == bpm;
        auto known = halves.find(bpm);
        ASSERT_EQ(half, known != halves.end()) << "bpm " << bpm;
        int32_t expected = half ? known->second : static_cast<int32_t>(std::lround(twice / 2.0 / bpm));
        EXPECT_EQ(FramesPerTick(bpm), expected) << "bpm " << bpm;
    }
}

TEST(SetBPM, StoresTheTempo) {
    SetBPM(TestPlayer(), 140);
    EXPECT_EQ(TestPlayer().bpm, 140);
}

// A header tempo of 0 or below plays at 125 BPM: a tick is never empty.
TEST(SetBPM, TempoBelowOnePlaysAt125) {
    for (int32_t bpm : {0, -1, -125, -32768, INT32_MIN}) {
        SetBPM(TestPlayer(), bpm);
        EXPECT_EQ(TestPlayer().bpm, 125) << "bpm " << bpm;
        EXPECT_EQ(TestPlayer().samplesPerTick, 882) << "bpm " << bpm;
    }
}

TEST(SetBPM, EveryHeaderTempoGivesAtLeastOneFrame) {
    EXPECT_EQ(FramesPerTick(1), 110250);
    EXPECT_EQ(FramesPerTick(32767), 3);
    for (int32_t bpm = 1; bpm <= 32767; ++bpm) ASSERT_GE(FramesPerTick(bpm), 1) << "bpm " << bpm;
    EXPECT_GE(FramesPerTick(INT32_MAX), 1);
}

}  // namespace
