// The channel table and the instrument and sample lookup both tick routines use.
#include <gtest/gtest.h>

#include <cstring>

#include "mixer.h"
#include "output.h"
#include "sequencer.h"
#include "sequencer_fixtures.h"
#include "test_player.h"

namespace {

using seqfx::Instrument;
using seqfx::LoadAndStart;
using seqfx::Module;
using xmw::At;
using xmw::Cell;
using xmw::EmptyPattern;

// Two instruments: the first with one sample, the second with two samples, its
// note map sending note 0 to sample 1, note 1 to sample 5 (an empty slot) and
// note 2 to entry 16 (no sample at all).
xmw::ModuleData TwoInstruments() {
    xmw::InstrumentData second = Instrument(20);
    second.samples.push_back(second.samples[0]);
    second.samples[1].volume = 30;
    second.noteSampleMap[0] = 1;
    second.noteSampleMap[1] = 5;
    second.noteSampleMap[2] = 16;
    xmw::ModuleData module = Module(2, {EmptyPattern(4, 2)}, {0});
    module.instruments.push_back(second);
    return module;
}

TEST(ChannelTable, PlaybackBindsEachChannelToItsVoice) {
    auto song = LoadAndStart(TwoInstruments());
    ASSERT_TRUE(song);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(TestPlayer().channels[c].voice, &TestPlayer().mixer.voices[c]);
        EXPECT_EQ(TestPlayer().channels[c].sample, nullptr);
        EXPECT_EQ(TestPlayer().channels[c].instrument, 0);
        EXPECT_EQ(TestPlayer().channels[c].volume, 0);
    }
}

TEST(Lookup, SelectsByInstrumentIndexAndNoteMap) {
    auto song = LoadAndStart(TwoInstruments());
    ASSERT_TRUE(song);
    ::Instrument* instruments = song->instruments;
    struct Case {
        uint8_t instrument, note;
        const ::Instrument* expectedInstrument;
        const Sample* expectedSample;
        bool valid;
    };
    const Case cases[] = {
        {0, 0, &instruments[0], instruments[0].samples[0], true},  // a fresh channel: instrument 0
        {1, 0, &instruments[1], instruments[1].samples[1], true},
        {1, 1, &instruments[1], &EmptySample, true},  // slot beyond the instrument's samples
        {1, 2, &instruments[1], &EmptySample, true},  // map entry 16
        {2, 0, &EmptyInstrument, &EmptySample, false},  // index equal to instrumentCount
        {255, 95, &EmptyInstrument, &EmptySample, false},
    };
    for (const Case& c : cases) {
        Channel channel{};
        channel.instrument = c.instrument;
        channel.note = c.note;
        InstrumentSample found = LookUpInstrumentSample(*song, channel);
        EXPECT_EQ(found.instrument, c.expectedInstrument) << int{c.instrument} << "/" << int{c.note};
        EXPECT_EQ(found.sample, c.expectedSample) << int{c.instrument} << "/" << int{c.note};
        EXPECT_EQ(found.instrumentValid, c.valid) << int{c.instrument} << "/" << int{c.note};
    }
}

TEST(Lookup, GivesTheEmptySampleWithoutData) {
    auto song = LoadAndStart(TwoInstruments());
    ASSERT_TRUE(song);
    Channel channel{};
    channel.instrument = 7;
    EXPECT_EQ(LookUpInstrumentSample(*song, channel).sample, &EmptySample);
    EXPECT_EQ(EmptySample.data, nullptr);
}

// A note on a channel that never had an instrument number plays instrument 1's
// sample, but silently: volume and envelope are still 0 from the start.
TEST(Lookup, NoteWithoutAnyInstrumentStartsSilent) {
    xmw::ModuleData module = TwoInstruments();
    At(module.patterns[0], 2, 0, 0) = Cell{49, 0, 0, 0, 0};
    auto song = LoadAndStart(module);
    ASSERT_TRUE(song);
    TickUpdate(TestPlayer());
    EXPECT_TRUE(TestPlayer().channels[0].flags & FlagTrigger);
    EXPECT_EQ(TestPlayer().channels[0].voice->sample, song->instruments[0].samples[0]);
    EXPECT_EQ(TestPlayer().channels[0].voice->volume, 0);
}

// An instrument number beyond the song selects the empty instrument: the channel's
// sample field keeps what it had, the voice starts the empty sample.
TEST(Lookup, InstrumentBeyondTheSongStartsTheEmptySample) {
    xmw::ModuleData module = TwoInstruments();
    At(module.patterns[0], 2, 0, 0) = Cell{49, 1, 0, 0, 0};
    At(module.patterns[0], 2, 1, 0) = Cell{49, 3, 0, 0, 0};
    auto song = LoadAndStart(module);
    ASSERT_TRUE(song);
    seqfx::RunTicks(TestPlayer(), 7);
    EXPECT_EQ(TestPlayer().channels[0].instrument, 2);
    EXPECT_EQ(TestPlayer().channels[0].sample, song->instruments[0].samples[0]);
    EXPECT_EQ(TestPlayer().channels[0].voice->sample, &EmptySample);
    EXPECT_EQ(TestPlayer().channels[0].volume, 0);
}

TEST(ChannelTable, ChannelsBeyondTheSongAreNeverTouched) {
    xmw::ModuleData module = TwoInstruments();
    for (int row = 0; row < 4; ++row) At(module.patterns[0], 2, row, 1) = Cell{49, 2, 0x40, 14, 0x93};
    Channel sentinel;
    std::memset(&sentinel, 0xA5, sizeof(sentinel));
    auto song = seqfx::Load(module);
    ASSERT_TRUE(song);
    Player& player = FreshTestPlayer();
    for (int c = 2; c < MaxChannels; ++c) player.channels[c] = sentinel;
    StartRender(player, *song);
    seqfx::RunTicks(TestPlayer(), 30);
    for (int c = 2; c < MaxChannels; ++c) EXPECT_EQ(std::memcmp(&TestPlayer().channels[c], &sentinel, sizeof(Channel)), 0) << c;
    EXPECT_EQ(TestPlayer().mixer.voices[2].sample, nullptr);
}

}  // namespace
