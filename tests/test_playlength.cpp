// The play-length measure: one or more passes of a song, found by running its rows
// as playback does.
#include <gtest/gtest.h>

#include <cstdint>

#include "playlength.h"
#include "render.h"
#include "sequencer.h"
#include "sequencer_fixtures.h"

namespace {

using seqfx::Load;
using seqfx::Module;
using xmw::At;
using xmw::Cell;
using xmw::EmptyPattern;
using xmw::PatternData;

Cell Effect(uint8_t effect, uint8_t param) { return Cell{0, 0, 0, effect, param}; }

constexpr int64_t Row6 = 6 * 882;  // one row at speed 6, 125 BPM

TEST(PlayLength, EndsWhereTheOrderListWraps) {
    xmw::ModuleData module = Module(1, {EmptyPattern(4, 1), EmptyPattern(2, 1)}, {0, 1, 1});
    module.restartPosition = 1;
    auto song = Load(module);
    ASSERT_TRUE(song);
    EXPECT_EQ(MeasurePlayLength(*song, 1, INT64_MAX), 8 * Row6);
    // Later passes start at the restart position: orders 1 and 2.
    EXPECT_EQ(MeasurePlayLength(*song, 2, INT64_MAX), 12 * Row6);
    EXPECT_EQ(MeasurePlayLength(*song, 3, INT64_MAX), 16 * Row6);
}

TEST(PlayLength, EndsWhereABackwardJumpRepeatsARow) {
    PatternData first = EmptyPattern(4, 1), second = EmptyPattern(4, 1);
    At(second, 1, 1, 0) = Effect(11, 0);
    xmw::ModuleData module = Module(1, {first, second}, {0, 1});
    auto song = Load(module);
    ASSERT_TRUE(song);
    EXPECT_EQ(MeasurePlayLength(*song, 1, INT64_MAX), 6 * Row6);
    EXPECT_EQ(MeasurePlayLength(*song, 2, INT64_MAX), 12 * Row6);
}

// The loop's rows come round again with other loop counts: not a repeat. The
// jump back to row 0 afterwards is one, although the loop's start row stays set.
TEST(PlayLength, PatternLoopIsNotARepeat) {
    PatternData pattern = EmptyPattern(4, 1);
    At(pattern, 1, 1, 0) = Effect(14, 0x60);
    At(pattern, 1, 2, 0) = Effect(14, 0x62);
    At(pattern, 1, 3, 0) = Effect(11, 0);
    auto song = Load(Module(1, {pattern}, {0}));
    ASSERT_TRUE(song);
    EXPECT_EQ(MeasurePlayLength(*song, 1, INT64_MAX), 8 * Row6);  // rows 0, 1, 2, 1, 2, 1, 2, 3
    EXPECT_EQ(MeasurePlayLength(*song, 2, INT64_MAX), 16 * Row6);
}

// A song that ends in a pattern loop on its last rows ends where the list wraps.
TEST(PlayLength, LoopOnTheLastRowsEndsAtTheWrap) {
    PatternData pattern = EmptyPattern(4, 2);
    At(pattern, 2, 2, 1) = Effect(14, 0x60);
    At(pattern, 2, 3, 1) = Effect(14, 0x63);
    auto song = Load(Module(2, {pattern}, {0}));
    ASSERT_TRUE(song);
    EXPECT_EQ(MeasurePlayLength(*song, 1, INT64_MAX), (2 + 2 * 4) * Row6);
}

TEST(PlayLength, CountsTempoChangesAndStopsAtTheLimit) {
    PatternData pattern = EmptyPattern(2, 1);
    At(pattern, 1, 1, 0) = Effect(15, 0x20);
    auto song = Load(Module(1, {pattern}, {0}));
    ASSERT_TRUE(song);
    EXPECT_EQ(MeasurePlayLength(*song, 1, INT64_MAX), 6 * 882 + 6 * 3445);
    EXPECT_EQ(MeasurePlayLength(*song, 1, 1000), 1000);
    EXPECT_EQ(MeasurePlayLength(*song, 0, INT64_MAX), 0);
}

// The channels and voices belong to the song that renders: measuring then would
// change what it plays next.
TEST(PlayLength, IsRefusedWhileASongRendersAndLeavesItAlone) {
    PatternData pattern = EmptyPattern(4, 1);
    At(pattern, 1, 0, 0) = Cell{49, 1, 0, 0, 0};
    auto playing = seqfx::LoadAndStart(Module(1, {pattern}, {0}));
    auto other = Load(Module(1, {EmptyPattern(8, 1)}, {0}));
    ASSERT_TRUE(playing && other);
    seqfx::RunTicks(*playing, 3);
    const Channel before = Channels[0];
    const int32_t tick = playing->tick;
    EXPECT_EQ(MeasurePlayLength(*other, 1, INT64_MAX), PlayLengthRefused);
    EXPECT_EQ(MeasurePlayLength(*playing, 1, INT64_MAX), PlayLengthRefused);
    EXPECT_EQ(playing->tick, tick);
    EXPECT_EQ(Channels[0].period, before.period);
    EXPECT_EQ(Channels[0].voice, before.voice);
    EndRender();
    EXPECT_EQ(MeasurePlayLength(*other, 1, INT64_MAX), 8 * Row6);
}

}  // namespace
