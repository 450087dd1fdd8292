// Impulse Tracker's key-off, envelope restarts and envelope carry, tick by tick on
// modules our IT writer makes: the sample's sustain loop while the key is held, its own
// loop after; what an instrument number without a note restarts; which new notes carry
// their envelopes on.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "it_fixtures.h"
#include "it_play.h"
#include "it_effects.h"
#include "itwriter.h"
#include "loader_fixtures.h"
#include "render.h"
#include "sequencer.h"
#include "test_player.h"

namespace {

using itw::Cell;
using itw::Note;

constexpr int KeyOff = 255;

// Instrument mode, speed 2: two alike instruments on the looped square, a volume envelope
// of `envelopeFlags` falling from 64 to 0 over 40 ticks, channel 0's cells as given.
itw::Module Rows(const std::vector<Cell>& rows, uint8_t envelopeFlags = 0x01, uint16_t songFlags = 0x0D) {
    itw::Module module = OneSampleIt();
    module.flags = songFlags;
    module.speed = 2;
    itw::Instrument instrument;
    instrument.volume.flags = envelopeFlags;
    instrument.volume.nodes = {{64, 0}, {0, 40}};
    module.instruments = {instrument, instrument};
    itw::Pattern& pattern = module.patterns[module.orders[0]];
    for (size_t r = 0; r < rows.size(); ++r) pattern.At(static_cast<int>(r), 0) = rows[r];
    return module;
}

TEST(ItKeyOff, SustainLoopPlaysWhileTheKeyIsHeldAndTheSamplesLoopAfter) {
    itw::Module module = Rows({Note(60, 1), Cell{}, Note(KeyOff, 0)});
    itw::Sample& sample = module.samples[0];
    sample.loopStart = 0;
    sample.loopEnd = 1024;
    sample.sustainStart = 64;
    sample.sustainEnd = 128;
    ItPlay play(module);
    ASSERT_TRUE(play.song);
    const Sample& own = play.song->samples[0];
    const Channel& held = play.Ticks(3);
    EXPECT_EQ(held.voice->sample, &play.song->samples[play.song->sampleCount]);
    // Held, the voice never leaves the sustain loop once inside it.
    EXPECT_LT(held.voice->posInt, 128u);
    const Channel& released = play.Ticks(3);
    EXPECT_EQ(released.voice->sample, &own);
    play.Ticks(3);  // about 500 frames on: past the sustain loop, not yet round the loop
    EXPECT_GE(TestPlayer().channels[0].voice->posInt, 128u);
}

TEST(ItKeyOff, SampleWithoutSustainLoopPlaysItselfThroughout) {
    ItPlay play(Rows({Note(60, 1)}));
    ASSERT_TRUE(play.song);
    EXPECT_EQ(play.Ticks(2).voice->sample, &play.song->samples[0]);
}

struct RestartCase {
    const char* name;
    uint16_t songFlags;      // 0x10: old effects, 0x20: compatible Gxx
    std::vector<Cell> rows;  // a note, then an instrument number on row 8 (tick 16)
    bool restarted;          // the volume envelope starts again at row 8
    uint8_t keyOff;          // after row 8
};

Cell Number(int note = itw::NoNote) { return Note(note, 1); }
Cell WithPorta(Cell cell) {
    cell.effect = 'G' - 'A' + 1;
    cell.param = 0xF0;
    return cell;
}

TEST(ItKeyOff, InstrumentNumberWithoutNoteRestartsTheEnvelopesAsItPlays) {
    const auto rows = [](Cell atRow8, bool release) {
        std::vector<Cell> r(9);
        r[0] = Note(60, 1);
        if (release) r[4] = Note(KeyOff, 0);
        r[8] = atRow8;
        return r;
    };
    const std::vector<RestartCase> cases = {
        // The same number leaves a running envelope alone; another instrument's restarts it.
        {"held key", 0x0D, rows(Number(), false), false, 0},
        {"held key, another instrument", 0x0D, rows(Note(itw::NoNote, 2), false), true, 0},
        {"held key, old effects", 0x1D, rows(Number(), false), true, 0},
        {"released key", 0x0D, rows(Number(), true), false, 1},
        {"released key, old effects", 0x1D, rows(Number(), true), true, 1},
        {"key-off beside it, old effects", 0x1D, rows(Number(KeyOff), false), true, 1},
        {"beside portamento", 0x0D, rows(WithPorta(Number()), false), false, 0},
        {"beside portamento, compatible Gxx", 0x2D, rows(WithPorta(Number()), true), true, 1},
        {"beside a porta note, compatible Gxx", 0x2D, rows(WithPorta(Number(62)), true), true, 0},
    };
    for (const RestartCase& c : cases) {
        SCOPED_TRACE(c.name);
        ItPlay play(Rows(c.rows, 0x01, c.songFlags));
        ASSERT_TRUE(play.song);
        const Channel& channel = play.Ticks(17);
        // One tick after the row: position 1 when restarted, 17 when not.
        EXPECT_EQ(channel.envelopePositions[0], c.restarted ? 1 : 17);
        EXPECT_EQ(channel.keyOff, c.keyOff);
    }
}

struct CarryCase {
    const char* name;
    uint8_t envelopeFlags;   // 0x08: carry
    std::vector<Cell> rows;  // a second note on row 4 (tick 8)
    int32_t position;        // of the volume envelope one tick into the second note
};

TEST(ItKeyOff, EnvelopeCarryContinuesAHeldSoundingNote) {
    const std::vector<CarryCase> cases = {
        {"without carry", 0x01, {Note(60, 1), Cell{}, Cell{}, Cell{}, Note(62, 1)}, 1},
        {"carried", 0x09, {Note(60, 1), Cell{}, Cell{}, Cell{}, Note(62, 1)}, 9},
        {"not after a release", 0x09, {Note(60, 1), Note(KeyOff, 0), Cell{}, Cell{}, Note(62, 1)}, 1},
        {"not after a cut", 0x09, {Note(60, 1), Note(254, 0), Cell{}, Cell{}, Note(62, 1)}, 1},
    };
    for (const CarryCase& c : cases) {
        SCOPED_TRACE(c.name);
        ItPlay play(Rows(c.rows, c.envelopeFlags));
        ASSERT_TRUE(play.song);
        EXPECT_EQ(play.Ticks(9).envelopePositions[0], c.position);
    }
}

// S77 pauses the volume envelope at the level of the tick before; S78 lets it run on
// from where it stood.
TEST(ItKeyOff, S77HoldsTheVolumeEnvelopesLevel) {
    Cell pause;
    pause.effect = 'S' - 'A' + 1;
    pause.param = 0x77;
    Cell resume = pause;
    resume.param = 0x78;
    ItPlay play(Rows({Note(60, 1), Cell{}, pause, Cell{}, resume}));
    ASSERT_TRUE(play.song);
    const Channel& paused = play.Ticks(5);
    EXPECT_EQ(paused.envVolume, 64 - 64 * 3 / 40);  // the level of tick 3
    EXPECT_EQ(paused.envelopePositions[0], 4);
    const Channel& running = play.Ticks(4);
    EXPECT_EQ(running.envelopePositions[0], 5);
}

// A portamento slides only a note still heard: after a cut or a finished fade-out the
// note starts anew at its own pitch.
TEST(ItKeyOff, PortamentoStartsANoteNoLongerHeard) {
    const auto porta = [](int note) {
        Cell cell = Note(note, 1);
        cell.effect = 'G' - 'A' + 1;
        cell.param = 0x01;
        return cell;
    };
    struct Case {
        const char* name;
        std::vector<Cell> rows;
        bool slides;
    };
    const std::vector<Case> cases = {
        {"heard", {Note(60, 1), Cell{}, porta(62)}, true},
        {"cut", {Note(60, 1), Note(254, 0), porta(62)}, false},
        {"faded out", {Note(60, 1), Note(246, 0), porta(62)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        itw::Module module = Rows(c.rows, 0x00);
        module.instruments[0].fadeout = 1024;  // a note fade ends in one tick
        ItPlay play(module);
        ASSERT_TRUE(play.song);
        const Channel& channel = play.Ticks(5);
        // Sliding keeps the old note's pitch as its own; a note started anew takes its own.
        EXPECT_EQ(channel.notePeriod, ItNotePeriod(*play.song, c.slides ? 60 : 62, channel.c2spd));
        EXPECT_EQ(channel.portaTarget != 0, c.slides);
    }
}

}  // namespace
