// ProTracker's rules on MOD files: the switches that act on what a MOD cell asks for,
// each with its row (the module played by ProTracker's preset with the switch off and
// on), the presets, and tables of those behaviours tick by tick on modules our MOD
// writer makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "loader_fixtures.h"
#include "modulation.h"
#include "modwriter.h"
#include "render.h"
#include "sequencer.h"
#include "test_player.h"

namespace {

using modw::Cell;

struct Tick {
    int32_t row, tick;
    Channel channel;  // channel 0
};

std::vector<Tick> Trace(const modw::Module& module, const PlaybackRules& rules, int32_t ticks) {
    SongPtr song(LoadModuleResult(modw::WriteMOD(module)).song);
    std::vector<Tick> trace;
    if (!song) return trace;
    song->rules = rules;
    StartRender(FreshTestPlayer(), *song);
    for (int32_t i = 0; i < ticks; ++i) {
        const int32_t tick = TestPlayer().tick;
        TickUpdate(TestPlayer());
        trace.push_back({TestPlayer().row, tick, TestPlayer().channels[0]});
    }
    EndRender(TestPlayer());
    return trace;
}

// Amiga periods of ProTracker's C-2, E-2 and G-3 (the engine's notes 48, 52 and 67).
constexpr uint16_t C2 = 428, E2 = 339, G3 = 143;

// Channel 0's rows of a four-channel M.K. module at speed 6. Sample 1 is looped at
// volume 64, sample 2 the same at finetune +5, sample 3 the same at volume 32.
modw::Module Rows(const std::vector<Cell>& rows) {
    modw::Module module;
    modw::Sample sample;
    sample.frames.assign(2048, 40);
    sample.loopLength = 2048;
    module.samples = {sample, sample, sample};
    module.samples[1].finetune = 5;
    module.samples[2].volume = 32;
    module.orders = {0};
    module.patterns = {modw::EmptyPattern(4)};
    for (size_t r = 0; r < rows.size(); ++r) modw::At(module.patterns[0], 4, static_cast<int>(r), 0) = rows[r];
    return module;
}

// The engine's period of note n (0 = C-0) at a finetune nibble of -8..7.
int32_t Period(int32_t note, int32_t nibble = 0) { return NoteAmigaPeriod(ProTrackerRules, note, nibble * 16); }

// What the voice plays on a tick.
int32_t Sounding(const Tick& t) { return t.channel.period + t.channel.periodDelta; }

struct SwitchCase {
    const char* name;
    bool PlaybackRules::*rule;
    modw::Module module;
    int32_t ticks;
    std::function<void(const std::vector<Tick>& off, const std::vector<Tick>& on)> check;
};

// Row 0 of pattern 0 delays itself twice (EE2) and breaks to row 1 of pattern 1 (D01).
modw::Module DelayedBreak() {
    modw::Module module = Rows({{C2, 1, 0xE, 0xE2}});
    modw::At(module.patterns[0], 4, 0, 1) = {0, 0, 0xD, 0x01};
    module.patterns.push_back(modw::EmptyPattern(4));
    module.orders = {0, 1};
    return module;
}

std::vector<SwitchCase> SwitchCases() {
    std::vector<SwitchCase> cases;
    cases.push_back({"slides given 0 do nothing", &PlaybackRules::slidesWithoutMemory,
                     Rows({{C2, 1, 0x1, 0x08}, {0, 0, 0x1, 0x00}}), 12, [](const auto& off, const auto& on) {
                         EXPECT_EQ(off[5].channel.period, 1712 - 5 * 32);
                         EXPECT_EQ(on[5].channel.period, 1712 - 5 * 32);
                         EXPECT_EQ(off[11].channel.period, 1712 - 10 * 32);  // 100 slides on by 8
                         EXPECT_EQ(on[11].channel.period, 1712 - 5 * 32);
                     }});
    cases.push_back({"a finetune tunes the channel's notes", &PlaybackRules::finetuneByChannel,
                     Rows({{C2, 1, 0xE, 0x57}, {C2, 0, 0, 0}, {C2, 1, 0, 0}}), 13, [](const auto& off, const auto& on) {
                         EXPECT_EQ(off[0].channel.period, Period(48));
                         EXPECT_EQ(on[0].channel.period, Period(48, 7));  // the note beside it
                         EXPECT_EQ(on[6].channel.period, Period(48, 7));  // a note without sample number
                         EXPECT_EQ(on[12].channel.period, Period(48));    // the sample number's own again
                     }});
    cases.push_back({"arpeggio from the period table", &PlaybackRules::arpeggioFromPeriodTable,
                     Rows({{C2, 1, 0x1, 0x03}, {0, 0, 0x0, 0x37}}), 9, [](const auto& off, const auto& on) {
                         const int32_t slid = 1712 - 5 * 12;  // between C-2 and C#-2
                         EXPECT_EQ(Sounding(on[6]), slid);    // the base step: the period as it stands
                         // C#-2 is the first note at or above the pitch: x = 3 plays E-2, y = 7 G#-2.
                         EXPECT_EQ(Sounding(on[7]), Period(52));
                         EXPECT_EQ(Sounding(on[8]), Period(56));
                         EXPECT_EQ(Sounding(off[7]), slid + Period(51) - Period(48));
                     }});
    cases.push_back({"glissando sounds in semitones", &PlaybackRules::glissando,
                     Rows({{C2, 1, 0xE, 0x31}, {E2, 0, 0x3, 0x04}}), 9, [](const auto& off, const auto& on) {
                         EXPECT_EQ(off[7].channel.period, 1712 - 16);
                         EXPECT_EQ(on[7].channel.period, 1712 - 16);
                         EXPECT_EQ(Sounding(off[7]), 1712 - 16);
                         EXPECT_EQ(Sounding(on[7]), Period(49));  // C#-2
                         EXPECT_EQ(Sounding(on[6]), 1712);        // the row tick: the period itself
                     }});
    cases.push_back({"vibrato's period rises first", &PlaybackRules::vibratoPeriodRisesFirst,
                     Rows({{C2, 1, 0x4, 0x4F}}), 3, [](const auto& off, const auto& on) {
                         EXPECT_EQ(on[1].channel.periodDelta, 0);  // phase 0
                         EXPECT_LT(off[2].channel.periodDelta, 0);
                         EXPECT_EQ(on[2].channel.periodDelta, -off[2].channel.periodDelta);
                         EXPECT_EQ(on[2].channel.periodDelta, 44);  // sine step 4 of 64 at depth 15
                     }});
    cases.push_back({"vibrato leaves the row tick alone", &PlaybackRules::vibratoLaterTicksOnly,
                     Rows({{C2, 1, 0x4, 0x4F}, {0, 0, 0x4, 0x00}}), 8, [](const auto& off, const auto& on) {
                         EXPECT_NE(off[6].channel.periodDelta, 0);
                         EXPECT_EQ(on[6].channel.periodDelta, 0);
                         EXPECT_EQ(on[7].channel.periodDelta, off[7].channel.periodDelta);
                     }});
    cases.push_back({"ProTracker's sine", &PlaybackRules::amigaSineTable,
                     Rows({{C2, 3, 0x4, 0x8F}, {0, 0, 0x7, 0x88}}), 10, [](const auto& off, const auto& on) {
                         // Tick 3 stands at the sine's peak: 256 natively, 255 in the table.
                         EXPECT_EQ(off[3].channel.periodDelta, (256 * 15 >> 7) * 4);
                         EXPECT_EQ(on[3].channel.periodDelta, (255 * 15 >> 7) * 4);
                         // Tremolo's peak on row 1's tick 3, at depth 8 from volume 32.
                         EXPECT_EQ(off[9].channel.volumeDelta, 32);
                         EXPECT_EQ(on[9].channel.volumeDelta, 31);
                     }});
    cases.push_back({"a note restarts the vibrato's phase", &PlaybackRules::notesResetWavePhases,
                     Rows({{C2, 1, 0x4, 0x4F}, {C2, 0, 0x4, 0x4F}}), 8, [](const auto& off, const auto& on) {
                         EXPECT_NE(off[6].channel.vibPos, 0);  // a note without sample number
                         EXPECT_EQ(on[6].channel.vibPos, 0);
                         EXPECT_NE(off[7].channel.periodDelta, 0);
                         EXPECT_EQ(on[7].channel.periodDelta, 0);
                     }});
    cases.push_back({"tremolo's level lasts its own ticks", &PlaybackRules::tremoloOnItsTicksOnly,
                     Rows({{C2, 3, 0x7, 0x4F}, {0, 0, 0x7, 0x00}, {0, 0, 0xA, 0x00}}), 14,
                     [](const auto& off, const auto& on) {
                         EXPECT_EQ(on[5].channel.volumeDelta, 32);  // the peak, up to 64
                         EXPECT_EQ(off[6].channel.volumeDelta, 32);  // held on the row tick
                         EXPECT_EQ(on[6].channel.volumeDelta, 0);
                         EXPECT_EQ(on[7].channel.volumeDelta, 32);  // tremolo goes on from its phase
                         EXPECT_NE(off[13].channel.volumeDelta, 0);  // another effect's tick
                         EXPECT_EQ(on[13].channel.volumeDelta, 0);
                     }});
    cases.push_back({"a note delay needs a note", &PlaybackRules::noteDelayNeedsNote,
                     Rows({{C2, 1, 0, 0}, {E2, 0, 0x1, 0x04}, {0, 0, 0xE, 0xD2}}), 15,
                     [](const auto& off, const auto& on) {
                         const int32_t slid = Period(52) - 5 * 16;
                         EXPECT_EQ(on[14].channel.period, slid);
                         EXPECT_EQ(off[14].channel.period, Period(52));  // E-2 again from tick 2
                         EXPECT_NE(off[14].channel.flags & FlagTrigger, 0);
                         EXPECT_EQ(on[14].channel.flags & FlagTrigger, 0);
                     }});
    cases.push_back({"a break on a delayed row lands one row on", &PlaybackRules::delayedJumpSkipsRow,
                     DelayedBreak(), 20, [](const auto& off, const auto& on) {
                         EXPECT_EQ(off[17].row, 0);  // speed 6, the row played three times
                         EXPECT_EQ(on[17].row, 0);
                         EXPECT_EQ(off[18].row, 1);  // D01's own row
                         EXPECT_EQ(on[18].row, 2);
                     }});
    return cases;
}

TEST(PlaybackRulesPt, EachSwitchChangesItsBehaviourWithinTheProTrackerPreset) {
    for (const SwitchCase& c : SwitchCases()) {
        SCOPED_TRACE(c.name);
        PlaybackRules off = ProTrackerRules, on = ProTrackerRules;
        off.*c.rule = false;
        on.*c.rule = true;
        const std::vector<Tick> offTrace = Trace(c.module, off, c.ticks);
        const std::vector<Tick> onTrace = Trace(c.module, on, c.ticks);
        ASSERT_EQ(offTrace.size(), static_cast<size_t>(c.ticks));
        ASSERT_EQ(onTrace.size(), static_cast<size_t>(c.ticks));
        c.check(offTrace, onTrace);
    }
}

TEST(PlaybackRulesPt, PresetsSetTheirSwitches) {
    EXPECT_EQ(SwitchCases().size(), 11u);
    for (const SwitchCase& c : SwitchCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(NativeRules.*c.rule);
        EXPECT_FALSE(Ft2Rules.*c.rule);
        EXPECT_FALSE(ScreamTracker3Rules.*c.rule);
        EXPECT_TRUE(ProTrackerRules.*c.rule);
    }
}

// Under ProTracker's preset: row 1 holds the cell under test after `first` on row 0, and
// the channel's level (volume or period) at the end of row 1 is compared with row 0's.
TEST(PlaybackRulesPt, ProTrackerSlidesHaveNoMemory) {
    struct Case {
        const char* name;
        Cell first, second;
        bool period;     // the period moves, else the volume
        int32_t change;  // over row 1
    };
    const Case cases[] = {
        {"1xx", {C2, 1, 0x1, 0x02}, {0, 0, 0x1, 0x00}, true, 0},
        {"2xx", {C2, 1, 0x2, 0x02}, {0, 0, 0x2, 0x00}, true, 0},
        {"Axy", {C2, 1, 0xA, 0x02}, {0, 0, 0xA, 0x00}, false, 0},
        {"5xy's volume slide", {C2, 1, 0xA, 0x02}, {0, 0, 0x5, 0x00}, false, 0},
        {"6xy's volume slide", {C2, 1, 0xA, 0x02}, {0, 0, 0x6, 0x00}, false, 0},
        {"E1x", {C2, 1, 0xE, 0x12}, {0, 0, 0xE, 0x10}, true, 0},
        {"E2x", {C2, 1, 0xE, 0x22}, {0, 0, 0xE, 0x20}, true, 0},
        {"EAx", {C2, 3, 0xE, 0xA2}, {0, 0, 0xE, 0xA0}, false, 0},
        {"EBx", {C2, 1, 0xE, 0xB2}, {0, 0, 0xE, 0xB0}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Tick> trace = Trace(Rows({c.first, c.second}), ProTrackerRules, 12);
        ASSERT_EQ(trace.size(), 12u);
        const Channel &before = trace[5].channel, &after = trace[11].channel;
        EXPECT_EQ(c.period ? after.period - before.period : after.volume - before.volume, c.change);
    }
}

// E5x as both reference players measure it: the channel's finetune, for the note beside
// it and the later notes, until a sample number.
TEST(PlaybackRulesPt, FinetuneEffectTunesTheChannel) {
    const std::vector<Tick> trace =
        Trace(Rows({{C2, 1, 0xE, 0x57}, {C2, 0, 0, 0}, {C2, 1, 0, 0}, {0, 0, 0xE, 0x58}, {C2, 0, 0, 0}, {C2, 2, 0, 0}}),
              ProTrackerRules, 36);
    ASSERT_EQ(trace.size(), 36u);
    const int32_t expected[] = {Period(48, 7), Period(48, 7), Period(48), Period(48), Period(48, -8), Period(48, 5)};
    for (int row = 0; row < 6; ++row) EXPECT_EQ(trace[6 * row + 1].channel.period, expected[row]) << "row " << row;
}

// Arpeggio under ProTracker's preset on the later ticks of row 0 (notes given as the
// engine's: C-2 is 48); past B-3 (71) the steps read on into the next finetune's row,
// after the unused word that follows B-3.
TEST(PlaybackRulesPt, ArpeggioStepsOnThePeriodTable) {
    struct Case {
        const char* name;
        Cell cell;
        int32_t tick1, tick2;  // periods sounding on ticks 1 and 2
    };
    const Case cases[] = {
        {"C-2 047", {C2, 1, 0x0, 0x47}, Period(52), Period(55)},
        {"finetune +5", {C2, 2, 0x0, 0x47}, Period(52, 5), Period(55, 5)},
        {"x 0 rounds to the table", {C2, 1, 0x0, 0x03}, Period(48), Period(51)},
        {"G-3 with 5: C-4 is B-3's unused word", {G3, 1, 0x0, 0x50}, 0, Period(67)},
        {"G-3 with 6: C-1 of finetune +1", {G3, 1, 0x0, 0x60}, Period(36, 1), Period(67)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Tick> trace = Trace(Rows({c.cell}), ProTrackerRules, 3);
        ASSERT_EQ(trace.size(), 3u);
        EXPECT_EQ(Sounding(trace[1]), c.tick1);
        EXPECT_EQ(Sounding(trace[2]), c.tick2);
    }
}

}  // namespace
