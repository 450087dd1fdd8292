// Impulse Tracker's rules: each of its switches with its row (the IT module played by
// IT's preset with the switch off and on), the presets, and IT's own effects, volume
// column and levels tick by tick on modules our IT writer makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "it_effects.h"
#include "it_fixtures.h"
#include "itwriter.h"
#include "loader_fixtures.h"
#include "mixer.h"
#include "render.h"
#include "sequencer.h"
#include "test_player.h"

namespace {

using itw::Cell;
using itw::Effect;
using itw::Note;

struct Tick {
    int32_t row, tick, speed, globalVolume;
    Channel channel;  // channel 0
    uint32_t position;  // its voice's, in frames
};

// Under `rules`, or the loader's choice for nullptr; with `mix` the voices play each tick's
// frames (so that samples play out).
std::vector<Tick> Trace(const itw::Module& module, const PlaybackRules* rules, int32_t ticks, bool mix = false) {
    SongPtr song(LoadModuleResult(itw::WriteIT(module)).song);
    std::vector<Tick> trace;
    if (!song) return trace;
    if (rules != nullptr) song->rules = *rules;
    StartRender(FreshTestPlayer(), *song);
    for (int32_t i = 0; i < ticks; ++i) {
        const int32_t tick = TestPlayer().tick;
        TickUpdate(TestPlayer());
        if (mix) {
            std::vector<float> frames(2 * static_cast<size_t>(TestPlayer().samplesPerTick));
            MixVoices(TestPlayer().mixer, frames.data(), TestPlayer().samplesPerTick);
        }
        const Channel& channel = TestPlayer().channels[0];
        trace.push_back({TestPlayer().row, tick, TestPlayer().speed, TestPlayer().globalVolume, channel,
                         channel.voice != nullptr ? channel.voice->posInt : 0});
    }
    EndRender(TestPlayer());
    return trace;
}

// Channel 0's rows of the played pattern, in sample mode (or with `module`'s instruments).
itw::Module Rows(const std::vector<Cell>& rows, itw::Module module = OneSampleIt()) {
    const int played = module.orders[0];
    for (size_t r = 0; r < rows.size(); ++r) module.patterns[played].At(static_cast<int>(r), 0) = rows[r];
    return module;
}

Cell With(Cell cell, char letter, uint8_t param) {
    cell.effect = static_cast<uint8_t>(letter - 'A' + 1);
    cell.param = param;
    return cell;
}

// Instrument mode: one instrument on the square sample with a volume envelope that
// falls from 64 to 0 over 8 ticks and a fade-out of 8192 a tick.
itw::Module Instrumented(uint8_t envelopeFlags = 0x01) {
    itw::Module module = OneSampleIt();
    module.flags = 0x0D;
    itw::Instrument instrument;
    instrument.name = "falling";
    instrument.fadeout = 128;
    instrument.volume.flags = envelopeFlags;
    instrument.volume.nodes = {{64, 0}, {0, 8}};
    module.instruments = {instrument};
    return module;
}

// Instrument mode: two samples (the second at twice the rate and half the volume, or
// `length` frames without loop for the first) and one instrument per entry of `keys`, each
// a keyboard of (note, sample) pairs over a default of every note on sample 1.
itw::Module Keyboards(const std::vector<std::vector<std::pair<int, int>>>& keys, uint32_t length = 1024) {
    itw::Module module = OneSampleIt();
    module.flags = 0x0D;
    itw::Sample& first = module.samples[0];
    if (length != 1024) {
        first.frames.resize(length);
        first.loopEnd = 0;
    }
    itw::Sample second = module.samples[0];
    second.c5speed = 2 * 8363;
    second.volume = 32;
    module.samples.push_back(second);
    for (const auto& pairs : keys) {
        itw::Instrument instrument;
        instrument.keyboard.resize(120);
        for (int n = 0; n < 120; ++n) instrument.keyboard[n] = {static_cast<uint8_t>(n), 1};
        for (const auto& [note, sample] : pairs) instrument.keyboard[note].second = static_cast<uint8_t>(sample);
        module.instruments.push_back(instrument);
    }
    return module;
}

struct SwitchCase {
    const char* name;
    bool PlaybackRules::*rule;
    itw::Module module;
    int32_t ticks;
    std::function<void(const std::vector<Tick>& off, const std::vector<Tick>& on)> check;
};

std::vector<SwitchCase> SwitchCases() {
    std::vector<SwitchCase> cases;
    cases.push_back({"cells play as Impulse Tracker plays them", &PlaybackRules::impulseTrackerEffects,
                     Rows({With(Note(60, 1, 32), 'M', 0x20)}), 1, [](const auto& off, const auto& on) {
                         // M sets the channel's volume, which only IT's way knows; and
                         // the note's sample is the song's own.
                         EXPECT_EQ(on[0].channel.channelVolume, 0x20);
                         EXPECT_EQ(off[0].channel.channelVolume, 0);
                         EXPECT_NE(on[0].channel.sample, nullptr);
                     }});
    cases.push_back({"old effects: vibrato on the later ticks, twice as deep", &PlaybackRules::oldEffects,
                     Rows({With(Note(60, 1), 'H', 0x48)}), 3, [](const auto& off, const auto& on) {
                         // IT's own vibrato moves on the row tick already.
                         EXPECT_NE(off[0].channel.vibPos, 0);
                         EXPECT_EQ(on[0].channel.vibPos, 0);
                         EXPECT_GT(std::abs(on[2].channel.periodDelta), std::abs(off[1].channel.periodDelta));
                     }});
    cases.push_back({"compatible Gxx: the tone portamento's own memory", &PlaybackRules::compatibleGxx,
                     Rows({Note(60, 1), With(Cell{}, 'F', 0x08), With(Note(72, 0), 'G', 0x00)}), 18,
                     [](const auto& off, const auto& on) {
                         // G00 takes F08's speed where they share a memory, none of its own.
                         EXPECT_NE(off[17].channel.portaTarget, 0);
                         EXPECT_NE(off[17].channel.period, off[12].channel.period);
                         EXPECT_EQ(on[17].channel.period, on[12].channel.period);
                     }});
    cases.push_back({"compatible Gxx: an instrument number beside it keeps the sounding sample",
                     &PlaybackRules::compatibleGxx, Rows({Note(60, 1), With(Note(62, 1), 'G', 0x10)}, Keyboards({{{62, 2}}})),
                     7, [](const auto& off, const auto& on) {
                         // IT's own way brings in the key's sample and aims at its rate.
                         EXPECT_EQ(off[6].channel.c2spd, 2u * 8363);
                         EXPECT_EQ(off[6].channel.volume, 32);
                         EXPECT_EQ(on[6].channel.c2spd, 8363u);
                         EXPECT_EQ(on[6].channel.volume, 32);
                         Song linear{};
                         linear.flags = SongFlagLinearFrequencies;
                         EXPECT_EQ(off[6].channel.portaTarget, ItNotePeriod(linear, 62, 2 * 8363));
                         EXPECT_EQ(on[6].channel.portaTarget, ItNotePeriod(linear, 62, 8363));
                         EXPECT_EQ(on[6].channel.period, off[6].channel.period);
                     }});
    // Rows that steer the song: channel 0 as `rows` gives it, channel 1 with `second`'s cells.
    const auto flow = [](const std::vector<Cell>& rows, const std::vector<Cell>& second) {
        itw::Module module = Rows(rows);
        module.channelPans = {0, 64};
        for (size_t r = 0; r < second.size(); ++r) module.patterns[1].At(static_cast<int>(r), 1) = second[r];
        return module;
    };
    cases.push_back({"a break leaves a loop back as it is", &PlaybackRules::flowCommandsInChannelOrder,
                     flow({With(Note(60, 1), 'S', 0xB0), Effect('S', 0xB1)}, {Cell{}, Effect('C', 0x02)}), 13,
                     [](const auto& off, const auto& on) {
                         EXPECT_EQ(off[12].row, 2);
                         EXPECT_EQ(on[12].row, 0);
                     }});
    cases.push_back({"a loop played out starts its next loop after its end", &PlaybackRules::loopEndMovesLoopStart,
                     Rows({With(Note(60, 1), 'S', 0xB0), Effect('S', 0xB1), Effect('S', 0xB1)}), 31,
                     [](const auto& off, const auto& on) {
                         EXPECT_EQ(off[24].row, 2);
                         EXPECT_EQ(off[30].row, 0);
                         EXPECT_EQ(on[30].row, 2);
                     }});
    cases.push_back({"a pattern delay plays the row again from its tick 0", &PlaybackRules::patternDelayRepeatsRow,
                     Rows({With(Note(60, 1), 'S', 0xE1)}), 7, [](const auto& off, const auto& on) {
                         EXPECT_EQ(off[6].tick, 6);
                         EXPECT_EQ(on[6].tick, 0);
                         EXPECT_EQ(on[6].row, 0);
                     }});
    cases.push_back({"the first pattern delay of a row counts, SE0 too", &PlaybackRules::firstRowDelayCounts,
                     flow({With(Note(60, 1), 'S', 0xE0)}, {Effect('S', 0xE2)}), 7,
                     [](const auto& off, const auto& on) {
                         EXPECT_EQ(off[6].row, 0);
                         EXPECT_EQ(on[6].row, 1);
                     }});
    cases.push_back({"a fine pattern delay lengthens every repeat", &PlaybackRules::fineRowDelayEachRepeat,
                     flow({With(Note(60, 1), 'S', 0xE1)}, {Effect('S', 0x62)}), 17,
                     [](const auto& off, const auto& on) {
                         EXPECT_EQ(off[14].row, 1);
                         EXPECT_EQ(on[14].row, 0);
                         EXPECT_EQ(on[16].row, 1);
                     }});
    cases.push_back({"SD0 waits a tick", &PlaybackRules::noteDelayZeroIsOne, Rows({With(Note(60, 1), 'S', 0xD0)}), 2,
                     [](const auto& off, const auto& on) {
                         EXPECT_NE(off[0].channel.sample, nullptr);
                         EXPECT_EQ(on[0].channel.sample, nullptr);
                         EXPECT_NE(on[1].channel.sample, nullptr);
                     }});
    cases.push_back({"an instrument number alone plays a note SCx cut again",
                     &PlaybackRules::instrumentAloneRestartsSilentNote,
                     Rows({With(Note(60, 1), 'S', 0xC1), Note(itw::NoNote, 1)}), 7, [](const auto& off, const auto& on) {
                         EXPECT_EQ(off[6].channel.noteStopped, 1);
                         EXPECT_EQ(on[6].channel.noteStopped, 0);
                     }});
    cases.push_back({"panbrello's pan holds on the rows after it", &PlaybackRules::panbrelloHolds,
                     Rows({With(Note(60, 1), 'Y', 0x66)}), 8, [](const auto& off, const auto& on) {
                         EXPECT_NE(on[5].channel.panDelta, 0);
                         EXPECT_EQ(off[7].channel.panDelta, 0);
                         EXPECT_EQ(on[7].channel.panDelta, on[5].channel.panDelta);
                     }});
    return cases;
}

TEST(PlaybackRulesIt, EachSwitchChangesItsBehaviourWithinTheItPreset) {
    for (const SwitchCase& c : SwitchCases()) {
        SCOPED_TRACE(c.name);
        PlaybackRules off = ImpulseTrackerRules, on = ImpulseTrackerRules;
        off.*c.rule = false;
        on.*c.rule = true;
        const std::vector<Tick> offTrace = Trace(c.module, &off, c.ticks);
        const std::vector<Tick> onTrace = Trace(c.module, &on, c.ticks);
        ASSERT_EQ(offTrace.size(), static_cast<size_t>(c.ticks));
        ASSERT_EQ(onTrace.size(), static_cast<size_t>(c.ticks));
        c.check(offTrace, onTrace);
    }
}

// IT's switches are off in the other presets; its own has the cells' way on and the
// header's two flags off (the loader takes those from the file).
TEST(PlaybackRulesIt, PresetsSetTheirSwitches) {
    EXPECT_EQ(SwitchCases().size(), 12u);
    for (const SwitchCase& c : SwitchCases()) {
        SCOPED_TRACE(c.name);
        const bool fromHeader = c.rule == &PlaybackRules::oldEffects || c.rule == &PlaybackRules::compatibleGxx;
        EXPECT_EQ(ImpulseTrackerRules.*c.rule, !fromHeader);
        if (c.rule == &PlaybackRules::patternDelayRepeatsRow) continue;  // FT2's and ProTracker's too
        EXPECT_FALSE(NativeRules.*c.rule);
        EXPECT_FALSE(Ft2Rules.*c.rule);
        EXPECT_FALSE(ProTrackerRules.*c.rule);
        EXPECT_FALSE(ScreamTracker3Rules.*c.rule);
    }
    EXPECT_FALSE(ScreamTracker3Rules.patternDelayRepeatsRow);
    EXPECT_TRUE(ImpulseTrackerRules.retriggerNeedsSoundingSample);
    EXPECT_FALSE(ScreamTracker3Rules.retriggerNeedsSoundingSample);
    EXPECT_FALSE(Ft2Rules.retriggerNeedsSoundingSample);
    EXPECT_TRUE(ImpulseTrackerRules.screamTrackerEffects);
    EXPECT_TRUE(ImpulseTrackerRules.channelPans);
}

// retriggerNeedsSoundingSample's row: the voice has to play its sample out, so the song
// is mixed rather than stepped tick by tick.
TEST(PlaybackRulesIt, RetriggerLeavesASampleThatHasPlayedOutUnderItsSwitch) {
    itw::Module module = Rows({Note(60, 1), Effect('Q', 0x01)});
    module.samples[0].frames.resize(16);  // played out well within row 0
    module.samples[0].loopEnd = 0;
    SongPtr song(LoadModuleResult(itw::WriteIT(module)).song);
    ASSERT_TRUE(song);
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        PlaybackRules rules = ImpulseTrackerRules;
        rules.retriggerNeedsSoundingSample = on;
        StartRender(FreshTestPlayer(), *song, rules);
        std::vector<float> mix(2 * 441);
        std::vector<uint32_t> pcm(441);
        bool retriggered = false;
        for (int block = 0; block < 24; ++block) {
            RenderSongBlock(TestPlayer(), mix.data(), pcm.data(), 441);
            const Player& player = TestPlayer();
            if (player.row == 1 && player.tick > 1 && (player.channels[0].flags & FlagTrigger)) retriggered = true;
        }
        EndRender(TestPlayer());
        EXPECT_EQ(retriggered, !on);
    }
}

TEST(PlaybackRulesIt, PeriodsOfNotesAtTheirRates) {
    Song linear{};
    linear.flags = SongFlagLinearFrequencies;
    const Song amiga{};
    EXPECT_EQ(ItNotePeriod(linear, 60, 8363), 4608);
    EXPECT_EQ(ItNotePeriod(linear, 72, 8363), 4608 - 768);
    EXPECT_EQ(ItNotePeriod(linear, 60, 16726), 4608 - 768);  // twice the rate: an octave up
    EXPECT_EQ(ItNotePeriod(amiga, 60, 8363), 1712);
    EXPECT_EQ(ItNotePeriod(amiga, 48, 8363), 3424);
    EXPECT_EQ(ItNotePeriod(amiga, 60, 16726), 856);
    EXPECT_EQ(ItNotePeriod(amiga, 0, 8363), 1712 << 5);
    EXPECT_GE(ItNotePeriod(amiga, 119, 9999999), 1);
}

// IT's own letters and levels, each a row of cells and what channel 0 shows after it.
TEST(PlaybackRulesIt, EffectsTickByTick) {
    struct Case {
        const char* name;
        itw::Module module;
        int32_t ticks;
        std::function<void(const std::vector<Tick>&)> check;
    };
    const std::vector<Case> cases = {
        {"M sets and N slides the channel's volume", Rows({With(Note(60, 1), 'M', 0x30), Effect('N', 0x04)}), 12,
         [](const auto& t) {
             EXPECT_EQ(t[0].channel.channelVolume, 0x30);
             EXPECT_EQ(t[11].channel.channelVolume, 0x30 - 5 * 4);
         }},
        {"N fine slides on the row tick only", Rows({Note(60, 1), Effect('N', 0xF3), Effect('N', 0x2F)}), 18,
         [](const auto& t) {
             EXPECT_EQ(t[6].channel.channelVolume, 61);
             EXPECT_EQ(t[11].channel.channelVolume, 61);
             EXPECT_EQ(t[12].channel.channelVolume, 63);
         }},
        {"V sets the song's volume up to 128, W slides it", Rows({With(Note(60, 1), 'V', 0x70), Effect('W', 0x20)}),
         12, [](const auto& t) {
             EXPECT_EQ(t[0].globalVolume, 0x70);
             EXPECT_EQ(t[11].globalVolume, 0x70 + 5 * 2);
         }},
        {"X pans over 0..255, S8x by sixteenths, P slides", Rows({With(Note(60, 1), 'X', 0xC0), Effect('S', 0x82),
                                                                   Effect('P', 0x01)}),
         18, [](const auto& t) {
             EXPECT_EQ(t[0].channel.pan, 0xC0);
             EXPECT_EQ(t[6].channel.pan, 2 * 17);
             // P01 moves right by 1 of 64 on each later tick.
             EXPECT_EQ(t[17].channel.pan, (2 * 17 / 4 + 5) * 4);
         }},
        {"S91 plays at the centre, a pan command ends it", Rows({With(Note(60, 1), 'S', 0x91), Effect('X', 0x00)}), 7,
         [](const auto& t) {
             EXPECT_EQ(t[0].channel.surround, 1);
             EXPECT_EQ(t[6].channel.surround, 0);
         }},
        {"Y swings the pan about the channel's", Rows({With(Note(60, 1), 'Y', 0x8F)}), 6, [](const auto& t) {
             int32_t moved = 0;
             for (const Tick& tick : t) moved = std::max(moved, std::abs(tick.channel.panDelta));
             EXPECT_GT(moved, 0);
             EXPECT_EQ(t[5].channel.pan, 0);  // channel 0 is hard left; the swing rides on top
         }},
        {"volume column: set, fine up, slide down, pan", Rows({Note(60, 1, 20), Note(itw::NoNote, 0, 65 + 5),
                                                                Note(itw::NoNote, 0, 95 + 3), Note(itw::NoNote, 0, 128 + 64)}),
         24, [](const auto& t) {
             EXPECT_EQ(t[0].channel.volume, 20);
             EXPECT_EQ(t[6].channel.volume, 25);
             EXPECT_EQ(t[17].channel.volume, 25 - 5 * 3);
             EXPECT_EQ(t[18].channel.pan, 255);
         }},
        {"O starts the note xx00 frames in; beyond the sample's end it is ignored",
         Rows({With(Note(60, 1), 'O', 0x02), With(Note(60, 1), 'O', 0x20)}), 7, [](const auto& t) {
             EXPECT_EQ(t[0].position, 0x200u);
             EXPECT_EQ(t[6].position, 0u);
         }},
        {"C breaks to a row given in hex", Rows({Effect('C', 0x10)}), 7, [](const auto& t) {
             EXPECT_EQ(t[6].row, 0x10);
         }},
        {"=== cuts the note", Rows({Note(60, 1), Note(254, 0)}), 7, [](const auto& t) {
             EXPECT_EQ(t[0].channel.noteStopped, 0);
             EXPECT_EQ(t[6].channel.noteStopped, 1);
         }},
        {"the volume envelope steps every tick and its end fades the note",
         Rows({Note(60, 1)}, Instrumented()), 12, [](const auto& t) {
             EXPECT_EQ(t[0].channel.envVolume, 64);
             EXPECT_EQ(t[4].channel.envVolume, 32);
             EXPECT_EQ(t[8].channel.envVolume, 0);
             EXPECT_EQ(t[7].channel.fading, 0);
             EXPECT_EQ(t[8].channel.fading, 1);
             EXPECT_LT(t[11].channel.noteFade, 65536);
         }},
        {"^^^ without a volume envelope fades by the instrument's fade-out",
         Rows({Note(60, 1), Note(255, 0)}, Instrumented(0)), 12, [](const auto& t) {
             EXPECT_EQ(t[5].channel.noteFade, 65536);
             EXPECT_EQ(t[6].channel.keyOff, 1);
             EXPECT_EQ(t[6].channel.fading, 1);
             EXPECT_EQ(t[11].channel.noteFade, 65536 - 6 * 128 * 64);
         }},
        {"~~~ fades the note, the envelope held on", Rows({Note(60, 1), Note(253, 0)}, Instrumented(0x05)), 8,
         [](const auto& t) {
             EXPECT_EQ(t[6].channel.keyOff, 0);
             EXPECT_EQ(t[7].channel.noteFade, 65536 - 2 * 128 * 64);
         }},
        {"S77 turns the volume envelope off", Rows({With(Note(60, 1), 'S', 0x77)}, Instrumented()), 6,
         [](const auto& t) { EXPECT_EQ(t[5].channel.envVolume, 64); }},
        {"the levels multiply into the voice's fade level",
         Rows({With(Note(60, 1), 'M', 0x20), Effect('V', 0x40)}), 7, [](const auto& t) {
             // Channel 32/64, song 128/128 then 64/128, sample 64/64.
             EXPECT_EQ(t[0].channel.fadeVolume, 65536 / 2);
             EXPECT_EQ(t[6].channel.fadeVolume, 65536 / 4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Tick> trace = Trace(c.module, nullptr, c.ticks);
        ASSERT_EQ(trace.size(), static_cast<size_t>(c.ticks));
        c.check(trace);
    }
}

// What a note, an instrument number and a sample number do beside a tone portamento, and
// where the keyboard names no sample or a slot the song lacks.
TEST(PlaybackRulesIt, NotesAndNumbersBesideTonePortamento) {
    Song linear{};
    linear.flags = SongFlagLinearFrequencies;
    itw::Module sampleMode = OneSampleIt();
    sampleMode.samples.push_back(sampleMode.samples[0]);
    sampleMode.samples[1].volume = 32;
    struct Case {
        const char* name;
        itw::Module module;
        int32_t ticks;
        bool mix;
        std::function<void(const std::vector<Tick>&)> check;
    };
    const std::vector<Case> cases = {
        {"a key that names no sample: IT passes over the whole cell, remembering note and instrument",
         Rows({Note(60, 1), With(Note(61, 2), 'M', 0x20), Note(itw::NoNote, 0, 20)}, Keyboards({{}, {{61, 0}}})), 13,
         false, [&](const auto& t) {
             EXPECT_EQ(t[6].channel.cellIgnored, 1);
             EXPECT_EQ(t[6].channel.channelVolume, 64);
             EXPECT_EQ(t[6].channel.period, ItNotePeriod(linear, 60, 8363));
             EXPECT_EQ(t[6].channel.keyNote, 61);
             EXPECT_EQ(t[6].channel.instrument, 1);
             EXPECT_EQ(t[12].channel.cellIgnored, 0);
             EXPECT_EQ(t[12].channel.volume, 20);
         }},
        {"a key on a slot the song lacks plays silence, beside a portamento too",
         Rows({Note(60, 1), Note(62, 1), Note(60, 1), With(Note(62, 1), 'G', 0x10)}, Keyboards({{{62, 9}}})), 19, false,
         [](const auto& t) {
             EXPECT_EQ(t[6].channel.sample, &EmptySample);
             EXPECT_NE(t[12].channel.sample, &EmptySample);
             EXPECT_EQ(t[18].channel.sample, &EmptySample);
         }},
        {"an instrument number alone swaps the sounding sample and starts the envelopes again",
         Rows({Note(60, 1), Note(itw::NoNote, 2)}, [] {
             itw::Module module = Keyboards({{}, {{60, 2}}});
             for (itw::Instrument& instrument : module.instruments) {
                 instrument.volume.flags = 0x01;
                 instrument.volume.nodes = {{64, 0}, {0, 8}};
             }
             return module;
         }()),
         7, false, [](const auto& t) {
             EXPECT_LT(t[5].channel.envVolume, 64);
             EXPECT_EQ(t[6].channel.envVolume, 64);
             EXPECT_EQ(t[6].channel.volume, 32);
             EXPECT_EQ(t[6].channel.c2spd, 2u * 8363);
             EXPECT_EQ(t[6].channel.period, t[5].channel.period);  // the pitch it has
         }},
        {"an instrument number the song lacks leaves the sounding note its instrument and envelopes",
         Rows({Note(60, 1), Note(itw::NoNote, 9), Note(62, 0)}, [] {
             itw::Module module = Keyboards({{}});
             module.instruments[0].volume.flags = 0x01;
             module.instruments[0].volume.nodes = {{64, 0}, {0, 8}};
             return module;
         }()),
         13, false, [&](const auto& t) {
             EXPECT_EQ(t[6].channel.instrument, 0);
             EXPECT_EQ(t[6].channel.envVolume, 64 - 6 * 8);
             EXPECT_EQ(t[12].channel.period, ItNotePeriod(linear, 62, 8363));
         }},
        {"sample mode: a number the song lacks stops the note, another swaps the sample",
         Rows({Note(60, 1), Note(itw::NoNote, 2), Note(itw::NoNote, 9)}, sampleMode), 13, false, [](const auto& t) {
             EXPECT_EQ(t[6].channel.volume, 32);
             EXPECT_NE(t[6].channel.sample, &EmptySample);
             EXPECT_EQ(t[12].channel.sample, &EmptySample);
         }},
        {"a portamento's note is the key a later instrument number alone looks up; the same number keeps the sample",
         Rows({Note(60, 1), With(Note(61, 0), 'G', 0x01), Note(itw::NoNote, 1)}, Keyboards({{{61, 2}}})), 13, false,
         [&](const auto& t) {
             // No number beside the portamento: the sample and its rate stay.
             EXPECT_EQ(t[6].channel.c2spd, 8363u);
             EXPECT_EQ(t[6].channel.portaTarget, ItNotePeriod(linear, 61, 8363));
             EXPECT_EQ(t[12].channel.volume, 32);
             EXPECT_EQ(t[12].channel.c2spd, 8363u);
         }},
        {"a portamento to a note whose sample has played out starts that note",
         Rows({Note(60, 1), Note(itw::NoNote, 0), With(Note(72, 0), 'G', 0x01)}, Keyboards({{}}, 64)), 13, true,
         [&](const auto& t) {
             EXPECT_EQ(t[12].channel.period, ItNotePeriod(linear, 72, 8363));
             EXPECT_EQ(t[12].channel.portaTarget, 0);
         }},
        {"O beside a portamento's note moves the sounding sample there at once",
         Rows({Note(60, 1), With(Note(48, 0, 193 + 4), 'O', 0x02)}), 7, false, [&](const auto& t) {
             EXPECT_EQ(t[6].position, 0x200u);
             EXPECT_EQ(t[6].channel.period, ItNotePeriod(linear, 60, 8363));
             EXPECT_EQ(t[6].channel.portaTarget, ItNotePeriod(linear, 48, 8363));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Tick> trace = Trace(c.module, nullptr, c.ticks, c.mix);
        ASSERT_EQ(trace.size(), static_cast<size_t>(c.ticks));
        c.check(trace);
    }
}

TEST(PlaybackRulesIt, DisabledChannelsPlayNoSound) {
    itw::Module module = Rows({Note(60, 1)});
    module.channelPans = {32 | 128};
    const std::vector<Tick> trace = Trace(module, nullptr, 3);
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[2].channel.fadeVolume, 0);
}

}  // namespace
