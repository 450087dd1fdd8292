// The play-length measure: one or more passes of a song, found by running its rows
// as playback does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "playlength.h"
#include "render.h"
#include "render_fixtures.h"
#include "sequencer.h"
#include "sequencer_fixtures.h"
#include "test_player.h"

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

// The measure plays on a player of its own: it runs while a song plays, that song's
// included, and leaves the playing player where it was.
TEST(PlayLength, RunsWhileASongPlaysAndLeavesItAlone) {
    PatternData pattern = EmptyPattern(4, 1);
    At(pattern, 1, 0, 0) = Cell{49, 1, 0, 0, 0};
    auto playing = seqfx::LoadAndStart(Module(1, {pattern}, {0}));
    auto other = Load(Module(1, {EmptyPattern(8, 1)}, {0}));
    ASSERT_TRUE(playing && other);
    seqfx::RunTicks(TestPlayer(), 3);
    const Channel before = TestPlayer().channels[0];
    const int32_t tick = TestPlayer().tick;
    EXPECT_EQ(MeasurePlayLength(*other, 1, INT64_MAX), 8 * Row6);
    EXPECT_EQ(MeasurePlayLength(*playing, 1, INT64_MAX), 4 * Row6);
    EXPECT_EQ(TestPlayer().tick, tick);
    EXPECT_EQ(TestPlayer().channels[0].period, before.period);
    EXPECT_EQ(TestPlayer().channels[0].voice, before.voice);
    EXPECT_EQ(TestPlayer().song, playing.get());
}

}  // namespace

namespace {

// The measure as playback runs it: every tick through TickUpdate, each row start
// remembered with the loops in progress, a pass ending where a start repeats or the
// order list wraps.
int64_t TickedLength(const Song& song, int32_t passes, int64_t maxFrames) {
    StartRender(FreshTestPlayer(), song);
    std::set<std::vector<int32_t>> seen;
    int64_t frames = 0;
    int32_t done = 0;
    bool first = true;
    while (frames < maxFrames) {
        if (TestPlayer().tick == 0 && !TestPlayer().repeatingRow) {
            const SongPosition next = NextRowPosition(TestPlayer());
            std::vector<int32_t> key{next.order, next.row};
            for (int32_t c = 0; c < song.channelCount; ++c) {
                if (TestPlayer().channels[c].loopCount == 0) continue;
                key.insert(key.end(), {c, TestPlayer().channels[c].loopRow, TestPlayer().channels[c].loopCount});
            }
            if (!first && (LastRowWrappedToRestart(TestPlayer()) || seen.count(key) != 0)) {
                if (++done >= passes) break;
                seen.clear();
            }
            first = false;
            seen.insert(key);
        }
        TickUpdate(TestPlayer());
        frames += TestPlayer().samplesPerTick;
    }
    EndRender(TestPlayer());
    return std::min(frames, maxFrames);
}

// A small module whose rows are full of the effects that steer a song.
xmw::ModuleData SteeredModule(uint32_t seed) {
    std::mt19937 random(seed);
    auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const uint16_t channels = static_cast<uint16_t>(pick(1, 4));
    std::vector<PatternData> patterns;
    for (int p = pick(1, 4); p > 0; --p) {
        PatternData pattern = EmptyPattern(static_cast<uint16_t>(pick(1, 24)), channels);
        for (Cell& cell : pattern.cells) {
            switch (pick(0, 14)) {
                case 0: cell = Effect(11, static_cast<uint8_t>(pick(0, 6))); break;
                case 1: cell = Effect(13, static_cast<uint8_t>(pick(0, 0x25))); break;
                case 2: cell = Effect(15, static_cast<uint8_t>(pick(0, 255))); break;
                case 3: cell = Effect(14, static_cast<uint8_t>(0x60 | pick(0, 3))); break;
                case 4: cell = Effect(14, static_cast<uint8_t>(0xE0 | pick(0, 3))); break;
                case 5: cell = Cell{49, 1, 0, 14, static_cast<uint8_t>(0xD0 | pick(0, 4))}; break;
                case 6: cell = Cell{49, 1, 0, 0, 0}; break;
                default: break;
            }
        }
        patterns.push_back(pattern);
    }
    std::vector<uint8_t> orders;
    for (int k = pick(1, 8); k > 0; --k) orders.push_back(static_cast<uint8_t>(pick(0, static_cast<int>(patterns.size()) - 1)));
    xmw::ModuleData module = Module(channels, patterns, orders);
    module.restartPosition = static_cast<uint16_t>(pick(0, static_cast<int>(orders.size()) - 1));
    module.speed = static_cast<uint16_t>(pick(0, 8));
    return module;
}

// The measure passes the rows without their sound; it must still find what playback plays.
TEST(PlayLength, AgreesWithTickingEveryTickUnderEitherRules) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        for (const PlaybackRules& rules : {NativeRules, Ft2Rules}) {
            auto song = Load(SteeredModule(seed));
            ASSERT_TRUE(song) << seed;
            song->rules = rules;
            for (int32_t passes : {1, 3}) {
                const int64_t limit = int64_t{44100} * 600;
                const int64_t ticked = TickedLength(*song, passes, limit);
                EXPECT_EQ(MeasurePlayLength(*song, passes, limit), ticked)
                    << "seed " << seed << (rules.loopRowCarriesOver ? " ft2" : " native") << " passes " << passes;
            }
        }
    }
}

}  // namespace

namespace {

// Set-finetune changes the sample for good; a measure that played the song's notes
// would leave the first pass sounding as a replay does.
TEST(PlayLength, MeasuringLeavesTheSongsSoundAlone) {
    PatternData pattern = EmptyPattern(4, 1);
    At(pattern, 1, 0, 0) = Cell{49, 1, 0, 14, 0x58};
    At(pattern, 1, 2, 0) = Cell{49, 1, 0, 0, 0};
    const xmw::ModuleData module = Module(1, {pattern}, {0});
    auto fresh = Load(module);
    auto measured = Load(module);
    ASSERT_TRUE(fresh && measured);
    MeasurePlayLength(*measured, 2, int64_t{44100} * 60);
    EXPECT_EQ(RenderedPcm(*measured, 44100 * 4), RenderedPcm(*fresh, 44100 * 4));
}

}  // namespace

namespace {

TEST(PlayLength, StopsAtItsRowBudgetWithoutALength) {
    xmw::ModuleData module = Module(1, {EmptyPattern(64, 1)}, {0, 0, 0, 0});
    module.speed = 1;
    auto song = Load(module);
    ASSERT_TRUE(song);
    EXPECT_EQ(MeasurePlayLength(*song, 1, INT64_MAX), 256 * 882);
    EXPECT_EQ(MeasurePlayLength(*song, 1, INT64_MAX, 256), 256 * 882);
    EXPECT_EQ(MeasurePlayLength(*song, 1, INT64_MAX, 255), PlayLengthUnmeasured);
    EXPECT_EQ(MeasurePlayLength(*song, 1, 100 * 882, 255), 100 * 882);  // the frame limit comes first
}

// 32 channels with pattern loops of 1 to 15 repeats on one row at the fastest tempo:
// the repeats multiply into more rows than any budget of rows allows, each carrying
// the state of 32 loops.
xmw::ModuleData MultiplyingLoops() {
    PatternData pattern = EmptyPattern(1, 32);
    for (int c = 0; c < 32; ++c) At(pattern, 32, 0, c) = Cell{0, 0, 0, 14, static_cast<uint8_t>(0x60 | (c % 15 + 1))};
    xmw::ModuleData module = Module(32, {pattern}, std::vector<uint8_t>(256, 0));
    module.speed = 1;
    module.bpm = 32767;
    return module;
}

TEST(PlayLength, LoopsThatMultiplyEndTheMeasureAtTheLoopBudget) {
    auto song = Load(MultiplyingLoops());
    ASSERT_TRUE(song);
    EXPECT_EQ(MeasurePlayLength(*song, 1, INT64_MAX), PlayLengthUnmeasured);
    // A frame limit within the budget still gives the frames up to it.
    EXPECT_EQ(MeasurePlayLength(*song, 1, 44100), 44100);
    std::vector<FlowRow> rows;
    const auto record = [](void* context, const FlowRow& row) {
        static_cast<std::vector<FlowRow>*>(context)->push_back(row);
    };
    EXPECT_EQ(WalkPlayFlow(*song, 1, INT64_MAX, record, &rows), PlayLengthUnmeasured);
    EXPECT_LE(rows.size(), static_cast<size_t>(PlayLengthMaxLoopedRows) + 1);
}

TEST(PlayLength, AStopFlagEndsTheMeasure) {
    auto song = Load(MultiplyingLoops());
    ASSERT_TRUE(song);
    const std::atomic<int> stop{1};
    EXPECT_EQ(MeasurePlayLength(*song, 1, INT64_MAX, PlayLengthMaxRows, &stop), PlayLengthStopped);
    const std::atomic<int> go{0};
    EXPECT_EQ(MeasurePlayLength(*song, 1, 44100, PlayLengthMaxRows, &go), 44100);
}

}  // namespace
