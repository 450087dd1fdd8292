// Impulse Tracker's past notes: what a new note does to the sounding one (new note
// actions and S73..S76), the duplicate check, S70..S72, their end and the bounded pool,
// on modules our IT writer makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "it_fixtures.h"
#include "it_play.h"
#include "itwriter.h"
#include "loader_fixtures.h"
#include "mixer.h"
#include "past_notes.h"
#include "render.h"
#include "sequencer.h"
#include "test_player.h"

namespace {

using itw::Cell;
using itw::Note;

Cell With(Cell cell, char letter, uint8_t param) {
    cell.effect = static_cast<uint8_t>(letter - 'A' + 1);
    cell.param = param;
    return cell;
}

// Instrument mode, the looped square on one instrument with the given new note action and
// duplicate check, and `rows` as channel 0's cells (speed 2).
itw::Module NoteRows(uint8_t action, const std::vector<Cell>& rows, uint8_t checkType = 0, uint8_t checkAction = 0,
                     uint16_t fadeout = 256) {
    itw::Module module = OneSampleIt();
    module.flags = 0x0D;
    module.speed = 2;
    itw::Instrument instrument;
    instrument.newNoteAction = action;
    instrument.duplicateCheckType = checkType;
    instrument.duplicateCheckAction = checkAction;
    instrument.fadeout = fadeout;
    module.instruments = {instrument};
    itw::Pattern& pattern = module.patterns[module.orders[0]];
    pattern.Resize(static_cast<int>(rows.size()) + 8);
    for (size_t r = 0; r < rows.size(); ++r) pattern.At(static_cast<int>(r), 0) = rows[r];
    return module;
}

// The test player's past notes in use.
std::vector<const PastNote*> ActivePastNotes() {
    std::vector<const PastNote*> past;
    for (const PastNote& note : TestPlayer().pastNotes) {
        if (note.active) past.push_back(&note);
    }
    return past;
}

struct ActionCase {
    const char* name;
    uint8_t action;           // the instrument's
    std::vector<Cell> rows;   // channel 0, two ticks a row
    int32_t ticks;
    size_t pastNotes;         // sounding after `ticks`
    uint8_t keyOff, fading;   // of the first past note, when there is one
    uint8_t key = 60;         // its key
};

TEST(PastNotes, NewNoteActionDecidesWhatTheReplacedNoteDoes) {
    const std::vector<ActionCase> cases = {
        {"cut", 0, {Note(60, 1), Note(62, 1)}, 3, 0, 0, 0},
        {"continue", 1, {Note(60, 1), Note(62, 1)}, 3, 1, 0, 0},
        {"note off without envelope fades", 2, {Note(60, 1), Note(62, 1)}, 3, 1, 1, 1},
        {"note fade", 3, {Note(60, 1), Note(62, 1)}, 3, 1, 0, 1},
        {"S73 cuts for this note only", 1, {With(Note(60, 1), 'S', 0x73), Note(62, 1), Note(64, 1)}, 5, 1, 0, 0, 62},
        {"S74 continues", 0, {With(Note(60, 1), 'S', 0x74), Note(62, 1)}, 3, 1, 0, 0},
        {"S75 releases", 0, {With(Note(60, 1), 'S', 0x75), Note(62, 1)}, 3, 1, 1, 1},
        {"S76 fades", 0, {With(Note(60, 1), 'S', 0x76), Note(62, 1)}, 3, 1, 0, 1},
        {"a portamento keeps the note", 1, {Note(60, 1), With(Note(62, 1), 'G', 0x10)}, 3, 0, 0, 0},
        {"a note cut leaves nothing to push aside", 1, {Note(60, 1), Note(254, 0), Note(62, 1)}, 5, 0, 0, 0},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        ItPlay play(NoteRows(c.action, c.rows));
        ASSERT_TRUE(play.song);
        play.Ticks(c.ticks);
        const auto past = ActivePastNotes();
        ASSERT_EQ(past.size(), c.pastNotes);
        // The new note plays on the channel's own voice.
        EXPECT_NE(TestPlayer().channels[0].voice->sample, nullptr);
        if (past.empty()) continue;
        EXPECT_EQ(past[0]->owner, 0);
        EXPECT_EQ(past[0]->note.keyNote, c.key);
        EXPECT_EQ(past[0]->note.keyOff, c.keyOff);
        EXPECT_EQ(past[0]->note.fading, c.fading);
        EXPECT_GT(past[0]->note.voice->volume, 0);
        EXPECT_EQ(past[0]->note.voice - TestPlayer().mixer.voices, MixedVoiceCount + (past[0] - TestPlayer().pastNotes));
    }
}

TEST(PastNotes, PastNoteKeepsPlayingAndIsHeardWithItsChannel) {
    ItPlay play(NoteRows(1, {Note(60, 1), Note(62, 1)}));
    ASSERT_TRUE(play.song);
    play.Ticks(3);
    ASSERT_EQ(ActivePastNotes().size(), 1u);
    const Voice& voice = *ActivePastNotes()[0]->note.voice;
    const uint32_t before = voice.posInt;
    play.Ticks(1);
    EXPECT_NE(voice.posInt, before);

    // Channel 0 left out: the past voice runs on but adds nothing.
    Voice& channelVoice = *TestPlayer().channels[0].voice;
    channelVoice.sample = nullptr;
    TestPlayer().mixer.audibleChannels = ~1u;
    std::vector<float> mix(256, 0.0f);
    MixVoices(TestPlayer().mixer, mix.data(), 128);
    EXPECT_EQ(mix, std::vector<float>(256, 0.0f));
    TestPlayer().mixer.audibleChannels = AllChannelsAudible;
    MixVoices(TestPlayer().mixer, mix.data(), 128);
    EXPECT_NE(mix, std::vector<float>(256, 0.0f));
}

TEST(PastNotes, FadedPastNoteIsFreed) {
    // A fade-out of 256 (16384 of 65536 a tick) ends in four ticks, then the voice ramps down.
    ItPlay play(NoteRows(3, {Note(60, 1), Note(62, 1)}));
    ASSERT_TRUE(play.song);
    play.Ticks(3);
    ASSERT_EQ(ActivePastNotes().size(), 1u);
    play.Ticks(8);
    EXPECT_TRUE(ActivePastNotes().empty());
    EXPECT_EQ(TestPlayer().mixer.pastVoicesInUse, 0);
    EXPECT_EQ(TestPlayer().mixer.voices[MixedVoiceCount].sample, nullptr);
}

struct PastCommandCase {
    const char* name;
    uint8_t command;  // S7x
    size_t left;      // past notes after a few more ticks
    uint8_t keyOff, fading;
};

TEST(PastNotes, S70ToS72ActOnTheChannelsPastNotes) {
    const std::vector<PastCommandCase> cases = {
        {"S70 cuts", 0x70, 0, 0, 0},
        {"S71 releases", 0x71, 1, 1, 1},
        {"S72 fades", 0x72, 1, 0, 1},
    };
    for (const PastCommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // No fade-out: a released or fading note stays.
        ItPlay play(NoteRows(1, {Note(60, 1), Note(62, 1), With(Cell{}, 'S', c.command)}, 0, 0, 0));
        ASSERT_TRUE(play.song);
        play.Ticks(8);
        const auto past = ActivePastNotes();
        ASSERT_EQ(past.size(), c.left);
        if (past.empty()) continue;
        EXPECT_EQ(past[0]->note.keyOff, c.keyOff);
        EXPECT_EQ(past[0]->note.fading, c.fading);
    }
}

struct DuplicateCase {
    const char* name;
    uint8_t type, action;
    std::vector<uint8_t> pastKeys;  // the past notes left, by key, oldest first
    uint8_t fadingKey;              // a past note of this key fades; 0 none
};

TEST(PastNotes, DuplicateCheckReachesTheMatchingPastNotes) {
    // C-5, D-5, C-5 with the notes continuing: the third note's check meets both past notes.
    const std::vector<DuplicateCase> cases = {
        {"off", 0, 0, {60, 62}, 0},
        {"same key cut", 1, 0, {62}, 0},
        {"same sample cut", 2, 0, {}, 0},
        {"same instrument cut", 3, 0, {}, 0},
        {"same key fades", 1, 2, {60, 62}, 60},
    };
    for (const DuplicateCase& c : cases) {
        SCOPED_TRACE(c.name);
        ItPlay play(NoteRows(1, {Note(60, 1), Note(62, 1), Note(60, 1)}, c.type, c.action, 0));
        ASSERT_TRUE(play.song);
        play.Ticks(7);
        std::vector<uint8_t> keys;
        for (const PastNote* past : ActivePastNotes()) {
            keys.push_back(past->note.keyNote);
            EXPECT_EQ(past->note.fading, past->note.keyNote == c.fadingKey ? 1 : 0);
        }
        EXPECT_EQ(keys, c.pastKeys);
    }
}

TEST(PastNotes, FullPoolGivesUpItsQuietestNoteInsteadOfGrowing) {
    // A note on every tick, each played on: far more notes than places; one is quiet.
    std::vector<Cell> rows;
    for (int r = 0; r < PastVoiceCount + 20; ++r) rows.push_back(Note(60 + r % 12, 1, r == 3 ? 8 : 64));
    itw::Module module = NoteRows(1, rows);
    module.speed = 1;
    ItPlay play(module);
    ASSERT_TRUE(play.song);
    play.Ticks(PastVoiceCount + 1);
    EXPECT_EQ(ActivePastNotes().size(), static_cast<size_t>(PastVoiceCount));
    EXPECT_EQ(TestPlayer().mixer.pastVoicesInUse, PastVoiceCount);
    int32_t quiet = 0;
    for (const PastNote* past : ActivePastNotes()) quiet += past->note.volume == 8 ? 1 : 0;
    EXPECT_EQ(quiet, 1);
    play.Ticks(1);  // one more note: the quiet one goes first
    quiet = 0;
    for (const PastNote* past : ActivePastNotes()) quiet += past->note.volume == 8 ? 1 : 0;
    EXPECT_EQ(quiet, 0);
    EXPECT_EQ(ActivePastNotes().size(), static_cast<size_t>(PastVoiceCount));
    play.Ticks(15);
    EXPECT_EQ(ActivePastNotes().size(), static_cast<size_t>(PastVoiceCount));
}

// The action is the sounding note's instrument's: a portamento note naming another
// instrument hands it that one's, an instrument number alone leaves it.
TEST(PastNotes, PortamentoNoteOfAnotherInstrumentTakesItsAction) {
    struct Case {
        const char* name;
        Cell second;
        size_t pastNotes;
    };
    const std::vector<Case> cases = {
        {"portamento note", With(Note(60, 2), 'G', 0x10), 0},
        {"instrument number alone", Note(itw::NoNote, 2), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        itw::Module module = NoteRows(3, {Note(60, 1), c.second, Note(72, 2)});
        itw::Instrument cutting = module.instruments[0];
        cutting.newNoteAction = 0;
        module.instruments.push_back(cutting);
        ItPlay play(module);
        ASSERT_TRUE(play.song);
        play.Ticks(5);
        EXPECT_EQ(ActivePastNotes().size(), c.pastNotes);
    }
}

TEST(PastNotes, SampleModeHasNoPastNotes) {
    itw::Module module = NoteRows(1, {Note(60, 1), Note(62, 1)});
    module.flags = 0x09;
    ItPlay play(module);
    ASSERT_TRUE(play.song);
    play.Ticks(4);
    EXPECT_TRUE(ActivePastNotes().empty());
}

}  // namespace
