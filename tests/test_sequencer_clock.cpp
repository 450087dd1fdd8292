// The tick clock and the flow of rows and orders: speed, tempo, pattern delay,
// position jump, pattern break, pattern loop and the end of the order list.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "output.h"
#include "sequencer.h"
#include "sequencer_fixtures.h"
#include "test_player.h"

namespace {

using seqfx::LoadAndStart;
using seqfx::Module;
using xmw::At;
using xmw::Cell;
using xmw::EmptyPattern;
using xmw::PatternData;

using Position = std::pair<int32_t, int32_t>;  // order, row

std::vector<Position> Positions(const std::vector<seqfx::RowStep>& rows) {
    std::vector<Position> positions;
    for (const auto& r : rows) positions.push_back({r.order, r.row});
    return positions;
}

std::vector<int32_t> TickCounts(const std::vector<seqfx::RowStep>& rows) {
    std::vector<int32_t> ticks;
    for (const auto& r : rows) ticks.push_back(r.ticks);
    return ticks;
}

Cell Effect(uint8_t effect, uint8_t param) { return Cell{0, 0, 0, effect, param}; }

TEST(TickClock, RowsStartEvery5292FramesAtSpeed6And125Bpm) {
    auto song = LoadAndStart(Module(1, {EmptyPattern(4, 1)}, {0}));
    ASSERT_TRUE(song);
    auto rows = seqfx::RunRows(TestPlayer(), 6);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].frame, static_cast<int64_t>(i) * 5292) << "row " << i;
        EXPECT_EQ(rows[i].ticks, 6);
    }
}

// Through the renderer: a note on row k sounds from frame 5292 × k on (its
// ramp's first frame has gain 0), and the block that holds that frame is the
// first to report row k.
TEST(TickClock, RowsStartOnTheirFramesThroughTheRenderer) {
    xmw::InstrumentData instrument = seqfx::Instrument(64);
    instrument.samples[0].frames.assign(64, 100);
    PatternData pattern = EmptyPattern(4, 1);
    At(pattern, 1, 2, 0) = Cell{49, 1, 0, 0, 0};
    xmw::ModuleData module = Module(1, {pattern}, {0});
    module.instruments = {instrument};
    auto song = LoadAndStart(module);
    ASSERT_TRUE(song);
    const seqfx::RenderedBlocks blocks = seqfx::RenderBlocks(TestPlayer(), 16);
    size_t firstSound = 0;
    while (firstSound < blocks.left.size() && blocks.left[firstSound] == 0) ++firstSound;
    EXPECT_EQ(firstSound, 2 * 5292 + 1);
    std::vector<int32_t> rows;
    for (const BlockInfo& info : blocks.infos) rows.push_back(info.row);
    // Rows start at frames 0, 5292 (block 5) and 10584 (block 11).
    EXPECT_EQ(rows, (std::vector<int32_t>{0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2}));
}

TEST(TickClock, TickLengthOfARowsTempoChangeGovernsThatVeryTick) {
    PatternData pattern = EmptyPattern(2, 1);
    At(pattern, 1, 1, 0) = Effect(15, 0x20);
    auto song = LoadAndStart(Module(1, {pattern}, {0}));
    ASSERT_TRUE(song);
    auto ticks = seqfx::RunTicks(TestPlayer(), 8);
    EXPECT_EQ(ticks[5].frames, 882);
    EXPECT_EQ(ticks[6].row, 1);
    EXPECT_EQ(ticks[6].frames, 3445);
    EXPECT_EQ(ticks[6].frame, 6 * 882);
}

// Speed 0 makes every tick a row tick, as speed 1 does; F1F sets 31 ticks a
// row, F20 sets 32 BPM and keeps the speed.
TEST(TickClock, SpeedEffectBelow32SetsTicksPerRowAndFrom32TheTempo) {
    struct Case {
        uint8_t param;
        int32_t ticksPerRow, framesPerTick;
    };
    for (Case c : {Case{0x00, 1, 882}, Case{0x01, 1, 882}, Case{0x1F, 31, 882}, Case{0x20, 6, 3445}}) {
        PatternData pattern = EmptyPattern(4, 1);
        At(pattern, 1, 0, 0) = Effect(15, c.param);
        auto song = LoadAndStart(Module(1, {pattern}, {0}));
        ASSERT_TRUE(song);
        auto rows = seqfx::RunRows(TestPlayer(), 3);
        EXPECT_EQ(TickCounts(rows), (std::vector<int32_t>{c.ticksPerRow, c.ticksPerRow, c.ticksPerRow}))
            << "F" << std::hex << int{c.param};
        EXPECT_EQ(TestPlayer().samplesPerTick, c.framesPerTick);
        EXPECT_EQ(Positions(rows), (std::vector<Position>{{0, 0}, {0, 1}, {0, 2}}));
    }
}

// A pattern delay of x rows holds the row for speed × (x + 1) ticks, counted with
// the speed in force when its channel is read; a later channel's speed change
// adds to it.
TEST(TickClock, PatternDelayCountsTicksWithTheSpeedWhenItsChannelIsRead) {
    struct Case {
        std::vector<Cell> row0;  // channels 0 and 1
        int32_t ticks;
    };
    const Case cases[] = {
        {{Effect(14, 0xE2), Cell{}}, 18},
        {{Effect(14, 0xE1), Cell{}}, 12},
        {{Effect(14, 0xE0), Cell{}}, 6},
        {{Effect(14, 0xE2), Effect(15, 3)}, 3 + 12},
        {{Effect(15, 3), Effect(14, 0xE2)}, 3 + 6},
    };
    for (const Case& c : cases) {
        PatternData pattern = EmptyPattern(3, 2);
        At(pattern, 2, 0, 0) = c.row0[0];
        At(pattern, 2, 0, 1) = c.row0[1];
        auto song = LoadAndStart(Module(2, {pattern}, {0}));
        ASSERT_TRUE(song);
        auto rows = seqfx::RunRows(TestPlayer(), 2);
        EXPECT_EQ(rows[0].ticks, c.ticks) << "first effect " << int{c.row0[0].effect};
        EXPECT_EQ(rows[1].row, 1);
        EXPECT_EQ(TestPlayer().patternDelayTicks, 0);
    }
}

// Two patterns of 8 rows, orders 0 1 0 1; the row under test is row 2 of order 0.
struct FlowCase {
    const char* name;
    Cell channel0, channel1;
    Position next;
};

TEST(RowFlow, JumpAndBreakCombineByChannelOrder) {
    const FlowCase cases[] = {
        {"jump", Effect(11, 3), Cell{}, {3, 0}},
        {"break to row 5", Effect(13, 0x05), Cell{}, {1, 5}},
        {"jump then break", Effect(11, 2), Effect(13, 0x05), {2, 5}},
        {"break then jump", Effect(13, 0x05), Effect(11, 2), {2, 0}},
        {"break 0x1F is row 25", Effect(13, 0x1F), Cell{}, {1, 0}},  // beyond 8 rows: row 0
        {"break 0x64 is above 63", Effect(13, 0x64), Cell{}, {1, 0}},
        {"jump beyond the list", Effect(11, 4), Cell{}, {0, 0}},
        {"jump far beyond the list", Effect(11, 0xFF), Cell{}, {0, 0}},
    };
    for (const FlowCase& c : cases) {
        PatternData first = EmptyPattern(8, 2), second = EmptyPattern(8, 2);
        At(first, 2, 2, 0) = c.channel0;
        At(first, 2, 2, 1) = c.channel1;
        auto song = LoadAndStart(Module(2, {first, second}, {0, 1, 0, 1}));
        ASSERT_TRUE(song);
        auto rows = seqfx::RunRows(TestPlayer(), 4);
        EXPECT_EQ(Positions(rows)[3], c.next) << c.name;
    }
}

// Break rows are read in decimal digits, 0x1F as 10 + 15; a landing pattern long
// enough keeps the row.
TEST(RowFlow, BreakRowIsTenXPlusY) {
    struct Case {
        uint8_t param;
        int32_t row;
    };
    for (Case c : {Case{0x1F, 25}, Case{0x64, 0}, Case{0x63, 63}, Case{0x09, 9}, Case{0x0A, 10}}) {
        PatternData first = EmptyPattern(1, 1), second = EmptyPattern(64, 1);
        At(first, 1, 0, 0) = Effect(13, c.param);
        auto song = LoadAndStart(Module(1, {first, second}, {0, 1}));
        ASSERT_TRUE(song);
        auto rows = seqfx::RunRows(TestPlayer(), 2);
        EXPECT_EQ(Positions(rows)[1], (Position{1, c.row})) << std::hex << int{c.param};
    }
}

// A row taken over from a break that a shorter landing pattern does not have
// starts that pattern at row 0; its cells are never read past the end.
TEST(RowFlow, BreakBeyondTheLandingPatternStartsItAtRowZero) {
    PatternData first = EmptyPattern(2, 1), second = EmptyPattern(4, 1);
    At(first, 1, 0, 0) = Effect(13, 0x30);
    At(second, 1, 0, 0) = Effect(15, 2);  // proves that row 0 of the landing pattern was read
    auto song = LoadAndStart(Module(1, {first, second}, {0, 1}));
    ASSERT_TRUE(song);
    auto rows = seqfx::RunRows(TestPlayer(), 4);
    EXPECT_EQ(Positions(rows), (std::vector<Position>{{0, 0}, {1, 0}, {1, 1}, {1, 2}}));
    EXPECT_EQ(rows[2].ticks, 2);
}

TEST(RowFlow, PatternLoopPlaysItsRowsThreeTimesAndAgainOnALaterPass) {
    PatternData pattern = EmptyPattern(4, 1);
    At(pattern, 1, 1, 0) = Effect(14, 0x60);
    At(pattern, 1, 2, 0) = Effect(14, 0x62);
    auto song = LoadAndStart(Module(1, {pattern}, {0}));
    ASSERT_TRUE(song);
    auto rows = seqfx::RunRows(TestPlayer(), 18);
    std::vector<Position> onePass = {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}};
    std::vector<Position> expected = onePass;
    expected.insert(expected.end(), onePass.begin(), onePass.end());
    expected.push_back({0, 0});
    expected.push_back({0, 1});
    EXPECT_EQ(Positions(rows), expected);
}

// Each channel keeps its own loop; a loop end without a start in this pattern
// goes back to the row the channel's last loop start left, here row 0.
TEST(RowFlow, PatternLoopIsPerChannel) {
    PatternData pattern = EmptyPattern(4, 2);
    At(pattern, 2, 1, 0) = Effect(14, 0x60);
    At(pattern, 2, 2, 0) = Effect(14, 0x61);
    At(pattern, 2, 3, 1) = Effect(14, 0x61);
    auto song = LoadAndStart(Module(2, {pattern}, {0}));
    ASSERT_TRUE(song);
    auto rows = seqfx::RunRows(TestPlayer(), 10);
    EXPECT_EQ(Positions(rows), (std::vector<Position>{{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3},
                                                      {0, 0}, {0, 1}, {0, 2}, {0, 1}}));
}

// A loop end on a later channel than a break replaces only the break's row.
TEST(RowFlow, LoopAfterBreakKeepsTheBreaksOrder) {
    PatternData first = EmptyPattern(4, 2), second = EmptyPattern(4, 2);
    At(first, 2, 1, 1) = Effect(14, 0x60);
    At(first, 2, 2, 0) = Effect(13, 0x03);
    At(first, 2, 2, 1) = Effect(14, 0x61);
    auto song = LoadAndStart(Module(2, {first, second}, {0, 1}));
    ASSERT_TRUE(song);
    auto rows = seqfx::RunRows(TestPlayer(), 4);
    EXPECT_EQ(Positions(rows), (std::vector<Position>{{0, 0}, {0, 1}, {0, 2}, {1, 1}}));
}

// A loop's row counter moves once per pass of the row however long a pattern
// delay holds it, and the jump waits for the delayed row to end.
TEST(RowFlow, PatternDelayDoesNotRepeatTheLoopCount) {
    PatternData pattern = EmptyPattern(3, 2);
    At(pattern, 2, 0, 0) = Effect(14, 0x60);
    At(pattern, 2, 1, 0) = Effect(14, 0x61);
    At(pattern, 2, 1, 1) = Effect(14, 0xE3);
    auto song = LoadAndStart(Module(2, {pattern}, {0}));
    ASSERT_TRUE(song);
    auto rows = seqfx::RunRows(TestPlayer(), 5);
    EXPECT_EQ(Positions(rows), (std::vector<Position>{{0, 0}, {0, 1}, {0, 0}, {0, 1}, {0, 2}}));
    EXPECT_EQ(TickCounts(rows), (std::vector<int32_t>{6, 24, 6, 24, 6}));
}

TEST(OrderList, EndContinuesAtTheRestartPosition) {
    struct Case {
        uint16_t restart;
        int32_t order;
    };
    // Beyond the song length (or the order table) the restart position reads as 0.
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 0}, Case{255, 0}, Case{300, 0}, Case{0xFFFF, 0}}) {
        xmw::ModuleData module = Module(1, {EmptyPattern(1, 1), EmptyPattern(1, 1)}, {0, 1, 0});
        module.restartPosition = c.restart;
        auto song = LoadAndStart(module);
        ASSERT_TRUE(song);
        auto rows = seqfx::RunRows(TestPlayer(), 4);
        EXPECT_EQ(Positions(rows)[3], (Position{c.order, 0})) << "restart " << c.restart;
    }
}

// A pattern of one row advances the order on every row tick; a pattern of 0 rows
// still takes one row of `speed` ticks.
TEST(OrderList, OneRowAndEmptyPatternsTakeOneRowEach) {
    auto song = LoadAndStart(Module(1, {EmptyPattern(1, 1), EmptyPattern(0, 1), EmptyPattern(2, 1)}, {0, 1, 2, 1, 0}));
    ASSERT_TRUE(song);
    auto rows = seqfx::RunRows(TestPlayer(), 8);
    EXPECT_EQ(Positions(rows), (std::vector<Position>{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {3, 0}, {4, 0}, {0, 0}, {1, 0}}));
    EXPECT_EQ(TickCounts(rows), (std::vector<int32_t>(8, 6)));
}

// An empty row still reads no cells of a pattern of 0 rows: speed changes in
// other patterns are the only thing that moves the clock.
TEST(OrderList, EmptyPatternKeepsTheSpeedInForce) {
    PatternData first = EmptyPattern(1, 1);
    At(first, 1, 0, 0) = Effect(15, 3);
    auto song = LoadAndStart(Module(1, {first, EmptyPattern(0, 1)}, {0, 1}));
    ASSERT_TRUE(song);
    EXPECT_EQ(TickCounts(seqfx::RunRows(TestPlayer(), 4)), (std::vector<int32_t>{3, 3, 3, 3}));
}

}  // namespace
