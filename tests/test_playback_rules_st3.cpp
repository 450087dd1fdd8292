// Scream Tracker 3's rules: each of its switches with its row (the S3M module played by
// ST3's preset with the switch off and on), the presets, and ST3's effects tick by tick
// on modules our S3M writer makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "loader_fixtures.h"
#include "render.h"
#include "s3m_fixtures.h"
#include "s3mwriter.h"
#include "sequencer.h"
#include "st3_effects.h"
#include "test_player.h"

namespace {

using s3mw::Cell;
using s3mw::Effect;
using s3mw::Note;

struct Tick {
    int32_t row, tick, speed, bpm, globalVolume;
    Channel channel;  // channel 0
};

// Under `rules`, or the loader's choice for nullptr.
std::vector<Tick> Trace(const s3mw::Module& module, const PlaybackRules* rules, int32_t ticks) {
    SongPtr song(LoadModuleResult(s3mw::WriteS3M(module)).song);
    std::vector<Tick> trace;
    if (!song) return trace;
    if (rules != nullptr) song->rules = *rules;
    StartRender(FreshTestPlayer(), *song);
    for (int32_t i = 0; i < ticks; ++i) {
        const int32_t tick = TestPlayer().tick;
        TickUpdate(TestPlayer());
        trace.push_back({TestPlayer().row, tick, TestPlayer().speed, TestPlayer().bpm, TestPlayer().globalVolume,
                         TestPlayer().channels[0]});
    }
    EndRender(TestPlayer());
    return trace;
}

// Channel 0's rows; with the effect beside a cell's note when both are given.
s3mw::Module Rows(const std::vector<Cell>& rows, uint32_t c2spd = 8363) {
    s3mw::Module module = OneSampleS3m();
    module.instruments[0].c2spd = c2spd;
    for (size_t r = 0; r < rows.size(); ++r) module.patterns[0].At(static_cast<int>(r), 0) = rows[r];
    return module;
}

Cell With(Cell cell, char letter, uint8_t param) {
    cell.effect = static_cast<uint8_t>(letter - 'A' + 1);
    cell.param = param;
    return cell;
}

struct SwitchCase {
    const char* name;
    bool PlaybackRules::*rule;
    s3mw::Module module;
    int32_t ticks;
    std::function<void(const std::vector<Tick>& off, const std::vector<Tick>& on)> check;
};

std::vector<SwitchCase> SwitchCases() {
    std::vector<SwitchCase> cases;
    cases.push_back({"cells hold ST3's effect letters", &PlaybackRules::screamTrackerEffects,
                     Rows({With(Note(4, 0, 1, 32), 'D', 0x4F)}), 1, [](const auto& off, const auto& on) {
                         // D4F is a fine slide up by 4; FT2's numbers know no effect 'D'.
                         EXPECT_EQ(off[0].channel.volume, 32);
                         EXPECT_EQ(on[0].channel.volume, 36);
                     }});
    cases.push_back({"D, E, F, I, J, K, L, Q, R and S share one memory", &PlaybackRules::sharedEffectMemory,
                     Rows({With(Note(4, 0, 1, 32), 'H', 0x82), Effect('D', 0x00)}), 12,
                     [](const auto& off, const auto& on) {
                         // D00 takes H82's parameter: a slide down by 2 on five later ticks.
                         EXPECT_EQ(off[11].channel.volume, 32);
                         EXPECT_EQ(on[11].channel.volume, 22);
                     }});
    cases.push_back({"periods from the sample's C2Spd", &PlaybackRules::periodsFromC2Spd,
                     Rows({Note(4, 0, 1)}, 16726), 1, [](const auto& off, const auto& on) {
                         EXPECT_EQ(off[0].channel.period, 1712);
                         EXPECT_EQ(on[0].channel.period, 856);  // C-4 at twice 8363 Hz
                     }});
    cases.push_back({"ST3's period range", &PlaybackRules::st3PeriodLimits,
                     Rows({With(Note(7, 11, 1), 'F', 0x20)}), 6, [](const auto& off, const auto& on) {
                         // B-7 is period 113: it plays at 64 at the most, and the slide's
                         // first step (-128) reaches 0 and stops the note.
                         EXPECT_EQ(off[0].channel.periodDelta, 0);
                         EXPECT_EQ(on[0].channel.periodDelta, 0);
                         EXPECT_EQ(off[1].channel.period, 1);
                         EXPECT_EQ(off[1].channel.noteStopped, 0);
                         EXPECT_EQ(on[1].channel.noteStopped, 1);
                     }});
    cases.push_back({"fast volume slides act on the row tick", &PlaybackRules::fastVolumeSlides,
                     Rows({With(Note(4, 0, 1, 32), 'D', 0x04), Effect('K', 0x04)}), 7,
                     [](const auto& off, const auto& on) {
                         EXPECT_EQ(off[0].channel.volume, 32);
                         EXPECT_EQ(on[0].channel.volume, 28);
                         EXPECT_EQ(off[5].channel.volume, 12);
                         EXPECT_EQ(on[5].channel.volume, 8);
                         // K's slide waits for the later ticks even so.
                         EXPECT_EQ(on[6].channel.volume, 8);
                     }});
    return cases;
}

TEST(PlaybackRulesSt3, EachSwitchChangesItsBehaviourWithinTheSt3Preset) {
    for (const SwitchCase& c : SwitchCases()) {
        SCOPED_TRACE(c.name);
        PlaybackRules off = ScreamTracker3Rules, on = ScreamTracker3Rules;
        off.*c.rule = false;
        on.*c.rule = true;
        const std::vector<Tick> offTrace = Trace(c.module, &off, c.ticks);
        const std::vector<Tick> onTrace = Trace(c.module, &on, c.ticks);
        ASSERT_EQ(offTrace.size(), static_cast<size_t>(c.ticks));
        ASSERT_EQ(onTrace.size(), static_cast<size_t>(c.ticks));
        c.check(offTrace, onTrace);
    }
}

// ST3's switches are off in the other presets and on in its own, but for the fast slides,
// which the loader takes from the file.
TEST(PlaybackRulesSt3, PresetsSetTheirSwitches) {
    EXPECT_EQ(SwitchCases().size(), 5u);
    for (const SwitchCase& c : SwitchCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(NativeRules.*c.rule);
        EXPECT_FALSE(Ft2Rules.*c.rule);
        EXPECT_FALSE(ProTrackerRules.*c.rule);
        EXPECT_EQ(ScreamTracker3Rules.*c.rule, c.rule != &PlaybackRules::fastVolumeSlides);
    }
}

TEST(PlaybackRulesSt3, PeriodsOfNotesAtTheirRates) {
    EXPECT_EQ(St3NotePeriod(4 * 12, 8363), 1712);
    EXPECT_EQ(St3NotePeriod(5 * 12 + 9, 8363), 508);
    EXPECT_EQ(St3NotePeriod(3 * 12, 8363), 3424);       // C-3
    EXPECT_EQ(St3NotePeriod(4 * 12, 0), 1712);          // no rate: 8363
    EXPECT_EQ(St3NotePeriod(5 * 12 + 10, 65535), 61);   // A#5 at the highest rate
}

// ST3's effects, tick by tick, under its preset (as the loader leaves it).
TEST(PlaybackRulesSt3, EffectsPlayAsSt3PlaysThem) {
    struct Case {
        const char* name;
        std::vector<Cell> rows;
        int32_t ticks;
        std::function<void(const std::vector<Tick>&)> check;
    };
    const Case cases[] = {
        {"DxF fine up and DFx fine down on the row tick only",
         {With(Note(4, 0, 1, 32), 'D', 0x3F), Effect('D', 0xF5)}, 12,
         [](const auto& t) {
             EXPECT_EQ(t[0].channel.volume, 35);
             EXPECT_EQ(t[5].channel.volume, 35);
             EXPECT_EQ(t[6].channel.volume, 30);
             EXPECT_EQ(t[11].channel.volume, 30);
         }},
        {"DFF is a fine slide up; D0F and DF0 slide on the later ticks",
         {With(Note(4, 0, 1, 32), 'D', 0xFF), Effect('D', 0x0F), Effect('D', 0xF0)}, 18,
         [](const auto& t) {
             EXPECT_EQ(t[0].channel.volume, 47);
             EXPECT_EQ(t[6].channel.volume, 47);
             EXPECT_EQ(t[7].channel.volume, 32);
             EXPECT_EQ(t[11].channel.volume, 0);
             EXPECT_EQ(t[17].channel.volume, 64);
         }},
        {"E and F: coarse on the later ticks, Fx fine and Ex extra fine on the row tick",
         {With(Note(4, 0, 1), 'E', 0x02), Effect('F', 0xF3), Effect('F', 0xE3)}, 13,
         [](const auto& t) {
             EXPECT_EQ(t[0].channel.period, 1712);
             EXPECT_EQ(t[5].channel.period, 1712 + 5 * 8);
             EXPECT_EQ(t[6].channel.period, 1752 - 12);
             EXPECT_EQ(t[11].channel.period, 1740);
             EXPECT_EQ(t[12].channel.period, 1737);
         }},
        {"a cut stops the note; a retrigger and a volume do not bring it back, a note does",
         {Note(4, 0, 1), Cell{254, 0, 255, 0, 0}, With(Cell{255, 0, 40, 0, 0}, 'Q', 0x01), Note(4, 0, 1)}, 19,
         [](const auto& t) {
             EXPECT_EQ(t[0].channel.noteStopped, 0);
             EXPECT_EQ(t[6].channel.noteStopped, 1);
             for (int k = 12; k < 18; ++k) EXPECT_EQ(t[k].channel.flags & FlagTrigger, 0) << k;
             EXPECT_EQ(t[18].channel.noteStopped, 0);
             EXPECT_NE(t[18].channel.flags & FlagTrigger, 0);
         }},
        {"a tone portamento on a channel that played no note yet starts its note",
         {With(Note(4, 0, 1), 'G', 0xFF), With(Note(5, 0, 1), 'G', 0x10)}, 8,
         [](const auto& t) {
             EXPECT_NE(t[0].channel.flags & FlagTrigger, 0);
             EXPECT_EQ(t[0].channel.period, 1712);
             EXPECT_EQ(t[6].channel.flags & FlagTrigger, 0);  // then it slides
             EXPECT_EQ(t[7].channel.period, 1712 - 4 * 0x10);
         }},
        {"SCx stops the note on tick x", {With(Note(4, 0, 1), 'S', 0xC3)}, 6,
         [](const auto& t) {
             EXPECT_EQ(t[2].channel.noteStopped, 0);
             EXPECT_EQ(t[3].channel.noteStopped, 1);
         }},
        {"Qxy retriggers every y ticks, x changing the volume", {With(Note(4, 0, 1, 64), 'Q', 0x72)}, 6,
         [](const auto& t) {
             EXPECT_EQ(t[1].channel.volume, 64);
             EXPECT_EQ(t[2].channel.volume, 32);
             EXPECT_NE(t[2].channel.flags & FlagTrigger, 0);
             EXPECT_EQ(t[4].channel.volume, 16);
         }},
        {"Q counts on through a row tick without note once counting; a note starts it afresh",
         {With(Note(4, 0, 1), 'Q', 0x01), Effect('Q', 0x01), Note(4, 0, 1), Effect('Q', 0x03)}, 24,
         [](const auto& t) {
             EXPECT_NE(t[6].channel.flags & FlagTrigger, 0);
             EXPECT_EQ(t[18].channel.flags & FlagTrigger, 0);
             EXPECT_EQ(t[20].channel.flags & FlagTrigger, 0);
             EXPECT_NE(t[21].channel.flags & FlagTrigger, 0);
         }},
        {"Jxy arpeggio: the note, +x, +y semitones by the tick", {With(Note(4, 0, 1), 'J', 0x47)}, 3,
         [](const auto& t) {
             EXPECT_EQ(t[0].channel.periodDelta, 0);
             EXPECT_EQ(t[1].channel.periodDelta, 1356 - 1712);  // E-4
             EXPECT_EQ(t[2].channel.periodDelta, 1140 - 1712);  // G-4
         }},
        {"Txx sets the tempo, T1x and T0x slide it on the later ticks",
         {Effect('T', 0x80), Effect('T', 0x12), Effect('T', 0x03)}, 18,
         [](const auto& t) {
             EXPECT_EQ(t[0].bpm, 128);
             EXPECT_EQ(t[11].bpm, 138);
             EXPECT_EQ(t[17].bpm, 123);
         }},
        {"Axx sets the speed, Vxx the global volume", {Effect('A', 0x03), Effect('V', 0x20)}, 4,
         [](const auto& t) {
             EXPECT_EQ(t[0].speed, 3);
             EXPECT_EQ(t[3].row, 1);
             EXPECT_EQ(t[3].globalVolume, 0x20);
         }},
        {"Xxx and S8x pan the channel", {Effect('X', 0x80), Effect('S', 0x82)}, 7,
         [](const auto& t) {
             EXPECT_EQ(t[0].channel.pan, 255);
             EXPECT_EQ(t[6].channel.pan, 2 * 17);
         }},
        {"Cxx breaks to a decimal row", {Effect('C', 0x12)}, 7,
         [](const auto& t) { EXPECT_EQ(t[6].row, 12); }},
        {"SEx repeats the row x times; S6x adds x ticks", {Effect('S', 0xE2), Effect('S', 0x63)}, 28,
         [](const auto& t) {
             EXPECT_EQ(t[17].row, 0);
             EXPECT_EQ(t[18].row, 1);
             EXPECT_EQ(t[26].row, 1);
             EXPECT_EQ(t[27].row, 2);
         }},
        {"SDx delays the note to tick x", {With(Note(4, 0, 1), 'S', 0xD2)}, 3,
         [](const auto& t) {
             EXPECT_EQ(t[0].channel.flags & FlagTrigger, 0);
             EXPECT_EQ(t[1].channel.flags & FlagTrigger, 0);
             EXPECT_NE(t[2].channel.flags & FlagTrigger, 0);
         }},
        {"Ixy tremor: x + 1 ticks on, y + 1 off", {With(Note(4, 0, 1, 64), 'I', 0x11)}, 6,
         [](const auto& t) {
             EXPECT_EQ(t[1].channel.volumeDelta, 0);
             EXPECT_EQ(t[2].channel.volumeDelta, -64);
             EXPECT_EQ(t[3].channel.volumeDelta, -64);
             EXPECT_EQ(t[4].channel.volumeDelta, 0);
         }},
        {"an offset holds for the notes without instrument number",
         {With(Note(4, 0, 1), 'O', 0x01), Note(4, 0, 0), Note(4, 0, 1)}, 13,
         [](const auto& t) {
             // The one-sample module's square is 64 frames: 256 is past its end, so the
             // note starts at its loop.
             EXPECT_EQ(t[0].channel.triggerStart, 256u);
             EXPECT_EQ(t[6].channel.triggerStart, 256u);
             EXPECT_EQ(t[12].channel.triggerStart, 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Tick> trace = Trace(Rows(c.rows), nullptr, c.ticks);
        ASSERT_EQ(trace.size(), static_cast<size_t>(c.ticks));
        c.check(trace);
    }
}

}  // namespace
