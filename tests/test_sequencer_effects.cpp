// Row and tick effects as a channel sees them, tick by tick: the channel's fields
// and update requests after each tick, on small modules.
#include <gtest/gtest.h>

#include <vector>

#include "mixer.h"
#include "output.h"
#include "sequencer.h"
#include "render.h"
#include "sequencer_fixtures.h"
#include "test_player.h"

namespace {

using seqfx::Instrument;
using seqfx::LoadAndStart;
using seqfx::Module;
using xmw::At;
using xmw::Cell;
using xmw::EmptyPattern;
using xmw::PatternData;

constexpr uint8_t C4 = 49;  // realNote 48: linear period 4608, Amiga period 1712

// Runs `ticks` ticks and keeps channel c as each tick left it.
std::vector<Channel> Trace(int32_t ticks, int32_t c = 0) {
    std::vector<Channel> states;
    for (int32_t i = 0; i < ticks; ++i) {
        TickUpdate(TestPlayer());
        states.push_back(TestPlayer().channels[c]);
    }
    return states;
}

template <typename F>
auto Field(const std::vector<Channel>& states, F field) {
    std::vector<decltype(field(states[0]))> values;
    for (const Channel& s : states) values.push_back(field(s));
    return values;
}

std::vector<int32_t> Periods(const std::vector<Channel>& s) {
    return Field(s, [](const Channel& c) { return c.period; });
}
std::vector<int32_t> PeriodDeltas(const std::vector<Channel>& s) {
    return Field(s, [](const Channel& c) { return c.periodDelta; });
}
std::vector<int32_t> Volumes(const std::vector<Channel>& s) {
    return Field(s, [](const Channel& c) { return c.volume; });
}
std::vector<int32_t> VolumeDeltas(const std::vector<Channel>& s) {
    return Field(s, [](const Channel& c) { return c.volumeDelta; });
}
std::vector<bool> Triggers(const std::vector<Channel>& s) {
    return Field(s, [](const Channel& c) { return (c.flags & FlagTrigger) != 0; });
}

// One channel, one pattern: row 0 strikes C4 with instrument 1, then the given rows.
seqfx::SongPtr Play(std::vector<Cell> rows, bool linear = true, xmw::InstrumentData instrument = Instrument()) {
    PatternData pattern = EmptyPattern(static_cast<uint16_t>(rows.size() + 1), 1);
    At(pattern, 1, 0, 0) = Cell{C4, 1, 0, 0, 0};
    for (size_t i = 0; i < rows.size(); ++i) At(pattern, 1, static_cast<int>(i + 1), 0) = rows[i];
    xmw::ModuleData module = Module(1, {pattern}, {0});
    module.linearFrequencies = linear;
    module.instruments = {instrument};
    return LoadAndStart(module);
}

TEST(Arpeggio, AddsSemitonesByTickOnBothFrequencyTables) {
    struct Case {
        bool linear;
        std::vector<int32_t> deltas;
    };
    const Case cases[] = {
        {true, {0, 192, 448, 0, 192, 448}},     // 64 per semitone
        {false, {0, -272, -569, 0, -272, -569}},  // Amiga periods of notes 51 and 55 against 48
    };
    for (const Case& c : cases) {
        auto song = Play({Cell{0, 0, 0, 0, 0x37}}, c.linear);
        ASSERT_TRUE(song);
        Trace(6);
        auto states = Trace(6);
        EXPECT_EQ(PeriodDeltas(states), c.deltas) << (c.linear ? "linear" : "Amiga");
        EXPECT_EQ(Periods(states), std::vector<int32_t>(6, c.linear ? 4608 : 1712));
    }
}

TEST(Arpeggio, ParameterZeroDoesNothing) {
    auto song = Play({Cell{0, 0, 0, 0, 0}});
    ASSERT_TRUE(song);
    Trace(6);
    EXPECT_EQ(PeriodDeltas(Trace(6)), std::vector<int32_t>(6, 0));
}

// On the Amiga table the offset is figured with the finetune of the sample looked
// up this tick: after an instrument number beyond the song that is the empty
// sample (finetune 0), whatever the channel played before.
TEST(Arpeggio, AmigaUsesTheLookedUpSamplesFinetune) {
    auto song = Play({Cell{0, 2, 0, 0, 0x0C}}, false, Instrument(48, 127));
    ASSERT_TRUE(song);
    EXPECT_EQ(Trace(6)[0].period, 1617);  // the note with finetune 127
    auto states = Trace(3);
    EXPECT_EQ(PeriodDeltas(states), (std::vector<int32_t>{0, 0, -856}));  // not -808 (finetune 127)
}

TEST(Portamento, UpStopsAtPeriod56AndDownHasNoLimit) {
    struct Case {
        uint8_t effect;
        std::vector<int32_t> periods;
    };
    // Note 96 (realNote 95): linear period 7680 - 6080 = 1600; 4 × 0xFF per tick.
    const Case cases[] = {
        {1, {1600, 580, 56, 56, 56, 56}},
        {2, {1600, 2620, 3640, 4660, 5680, 6700}},
    };
    for (const Case& c : cases) {
        PatternData pattern = EmptyPattern(1, 1);
        At(pattern, 1, 0, 0) = Cell{96, 1, 0, c.effect, 0xFF};
        auto song = LoadAndStart(Module(1, {pattern}, {0}));
        ASSERT_TRUE(song);
        EXPECT_EQ(Periods(Trace(6)), c.periods) << "effect " << int{c.effect};
    }
}

// Fine and extra fine slides act once, on the row tick, with their own memories.
TEST(Portamento, FineSlidesActOnTheRowTickWithTheirMemories) {
    auto song = Play({Cell{0, 0, 0, 14, 0x12}, Cell{0, 0, 0, 14, 0x10}, Cell{0, 0, 0, 33, 0x23},
                      Cell{0, 0, 0, 33, 0x20}, Cell{0, 0, 0, 33, 0x15}});
    ASSERT_TRUE(song);
    Trace(6);
    std::vector<int32_t> rowPeriods;
    for (int row = 0; row < 5; ++row) {
        auto states = Trace(6);
        EXPECT_EQ(Periods(states), std::vector<int32_t>(6, states[0].period));
        rowPeriods.push_back(states[0].period);
    }
    EXPECT_EQ(rowPeriods, (std::vector<int32_t>{4600, 4592, 4595, 4598, 4593}));
}

// Slides without a musical limit stop far beyond where anything is audible, so
// that hours of sliding cannot overflow (the sanitizer build checks the sums).
TEST(Portamento, EndlessSlidesStayInRange) {
    struct Case {
        const char* name;
        Cell cell;
        int32_t Channel::*field;
        int32_t from, to;
    };
    const Case cases[] = {
        {"portamento down", Cell{0, 0, 0, 2, 0xFF}, &Channel::period, (1 << 24) - 10, 1 << 24},
        {"fine portamento up", Cell{0, 0, 0, 14, 0x1F}, &Channel::period, -(1 << 24) + 10, -(1 << 24)},
        {"volume-column pan right", Cell{0, 0, 0xEF, 0, 0}, &Channel::pan, (1 << 24) - 10, 1 << 24},
        {"volume-column pan left", Cell{0, 0, 0xDF, 0, 0}, &Channel::pan, -(1 << 24) + 10, -(1 << 24)},
        {"panning slide from far right", Cell{0, 0, 0, 25, 0x10}, &Channel::pan, INT32_MAX, 255},
        {"panning slide from far left", Cell{0, 0, 0, 25, 0x01}, &Channel::pan, INT32_MIN, 0},
    };
    for (const Case& c : cases) {
        PatternData pattern = EmptyPattern(1, 1);
        At(pattern, 1, 0, 0) = c.cell;
        auto song = LoadAndStart(Module(1, {pattern}, {0}));
        ASSERT_TRUE(song);
        TestPlayer().channels[0].*c.field = c.from;
        auto states = Trace(6);
        EXPECT_EQ(states[5].*c.field, c.to) << c.name;
    }
}

TEST(TonePortamento, HoldsTheNoteAndSlidesToIt) {
    struct Case {
        const char* name;
        Cell cell;
    };
    // C5 (period 3840) under portamento from C4 (4608): 8 × 4 per tick for effect
    // 3, 128 × 4 for the volume column, which reaches the target on tick 2.
    const Case cases[] = {
        {"effect 3", Cell{61, 0, 0, 3, 0x08}},
        {"effect 3 with an instrument", Cell{61, 1, 0, 3, 0x08}},
        {"volume column", Cell{61, 0, 0xF8, 0, 0}},  // 0xF8: speed 8 × 16
    };
    for (const Case& c : cases) {
        auto song = Play({c.cell});
        ASSERT_TRUE(song);
        Trace(6);
        auto states = Trace(4);
        std::vector<int32_t> expected = c.cell.effect == 3 ? std::vector<int32_t>{4608, 4576, 4544, 4512}
                                                           : std::vector<int32_t>{4608, 4096, 3840, 3840};
        EXPECT_EQ(Periods(states), expected) << c.name;
        EXPECT_EQ(states[0].notePeriod, 3840) << c.name;
        EXPECT_EQ(states[0].note, 48) << c.name;
        EXPECT_EQ(Triggers(states), std::vector<bool>(4, false)) << c.name;
    }
}

TEST(Volume, SetVolumeAbove64IsClampedByALaterSlide) {
    auto song = Play({Cell{0, 0, 0, 12, 80}, Cell{0, 0, 0, 10, 0x10}});
    ASSERT_TRUE(song);
    Trace(6);
    EXPECT_EQ(Volumes(Trace(6)), std::vector<int32_t>(6, 80));
    EXPECT_EQ(Volumes(Trace(3)), (std::vector<int32_t>{80, 64, 64}));
}

// Effect A with both nibbles slides up only; effects 5 and 6 share its memory.
TEST(Volume, SlidesUpWhenBothNibblesAreSetAndShareTheMemory) {
    auto song = Play({Cell{0, 0, 0, 10, 0x53}, Cell{0, 0, 0, 10, 0x02}, Cell{0, 0, 0, 6, 0x00}});
    ASSERT_TRUE(song);
    Trace(6);
    EXPECT_EQ(Volumes(Trace(3)), (std::vector<int32_t>{48, 53, 58}));
    Trace(3);
    EXPECT_EQ(Volumes(Trace(3)), (std::vector<int32_t>{64, 62, 60}));
    Trace(3);
    EXPECT_EQ(Volumes(Trace(3)), (std::vector<int32_t>{54, 52, 50}));
}

TEST(Volume, NoteCutSilencesOnItsTickOnly) {
    struct Case {
        uint8_t param;
        std::vector<int32_t> volumes;
    };
    for (Case c : {Case{0xC3, {48, 48, 48, 0, 0, 0}}, Case{0xC0, std::vector<int32_t>(6, 48)},
                   Case{0xC6, std::vector<int32_t>(6, 48)}}) {
        auto song = Play({Cell{0, 0, 0, 14, c.param}});
        ASSERT_TRUE(song);
        Trace(6);
        EXPECT_EQ(Volumes(Trace(6)), c.volumes) << std::hex << int{c.param};
    }
}

// The level tremolo reached on its last tick stays when a row without it follows.
TEST(Volume, TremoloHandsItsLastOffsetOverToTheVolume) {
    auto song = Play({Cell{0, 0, 0, 7, 0x48}, Cell{}});
    ASSERT_TRUE(song);
    Trace(6);
    auto tremolo = Trace(6);
    EXPECT_EQ(tremolo[0].volumeDelta, 0);
    int32_t last = tremolo[5].volumeDelta;
    EXPECT_NE(last, 0);
    EXPECT_EQ(Volumes(Trace(1)), std::vector<int32_t>{48 + last});
}

TEST(NoteDelay, StartsTheNoteOnItsTickWithTheSamplesVolume) {
    // The first row sets volume 16 through the volume column; the delayed note has
    // no instrument number and still comes with the sample's volume 48.
    PatternData pattern = EmptyPattern(2, 1);
    At(pattern, 1, 0, 0) = Cell{C4, 1, 0x20, 0, 0};
    At(pattern, 1, 1, 0) = Cell{61, 0, 0, 14, 0xD2};
    auto song = LoadAndStart(Module(1, {pattern}, {0}));
    ASSERT_TRUE(song);
    Trace(6);
    auto states = Trace(6);
    EXPECT_EQ(Volumes(states), (std::vector<int32_t>{16, 16, 48, 48, 48, 48}));
    EXPECT_EQ(Periods(states), (std::vector<int32_t>{4608, 4608, 3840, 3840, 3840, 3840}));
    EXPECT_EQ(Triggers(states), (std::vector<bool>{false, false, true, false, false, false}));
    for (size_t t = 0; t < states.size(); ++t)
        if (t != 2) {
            EXPECT_EQ(states[t].flags & (FlagVolume | FlagPan | FlagTrigger), 0) << "tick " << t;
        }
}

TEST(NoteDelay, ZeroOrBeyondTheRowNeverStartsTheNote) {
    for (uint8_t param : {0xD0, 0xD6, 0xDF}) {
        auto song = Play({Cell{61, 1, 0, 14, param}});
        ASSERT_TRUE(song);
        Trace(6);
        auto states = Trace(6);
        EXPECT_EQ(Triggers(states), std::vector<bool>(6, false)) << std::hex << int{param};
        EXPECT_EQ(Periods(states), std::vector<int32_t>(6, 4608)) << std::hex << int{param};
    }
}

TEST(Retrigger, RestartsOnMultiplesOfItsIntervalAlsoDuringAPatternDelay) {
    struct Case {
        const char* name;
        Cell channel0, channel1;
        std::vector<int32_t> ticks;  // ticks of the row that trigger
    };
    const Case cases[] = {
        {"E93", Cell{C4, 1, 0, 14, 0x93}, Cell{}, {0, 3}},
        {"E94 with a delay of one row", Cell{C4, 1, 0, 14, 0x94}, Cell{0, 0, 0, 14, 0xE1}, {0, 4, 8}},
        {"E90", Cell{C4, 1, 0, 14, 0x90}, Cell{}, {0}},
        {"R03", Cell{C4, 1, 0, 27, 0x03}, Cell{}, {0, 3}},
        {"R80 interval 0", Cell{C4, 1, 0, 27, 0x80}, Cell{}, {0}},
    };
    for (const Case& c : cases) {
        PatternData pattern = EmptyPattern(2, 2);
        At(pattern, 2, 0, 0) = c.channel0;
        At(pattern, 2, 0, 1) = c.channel1;
        auto song = LoadAndStart(Module(2, {pattern}, {0}));
        ASSERT_TRUE(song);
        int32_t rowTicks = c.channel1.effect ? 12 : 6;
        auto triggers = Triggers(Trace(rowTicks));
        std::vector<bool> expected(rowTicks, false);
        for (int32_t t : c.ticks) expected[t] = true;
        EXPECT_EQ(triggers, expected) << c.name;
    }
}

// Volume code 8 leaves the volume but still limits it; code 0 does not touch it.
TEST(Retrigger, VolumeCodesChangeAndLimitTheVolume) {
    struct Case {
        uint8_t param;
        int32_t volume;  // after tick 1, from volume 80 (effect C on the row before)
    };
    for (Case c : {Case{0x81, 64}, Case{0x01, 80}, Case{0x11, 64}, Case{0x51, 64}, Case{0x61, 53},
                   Case{0x71, 40}, Case{0xE1, 64}, Case{0xF1, 64}}) {
        auto song = Play({Cell{0, 0, 0, 12, 80}, Cell{0, 0, 0, 27, c.param}});
        ASSERT_TRUE(song);
        Trace(12);
        EXPECT_EQ(Trace(2)[1].volume, c.volume) << std::hex << int{c.param};
    }
}

TEST(Tremor, ParameterZeroOnTheRowTickGoesOnWithTheLastSetting) {
    auto song = Play({Cell{0, 0, 0, 29, 0x12}, Cell{0, 0, 0, 29, 0x00}});
    ASSERT_TRUE(song);
    Trace(6);
    // On 2 ticks, off 3, counted on from one row into the next.
    auto states = Trace(12);
    EXPECT_EQ(VolumeDeltas(states), (std::vector<int32_t>{0, 0, -48, -48, -48, 0, 0, -48, -48, -48, 0, 0}));
}

TEST(KeyOff, CutsWithoutAVolumeEnvelopeAndReleasesOneWith) {
    xmw::InstrumentData plain = Instrument(64);
    xmw::InstrumentData enveloped = Instrument(64);
    enveloped.volumeEnvelope.points = {{0, 64}, {4, 32}, {8, 32}};
    enveloped.volumeEnvelope.sustain = 1;
    enveloped.volumeEnvelope.flags = 1 | 2;
    enveloped.fadeout = 0x400;  // 2048 per tick after the loader doubles it
    struct Case {
        const char* name;
        xmw::InstrumentData instrument;
        Cell release;
    };
    for (const Case& c : {Case{"key-off note", plain, Cell{97, 0, 0, 0, 0}},
                          Case{"effect K", plain, Cell{0, 0, 0, 20, 0x05}},
                          Case{"key-off note", enveloped, Cell{97, 0, 0, 0, 0}},
                          Case{"effect K", enveloped, Cell{0, 0, 0, 20, 0}}}) {
        bool hasEnvelope = c.instrument.volumeEnvelope.flags != 0;
        auto song = Play({c.release, Cell{}, Cell{}, Cell{}, Cell{}, Cell{}}, true, c.instrument);
        ASSERT_TRUE(song);
        auto held = Trace(6);
        EXPECT_EQ(held[5].envVolume, hasEnvelope ? 32 : 64) << c.name;
        auto released = Trace(32);
        EXPECT_EQ(released[0].keyOff, 1) << c.name;
        if (!hasEnvelope) {
            EXPECT_EQ(released[0].envVolume, 0) << c.name;
            continue;
        }
        EXPECT_EQ(released[0].envVolume, 32) << c.name;
        EXPECT_EQ(released[0].fadeVolume, 65536 - 2048) << c.name;
        EXPECT_EQ(released[30].fadeVolume, 2048) << c.name;
        EXPECT_EQ(released[31].fadeVolume, 0) << c.name;
    }
}

TEST(KeyOff, NoteWithEffectKStartsReleased) {
    auto song = Play({Cell{C4, 1, 0, 20, 0}});
    ASSERT_TRUE(song);
    Trace(6);
    auto states = Trace(1);
    EXPECT_TRUE(states[0].flags & FlagTrigger);
    EXPECT_EQ(states[0].keyOff, 1);
    EXPECT_EQ(states[0].envVolume, 0);
}

// Channel 1 sets the global volume to 32: channel 0, before it in the row, is
// recomputed at 64, channel 2 after it already at 32.
TEST(GlobalVolume, ReachesLaterChannelsInTheSameRow) {
    PatternData pattern = EmptyPattern(1, 3);
    At(pattern, 3, 0, 0) = Cell{C4, 1, 0, 0, 0};
    At(pattern, 3, 0, 1) = Cell{C4, 1, 0, 16, 0x20};
    At(pattern, 3, 0, 2) = Cell{C4, 1, 0, 0, 0};
    xmw::ModuleData module = Module(3, {pattern}, {0});
    module.instruments = {Instrument(64)};
    auto song = LoadAndStart(module);
    ASSERT_TRUE(song);
    TickUpdate(TestPlayer());
    EXPECT_EQ(TestPlayer().globalVolume, 32);
    EXPECT_EQ(TestPlayer().channels[0].voice->volume, 128);
    EXPECT_EQ(TestPlayer().channels[1].voice->volume, 64);
    EXPECT_EQ(TestPlayer().channels[2].voice->volume, 64);
}

TEST(GlobalVolume, EffectGClampsTo64AndHSlidesOnEveryTick) {
    PatternData pattern = EmptyPattern(2, 2);
    At(pattern, 2, 0, 0) = Cell{0, 0, 0, 16, 0x50};
    At(pattern, 2, 1, 0) = Cell{0, 0, 0, 17, 0x03};
    At(pattern, 2, 1, 1) = Cell{0, 0, 0, 17, 0x00};  // shares the song's one memory
    auto song = LoadAndStart(Module(2, {pattern}, {0}));
    ASSERT_TRUE(song);
    Trace(6);
    EXPECT_EQ(TestPlayer().globalVolume, 64);
    std::vector<int32_t> levels;
    for (int t = 0; t < 6; ++t) {
        TickUpdate(TestPlayer());
        levels.push_back(TestPlayer().globalVolume);
    }
    EXPECT_EQ(levels, (std::vector<int32_t>{64, 58, 52, 46, 40, 34}));
}

// E58 changes the sample itself: the note of the same row keeps the old period,
// later notes and later playbacks of the song use the new finetune.
// The finetune belongs to the play, not to the song: a replay, or a second player of
// the same song, starts from the sample's own.
TEST(SetFinetune, HoldsForLaterNotesOfThisPlayOnly) {
    PatternData pattern = EmptyPattern(2, 1);
    At(pattern, 1, 0, 0) = Cell{C4, 1, 0, 14, 0x58};
    At(pattern, 1, 1, 0) = Cell{C4, 1, 0, 0, 0};
    auto song = LoadAndStart(Module(1, {pattern}, {0}));
    ASSERT_TRUE(song);
    EXPECT_EQ(Trace(6)[0].period, 4608);
    EXPECT_EQ(Trace(1)[0].period, 4604);  // 7680 - 64 × 48 - 8 / 2
    EXPECT_EQ(song->instruments[0].samples[0]->finetune, 0);

    Player other;
    StartRender(other, *song);
    for (int tick = 0; tick < 7; ++tick) TickUpdate(other);
    EXPECT_EQ(other.channels[0].period, 4604);
    StartRender(other, *song);
    TickUpdate(other);
    EXPECT_EQ(other.channels[0].period, 4608);
    EndRender(other);

    StartRender(FreshTestPlayer(), *song);
    EXPECT_EQ(Trace(1)[0].period, 4608);
}

// A note 97..254 in a cell is no note: nothing starts and the note index stays.
// The loader already reads them so; the cells are written in place here to show
// that the sequencer does not rely on it.
TEST(Notes, CellNotesAbove96OtherThanKeyOffAreIgnored) {
    for (uint8_t note : {97, 98, 120, 200, 254}) {
        PatternData pattern = EmptyPattern(2, 1);
        At(pattern, 1, 0, 0) = Cell{C4, 1, 0, 0, 0};
        At(pattern, 1, 1, 0) = Cell{C4, 1, 0, 0, 0};
        auto song = LoadAndStart(Module(1, {pattern}, {0}));
        ASSERT_TRUE(song);
        song->patterns[0].notes[1].note = note;
        Trace(6);
        auto states = Trace(1);
        EXPECT_FALSE(states[0].flags & FlagTrigger) << int{note};
        EXPECT_EQ(states[0].note, 48) << int{note};
        EXPECT_EQ(states[0].period, 4608) << int{note};
        EXPECT_EQ(states[0].keyOff, 0) << int{note};
    }
}

// The offset waits in the voice for its next start; from the sample's end on the
// note does not start and the voice goes back to frame 0 instead.
TEST(SampleOffset, WaitsInTheVoiceOrRewindsBeyondTheSampleEnd) {
    xmw::InstrumentData instrument = Instrument();
    instrument.samples[0].frames.assign(1024, 100);
    instrument.samples[0].loopLength = 1024;
    PatternData pattern = EmptyPattern(4, 1);
    At(pattern, 1, 0, 0) = Cell{0, 0, 0, 9, 0x02};   // no note: the offset waits
    At(pattern, 1, 1, 0) = Cell{C4, 1, 0, 0, 0};      // starts at frame 512
    At(pattern, 1, 2, 0) = Cell{C4, 1, 0, 9, 0x00};   // memory: 512 again
    At(pattern, 1, 3, 0) = Cell{C4, 1, 0, 9, 0x04};   // 1024: beyond the end
    xmw::ModuleData module = Module(1, {pattern}, {0});
    module.instruments = {instrument};
    auto song = LoadAndStart(module);
    ASSERT_TRUE(song);
    struct Expect {
        uint32_t startOffset, position;
        bool trigger, rewind;
    };
    const Expect rows[] = {{512, 0, false, false}, {0, 512, true, false}, {0, 512, true, false}, {0, 0, false, true}};
    for (int row = 0; row < 4; ++row) {
        Channel state = Trace(6)[0];
        const Expect& e = rows[row];
        EXPECT_EQ(bool(state.flags & FlagTrigger), e.trigger) << "row " << row;
        EXPECT_EQ(bool(state.flags & FlagRewind), e.rewind) << "row " << row;
        if (row == 0) {
            EXPECT_EQ(state.voice->startOffset, e.startOffset);
        } else {
            // Six ticks of no mixing: the voice stands where the row tick put it.
            EXPECT_EQ(state.voice->posInt, e.position) << "row " << row;
        }
    }
}

}  // namespace
