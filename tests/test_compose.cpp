// The score composer: cells, expansion of tracks, errors with their place, sample
// synthesis (tuning, loops, widths), the one-pass length and repeatable output.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "loader_fixtures.h"
#include "output_fixtures.h"
#include "render.h"
#include "render_fixtures.h"
#include "score.h"
#include "synth.h"

namespace {

// The shared header gives every score two channels and two instruments, beep and hiss, which the
// cell tables below see as instrument numbers 1 and 2 in the order they are declared. It runs to
// six newlines, and the error test adds that count to the line numbers in its table.
const char* const Header = R"(title "Test"
channels 2
instrument beep
  sample period=32 length=0.1 loop=forward wave=square
instrument hiss
  sample length=0.05 bits=8 wave=noise decay=0.005
)";

// Compiles a body under the shared header, with "t.score" as its file name. A failed compile is
// only an expectation failure, so the test goes on with whatever score CompileScore left behind.
compose::Score Compile(const std::string& body) {
    compose::Score score;
    std::string error;
    EXPECT_TRUE(compose::CompileScore(std::string(Header) + body, "t.score", score, error)) << error;
    return score;
}

// Gathers one channel's cells in row order. The cells are stored row by row, so with 2 channels,
// row 3 of channel 1 is cell 3*2+1 = 7. A pattern index out of range throws from at().
std::vector<xmw::Cell> Channel(const compose::Score& score, int pattern, int channel) {
    const xmw::PatternData& p = score.module.patterns.at(pattern);
    std::vector<xmw::Cell> cells;
    for (int r = 0; r < p.rows; ++r) cells.push_back(p.cells[r * score.module.channels + channel]);
    return cells;
}

// One written cell and the five fields it must encode to, in the order note, instrument, volume,
// effect, param.
struct CellCase {
    const char* text;
    xmw::Cell cell;
};

// Notes count from 1 at C-0, so C#4 is 4*12+1+1 = 50 and A-4 is 58, with 97 for a key-off. A
// volume-column volume is stored as 0x10 plus its value, and effect letters count on from 10,
// which makes P 25, R 27 and X 33. Written pans turn into 256 minus the value, capped at 255 (0x80
// stays 0x80, 0xFF becomes 1). The coarse E8 and vp pans turn into 16 minus the value, capped at
// 15. vl and vr swap to the 0xE0 and 0xD0 commands along with the pan direction.
TEST(ComposeCells, EncodeEveryFieldAsTheTrackerColumns) {
    const CellCase cases[] = {
        {"C-0@beep", {1, 1, 0, 0, 0}},
        {"B-7@beep", {96, 1, 0, 0, 0}},
        {"C#4@hiss", {50, 2, 0, 0, 0}},
        {"==", {97, 0, 0, 0, 0}},
        {".", {0, 0, 0, 0, 0}},
        {".:A0F", {0, 0, 0, 0x0A, 0x0F}},
        {".:E61", {0, 0, 0, 0x0E, 0x61}},
        {".:X14", {0, 0, 0, 33, 0x14}},
        {".:R38", {0, 0, 0, 27, 0x38}},
        {".:v0", {0, 0, 0x10, 0, 0}},
        {".:v64", {0, 0, 0x50, 0, 0}},
        {".:vd3", {0, 0, 0x63, 0, 0}},
        {".:vu15", {0, 0, 0x7F, 0, 0}},
        {".:vfd2", {0, 0, 0x82, 0, 0}},
        {".:vfu2", {0, 0, 0x92, 0, 0}},
        {".:vs4", {0, 0, 0xA4, 0, 0}},
        {".:vv6", {0, 0, 0xB6, 0, 0}},
        {".:vp8", {0, 0, 0xC8, 0, 0}},
        // Panning is written as heard (0 left) and stored as the engine plays it (255 left).
        {".:vp0", {0, 0, 0xCF, 0, 0}},
        {".:vp15", {0, 0, 0xC1, 0, 0}},
        {".:vl1", {0, 0, 0xE1, 0, 0}},
        {".:vr1", {0, 0, 0xD1, 0, 0}},
        {".:800", {0, 0, 0, 0x08, 0xFF}},
        {".:880", {0, 0, 0, 0x08, 0x80}},
        {".:8FF", {0, 0, 0, 0x08, 0x01}},
        {".:E80", {0, 0, 0, 0x0E, 0x8F}},
        {".:E8C", {0, 0, 0, 0x0E, 0x84}},
        {".:P30", {0, 0, 0, 25, 0x03}},
        {".:vg5", {0, 0, 0xF5, 0, 0}},
        {"A-4@beep:v32:447", {58, 1, 0x30, 4, 0x47}},
        {"A-4:@-:300", {58, 0, 0, 3, 0}},
    };
    // Each case is a one-row pattern in a one-entry order list. Since the longest channel sets the
    // row count, exactly one cell must come back.
    for (const CellCase& c : cases) {
        compose::Score score = Compile(std::string("pattern p\n  1: ") + c.text + "\norder p\n");
        std::vector<xmw::Cell> cells = Channel(score, 0, 0);
        ASSERT_EQ(cells.size(), 1u) << c.text;
        EXPECT_EQ(cells[0].note, c.cell.note) << c.text;
        EXPECT_EQ(cells[0].instrument, c.cell.instrument) << c.text;
        EXPECT_EQ(cells[0].volume, c.cell.volume) << c.text;
        EXPECT_EQ(cells[0].effect, c.cell.effect) << c.text;
        EXPECT_EQ(cells[0].param, c.cell.param) << c.text;
    }
}

// Covers a track that repeats another track with a transpose, a bracketed group with its own
// transpose and repeat count, rests repeated with *, and an instrument that the calling cell sets
// over the track's own.
TEST(ComposeCells, TracksRepeatTransposeAndCarryTheirInstrument) {
    compose::Score score = Compile(R"(track riff ins=beep
  C-4 . E-4
track twice
  $riff+2*2
pattern p
  1: $twice [ G-4@hiss ]-12*2 .*3 C-4
  2: $riff@hiss-1
order p
)");
    std::vector<xmw::Cell> one = Channel(score, 0, 0);
    ASSERT_EQ(one.size(), 12u);  // the longest channel sets the length
    // Rows 0-5 are $twice: riff's C-4 (49) and E-4 (53), raised two semitones to 51 and 55, played
    // twice. Rows 6-7 are G-4 (56) dropped an octave to 44. Rows 8-10 are the three rests and row
    // 11 is the bare C-4.
    const uint8_t notes[12] = {51, 0, 55, 51, 0, 55, 44, 44, 0, 0, 0, 49};
    // A note taken from riff keeps riff's ins=beep (1), the bracketed G-4 keeps its @hiss (2), and
    // the plain C-4, written with no @, carries no instrument.
    const uint8_t instruments[12] = {1, 0, 1, 1, 0, 1, 2, 2, 0, 0, 0, 0};
    for (int r = 0; r < 12; ++r) {
        EXPECT_EQ(one[r].note, notes[r]) << "row " << r;
        EXPECT_EQ(one[r].instrument, instruments[r]) << "row " << r;
    }
    // Channel 2 plays riff with hiss laid over its beep and lowered a semitone, so C-4 becomes 48
    // on instrument 2. Its three rows are padded out to channel 1's twelve.
    std::vector<xmw::Cell> two = Channel(score, 0, 1);
    EXPECT_EQ(two[0].note, 48);
    EXPECT_EQ(two[0].instrument, 2);
    EXPECT_EQ(two[3].note, 0);  // padded with empty rows
}

// A second order statement adds to the list instead of replacing it. The |: marker puts the
// restart position at the entry that follows it, index 2 of the combined list 0 1 0 1.
TEST(ComposeCells, OrderListMarksTheRestartPosition) {
    compose::Score score = Compile("pattern a\n  1: C-4@beep\npattern b\n  1: .\norder a b\norder |: a b\n");
    EXPECT_EQ(score.module.orders, (std::vector<uint8_t>{0, 1, 0, 1}));
    EXPECT_EQ(score.module.restartPosition, 2);
}

// Left and right output energy of the first 0.2 s of a one-channel score.
std::pair<double, double> Sides(const std::string& instrument, const std::string& cells) {
    compose::Score score;
    std::string error;
    // The extra instrument lines come right after the tone's sample line, so a pan= line applies
    // to that sample and a panenv line to the tone instrument.
    std::string text = "channels 1\ninstrument tone\n  sample period=50 length=0.1 loop=forward wave=sine\n" + instrument +
                       "pattern p rows=8\n  1: " + cells + "\norder p\n";
    EXPECT_TRUE(compose::CompileScore(text, "pan.score", score, error)) << error;
    // The score is written as XM and loaded back, so the pan is judged as the player renders it
    // and not as the composer stores it.
    SongPtr song = LoadModuleBytes(xmw::WriteXM(score.module));
    EXPECT_NE(song, nullptr);
    // On a failed load both sides come back as 0. The caller's ratio is then 0/0 and its
    // comparisons fail.
    if (song == nullptr) return {0, 0};
    double left = 0, right = 0;
    // Ten render blocks of interleaved stereo: even floats are the left channel and odd floats the
    // right.
    ForEachRenderedBlock(*song, 10 * RenderBlockFrames, [&](const float* block, int64_t) {
        for (int32_t i = 0; i < RenderBlockFrames; ++i) {
            left += std::fabs(block[2 * i]);
            right += std::fabs(block[2 * i + 1]);
        }
    });
    return {left, right};
}

// The first tick of a note plays at its volume envelope's first point: one from 0
// would leave the note silent for a tick, which the composer takes only as a swell.
TEST(ComposeEnvelopes, NotesSpeakOnTheirFirstTickUnlessTheEnvelopeSwells) {
    struct Case {
        const char* envelope;
        bool audible;
    };
    // An envelope that starts at 40 must sound on the first tick. One that starts at 0 is accepted
    // only when it is marked swell, and it must then stay silent for that tick.
    const Case cases[] = {{"  volenv 0:40 2:64 sustain=1\n", true}, {"  volenv 0:0 2:64 sustain=1 swell\n", false}};
    for (const Case& c : cases) {
        compose::Score score;
        std::string error;
        std::string text = std::string("channels 1\nbpm 125\ninstrument tone\n  sample period=50 length=0.1 loop=forward "
                                       "wave=sine\n") + c.envelope + "pattern p rows=4\n  1: C-4@tone\norder p\n";
        ASSERT_TRUE(compose::CompileScore(text, "env.score", score, error)) << error;
        SongPtr song = LoadModuleBytes(xmw::WriteXM(score.module));
        ASSERT_NE(song, nullptr);
        float peak = 0.0f;  // over the first tick (882 frames at 125 bpm), past the mixer's start ramp
        ForEachRenderedBlock(*song, RenderBlockFrames, [&](const float* block, int64_t) {
            for (int32_t i = 200; i < RenderBlockFrames - 8; ++i) peak = std::max(peak, std::fabs(block[2 * i]));
        });
        // Audible means a peak above 1000 in the player's float scale, and silent means a peak
        // below 1.
        if (c.audible) EXPECT_GT(peak, 1000.0f) << c.envelope;
        else EXPECT_LT(peak, 1.0f) << c.envelope;
    }
}

TEST(ComposePanning, EverySideOfTheScoreIsTheSideTheListenerHears) {
    struct PanCase {
        const char* name;
        const char* instrument;  // more instrument lines
        const char* cells;
        int side;  // -1 left, 0 centre, 1 right
    };
    // The effect 8, E8 and volume-column pans are written as heard, with a small value on the
    // left. A slide or P effect repeated for three rows moves the pan far enough to be measured.
    const PanCase cases[] = {
        {"sample pan 0", "  pan=0\n", "C-4@tone", -1},
        {"sample pan 255", "  pan=255\n", "C-4@tone", 1},
        {"sample pan 128", "  pan=128\n", "C-4@tone", 0},
        {"effect 8 left", "", "C-4@tone:810", -1},
        {"effect 8 right", "", "C-4@tone:8F0", 1},
        {"coarse E8 left", "", "C-4@tone:E81", -1},
        {"volume column left", "", "C-4@tone:vp1", -1},
        {"volume column right", "", "C-4@tone:vp15", 1},
        {"slide left", "", "C-4@tone:vl15 .:vl15 .:vl15", -1},
        {"slide right", "", "C-4@tone:vr15 .:vr15 .:vr15", 1},
        {"effect P left", "", "C-4@tone:P0F .:P0F .:P0F", -1},
        {"effect P right", "", "C-4@tone:PF0 .:PF0 .:PF0", 1},
        {"envelope left", "  panenv 0:0 10:0\n", "C-4@tone", -1},
        {"envelope right", "  panenv 0:64 10:64\n", "C-4@tone", 1},
    };
    for (const PanCase& c : cases) {
        auto [left, right] = Sides(c.instrument, c.cells);
        // Right against left in dB: right twice as loud as left gives +6.02. A side case must lean
        // more than 6 dB the expected way, and a centre case must stay within 0.2 dB.
        double db = 20.0 * std::log10(right / left);  // > 0: to the right
        if (c.side == 0) EXPECT_NEAR(db, 0.0, 0.2) << c.name;
        else EXPECT_GT(db * c.side, 6.0) << c.name << ": " << db << " dB";
    }
}

TEST(ComposeEcho, RepeatsNotesLaterAndSofterOnItsOwnChannel) {
    // Channel 3 echoes channel 1 two rows later at half volume, panned hard left. Channel 2 echoes
    // it one row later at a quarter volume, played on hiss.
    compose::Score score = Compile("channels 3\necho 1 to=3 rows=2 volume=50 pan=0\necho 1 to=2 rows=1 volume=25 ins=hiss\n"
                                   "pattern p rows=8\n  1: C-4@beep . D-4@beep:v40 . E-4@beep:447 . == C-4@beep\norder p\n");
    // A value-initialised cell, with every field zero.
    const xmw::Cell empty{};
    // A key-off with no instrument, which is how an echo ends on the pattern's last row.
    const xmw::Cell offLast{97, 0, 0, 0, 0};
    const xmw::Cell three[8] = {
        empty, empty,
        {49, 1, 0x10 + 32, 0x08, 0xFF},  // half the sample's 64, panned hard left (as heard)
        empty,
        {51, 1, 0x10 + 20, 0x08, 0xFF},  // half the cell's 40
        empty,
        {53, 1, 0x10 + 32, 0x04, 0x47},  // the vibrato comes along and takes the effect column
        offLast,                         // the key-off of row 6 lands on the last row; row 7's note is dropped
    };
    // The one-row echo on channel 2 uses a quarter of 64 (16) and of 40 (10), plays on hiss (2),
    // and has no pan, so the effect column stays free. The vibrato still comes along on row 5.
    const xmw::Cell two[8] = {
        empty, {49, 2, 0x10 + 16, 0, 0}, empty, {51, 2, 0x10 + 10, 0, 0},
        empty, {53, 2, 0x10 + 16, 0x04, 0x47}, empty, offLast,
    };
    // Channel indices count from 0, so channel 3 of the score is index 2.
    std::vector<xmw::Cell> got3 = Channel(score, 0, 2), got2 = Channel(score, 0, 1);
    for (int r = 0; r < 8; ++r) {
        // Each row is checked against both echo channels at once.
        for (auto [got, want] : {std::pair{got3[r], three[r]}, std::pair{got2[r], two[r]}}) {
            EXPECT_EQ(got.note, want.note) << "row " << r;
            EXPECT_EQ(got.instrument, want.instrument) << "row " << r;
            EXPECT_EQ(got.volume, want.volume) << "row " << r;
            EXPECT_EQ(got.effect, want.effect) << "row " << r;
            EXPECT_EQ(got.param, want.param) << "row " << r;
        }
    }
}

// The echo of a note whose source ends within the echo's delay of the pattern's end
// would fall into whatever pattern plays next, and the echoed note would ring on.
TEST(ComposeEcho, EndsOnTheLastRowWhenItsSourceEndsPastThePatternsEnd) {
    struct Case {
        const char* cells;
        const char* why;
    };
    const Case cases[] = {
        {"C-4@beep .:447*6 ==", "the key-off's row already holds the echo of a vibrato"},
        {"C-4@beep . . . . . D-4@beep .", "a new note past the end replaces the echoed one"},
        {"C-4@beep . . . C-4@beep . .:EC1 .", "a cut past the end, the last row holding an echo note"},
    };
    for (const Case& c : cases) {
        // With a three-row delay, the echo of the C-4 from row 0 lands on row 3. In each case the
        // source's next event would fall at row 8 or later, past the end of the 8-row pattern.
        compose::Score score = Compile(std::string("echo 1 to=2 rows=3\npattern p rows=8\n  1: ") + c.cells + "\norder p\n");
        std::vector<xmw::Cell> echo = Channel(score, 0, 1);
        EXPECT_EQ(echo[0].note, 0) << c.why;
        EXPECT_EQ(echo[3].note, 49) << c.why;
        // Whatever the source does past the end, the last row must be a plain key-off with no
        // instrument.
        EXPECT_EQ(echo[7].note, 97) << c.why;
        EXPECT_EQ(echo[7].instrument, 0) << c.why;
    }
    // A note that rings on past the end keeps its echo ringing with it.
    compose::Score held = Compile("echo 1 to=2 rows=3\npattern p rows=8\n  1: C-4@beep .*7\norder p\n");
    EXPECT_EQ(Channel(held, 0, 1)[7].note, 0);
}

TEST(ComposeLegato, TiesNotesThatFollowASoundingNoteOfTheSameInstrument) {
    // Twelve cells on channel 1 under legato: ties, and the things that break or stop a tie (an
    // effect already in use, a key-off, a pan change, a cut, another instrument).
    compose::Score score = Compile("legato 1\npattern p\n  1: C-4@beep E-4@beep:v40 F-4 D-4@beep:447 == G-4@beep:vp4 "
                                   "A-4@beep:vp4 B-4@beep:vp8 .:EC1 A-4@beep B-4@hiss C-4@hiss:v20\norder p\n");
    struct Want {
        uint8_t note, instrument, volume, effect, param;
        const char* why;
    };
    // A tied note drops its instrument, takes tone portamento 3 with param FF so it reaches its
    // pitch at once, and spells out its volume (0x10 plus the level), because without the
    // instrument the volume would not reset.
    const Want want[] = {
        {49, 1, 0, 0, 0, "the line starts"},
        {53, 0, 0x10 + 40, 0x03, 0xFF, "tied: glides at once, the envelope plays on"},
        {54, 0, 0x10 + 64, 0x03, 0xFF, "tied, at its sample's volume as a note starting over would be"},
        {51, 1, 0, 0x04, 0x47, "the effect column is taken: starts over as written"},
        {97, 0, 0, 0, 0, "a key-off ends the line"},
        {56, 1, 0xC0 + 12, 0, 0, "so the next note starts over"},
        {58, 0, 0x10 + 64, 0x03, 0xFF, "tied: the pan it repeats stays in force"},
        {60, 1, 0xC0 + 8, 0, 0, "another pan in the volume column: starts over"},
        {0, 0, 0, 0x0E, 0xC1, "a cut ends the line"},
        {58, 1, 0, 0, 0, "and the next note starts over"},
        {60, 2, 0, 0, 0, "another instrument starts over"},
        {49, 0, 0x10 + 20, 0x03, 0xFF, "tied at its own volume"},
    };
    std::vector<xmw::Cell> got = Channel(score, 0, 0);
    // The pattern length comes from this channel alone, so it must equal the twelve expectations.
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t r = 0; r < got.size(); ++r) {
        EXPECT_EQ(got[r].note, want[r].note) << want[r].why;
        EXPECT_EQ(got[r].instrument, want[r].instrument) << want[r].why;
        EXPECT_EQ(got[r].volume, want[r].volume) << want[r].why;
        EXPECT_EQ(got[r].effect, want[r].effect) << want[r].why;
        EXPECT_EQ(got[r].param, want[r].param) << want[r].why;
    }
}

// Pattern b (index 1) opens with E-4. It may tie only when every way into b arrives with a note
// still sounding: a ends sounding, while c ends on a key-off and the song's own start has nothing
// sounding.
TEST(ComposeLegato, TiesAPatternsFirstNoteOnlyWhereEveryPatternBeforeItEndsSounding) {
    struct Case {
        const char* order;
        bool tied;
    };
    const Case cases[] = {
        {"order a b\n", true},
        {"order a b c b\n", false},  // c ends on a key-off
        {"order b a b\n", false},    // the song starts with b
        {"order a |: b a\n", true},  // the wrap from a comes back to b
        {"order c |: b a\n", false}, // the first pass comes to b after c's key-off
    };
    for (const Case& c : cases) {
        compose::Score score = Compile(std::string("legato 1\npattern a\n  1: C-4@beep:vp4 .\npattern b\n  1: E-4@beep:vp4 .\n"
                                                   "pattern c\n  1: C-4@beep ==\n") + c.order);
        const xmw::Cell first = Channel(score, 1, 0)[0];
        // A tie shows as effect 3 with no instrument on b's first cell.
        EXPECT_EQ(first.effect == 0x03 && first.instrument == 0, c.tied) << c.order;
    }
}

// A pad whose envelope starts low dips at every chord change when each note starts
// over; tied, the level carries through the change.
TEST(ComposeLegato, TiedNotesKeepTheirLevelThroughTheChange) {
    for (bool legato : {false, true}) {
        compose::Score score;
        std::string error;
        // The pad's envelope starts at 16 of 64, a quarter of full level, so a note that starts
        // over dips about 12 dB until the envelope climbs back.
        std::string text = std::string("channels 1\nspeed 6\nbpm 125\ninstrument pad\n  sample period=50 length=0.2 "
                                       "loop=forward wave=sine\n  volenv 0:16 12:64 sustain=1\n") +
                           (legato ? "legato 1\n" : "") + "pattern p\n  1: C-4@pad .*15 E-4@pad .*7\norder p\n";
        ASSERT_TRUE(compose::CompileScore(text, "legato.score", score, error)) << error;
        SongPtr song = LoadModuleBytes(xmw::WriteXM(score.module));
        ASSERT_NE(song, nullptr);
        std::vector<float> left;
        // 24 rows of 6 ticks at 882 frames a tick, which is 127008 frames: the whole pattern.
        ForEachRenderedBlock(*song, 24 * 6 * 882, [&](const float* block, int64_t) {
            for (int32_t i = 0; i < RenderBlockFrames; ++i) left.push_back(block[2 * i]);
        });
        auto rms = [&](size_t from, size_t count) {
            double sum = 0;
            for (size_t i = from; i < from + count; ++i) sum += double(left[i]) * left[i];
            // Mean square in dB. The 1e-12 keeps a silent window from giving log10 of 0.
            return 10.0 * std::log10(sum / count + 1e-12);
        };
        // The change falls at frame 16*6*882 = 84672. Each window is 441 frames.
        const size_t change = 16 * 6 * 882, window = 441;  // the second note's row; 10 ms
        // The reference level is taken over three windows that end one window before the change.
        // lowest starts at 0, so only a dip below that reference counts.
        double before = rms(change - 4 * window, 3 * window), lowest = 0.0;
        // The dip is sought through the whole first row of the new note: 5292 frames, twelve
        // windows.
        for (size_t at = change; at < change + 6 * 882; at += window) lowest = std::min(lowest, rms(at, window) - before);
        if (legato) EXPECT_GT(lowest, -3.0);
        else EXPECT_LT(lowest, -6.0);
    }
}

TEST(ComposePanning, AChannelPanGoesWhereTheCellLeavesRoom) {
    // Channel 2 is to sit hard left as heard and channel 1 hard right. The pan must go into the
    // volume column when that column is free, into effect 8 when only the effect column is free,
    // and nowhere when both columns are taken.
    compose::Score score = Compile("pan 2=0 1=255\npattern p rows=4\n  1: C-4@beep\n  2: C-4@beep C-4@beep:v20 C-4@beep:v20:A01 .:v20\norder p\n");
    std::vector<xmw::Cell> two = Channel(score, 0, 1);
    EXPECT_EQ(two[0].volume, 0xCF);  // hard left as heard: the engine's 15
    EXPECT_EQ(two[1].volume, 0x10 + 20);
    EXPECT_EQ(two[1].effect, 0x08);
    EXPECT_EQ(two[1].param, 0xFF);
    EXPECT_EQ(two[2].effect, 0x0A) << "no room: the note keeps its instrument's pan";
    EXPECT_EQ(two[3].effect, 0) << "no note, nothing to place";
    EXPECT_EQ(Channel(score, 0, 0)[0].volume, 0xC1);  // hard right as heard
}

TEST(ComposeFeel, SwingsTheOffBeatsAndVariesWithinItsBoundsTheSameWayEachTime) {
    // Channel 1 has a volume slide on row 6 and a note delay of 1 on row 7 among plain notes.
    // Channel 2 is sixteen plain notes.
    std::string notes = "pattern p rows=16\n  1: C-4@beep*6 C-4@beep:A01 C-4@beep:ED1 C-4@beep*8\n  2: C-4@beep*16\norder p\n";
    // swing=2 delays each odd row by 2 ticks (ED2), on channel 1 only, and adds to a delay that is
    // already there: ED1 becomes ED3.
    compose::Score swung = Compile("feel swing=2 channels=1\n" + notes);
    std::vector<xmw::Cell> one = Channel(swung, 0, 0), two = Channel(swung, 0, 1);
    for (int r = 0; r < 16; ++r) {
        if (r == 6) EXPECT_EQ(one[r].effect, 0x0A) << "an effect already there stays";
        else if (r == 7) EXPECT_EQ(one[r].param, 0xD3) << "a note delay there grows";
        else if (r % 2) EXPECT_EQ(one[r].param, 0xD2) << "row " << r;
        else EXPECT_EQ(one[r].effect, 0) << "row " << r;
        EXPECT_EQ(two[r].effect, 0) << "channel 2 is not listed";
    }
    // pair=4 swings over groups of four rows, so only rows with r%4 == 2 get ED3. With no channel
    // list, channel 2 swings too.
    compose::Score eighths = Compile("feel swing=3 pair=4\n" + notes);
    for (int r = 0; r < 16; ++r)
        EXPECT_EQ(Channel(eighths, 0, 1)[r].param, r % 4 == 2 ? 0xD3 : 0) << "row " << r;

    std::string loose = "feel timing=2 volume=4 seed=7\n" + notes;
    // The same seed must give the same bytes and another seed different bytes.
    compose::Score first = Compile(loose), second = Compile(loose), other = Compile("feel timing=2 volume=4 seed=8\n" + notes);
    EXPECT_EQ(xmw::WriteXM(first.module), xmw::WriteXM(second.module));
    EXPECT_NE(xmw::WriteXM(first.module), xmw::WriteXM(other.module));
    std::set<int> delays, volumes;
    for (const xmw::Cell& c : Channel(first, 0, 1)) {
        // A cell with no E effect counts as a delay of 0. Otherwise the ED param, less 0xD0, is
        // its delay in ticks.
        delays.insert(c.effect == 0x0E ? c.param - 0xD0 : 0);
        volumes.insert(c.volume - 0x10);
    }
    // timing=2 must produce delays of 0, 1 and 2 across channel 2's 16 notes.
    EXPECT_EQ(delays, (std::set<int>{0, 1, 2}));
    // volume=4 keeps every note within 4 below the sample's 64, and at least three different
    // levels must turn up.
    EXPECT_GE(*volumes.begin(), 60);
    EXPECT_LE(*volumes.rbegin(), 64);  // the sample's 64 is the most there is
    EXPECT_GE(volumes.size(), 3u);
}

// A score body that must fail, and the start of the message it must give.
struct ErrorCase {
    const char* score;
    const char* expected;  // the start of the message
};

TEST(ComposeErrors, NameFileLineAndColumn) {
    // Lines in this table count from the first line after the header. The time case expects one
    // pass of a one-row pattern at speed 6 and 125 BPM: 5292 frames, 0.120 s at 44100 Hz.
    const ErrorCase cases[] = {
        {"pattern p\n  1: C-9\norder p\n", "s.score:2:6: expected a note"},
        {"pattern p\n  1: C-4@nothing\norder p\n", "s.score:2:10: no instrument \"nothing\""},
        {"pattern p\n  1: $nothing\norder p\n", "s.score:2:7: no track \"nothing\""},
        {"pattern p rows=2\n  1: . . .\norder p\n", "s.score:2:6: channel 1 of pattern \"p\" has 3 rows"},
        {"pattern p\n  3: .\norder p\n", "s.score:2:3: 3 is outside 1..2"},
        {"pattern p\n  1: .:W0G\norder p\n", "s.score:2:8: expected an effect"},
        {"pattern p\n  1: .:vq3\norder p\n", "s.score:2:8: unknown volume-column command"},
        {"track t ins=beep\n  B-7\npattern p\n  1: $t+1\norder p\n", "s.score:2:3: transposed out of the note range"},
        {"track t\n  $t\npattern p\n  1: $t\norder p\n", "s.score:2:4: track \"t\" uses itself"},
        {"track t ins=beep\n  C-4\ntrack u\n  . $t\npattern p\n  1: $u@hiss\norder p\n",
         "s.score:4:6: track \"t\" plays its own ins=beep, not the hiss its caller asks for"},
        {"track t ins=beep\n  C-4\ntrack u\n  [ $t ]\ntrack w\n  $u\npattern p\n  1: $w@hiss\norder p\n",
         "s.score:4:6: track \"t\" plays its own ins=beep, not the hiss"},
        {"pattern p\n  1: [ C-4\norder p\n", "s.score:2:6: this [ is not closed"},
        {"instrument x\n  sample wave=saw period=64 wobble=2\npattern p\n  1: .\norder p\n",
         "s.score:2:29: unknown setting \"wobble\""},
        {"instrument x\n  sample wave=saw\npattern p\n  1: .\norder p\n",
         "s.score:2:3: a tonal layer of an unpitched sample needs freq="},
        {"instrument x\n  sample freq=440 wave=sine\n  volenv 0:64 0:32\n", "s.score:3:15: envelope ticks must rise"},
        {"instrument x\n  sample freq=440 wave=sine\n  volenv 0:0 1:64\n", "s.score:3:10: a volume envelope from 0 leaves"},
        {"instrument x\n  sample freq=440 wave=sine\n  panenv 0:32 9:0 swell\n", "s.score:3:19: an envelope point is written"},
        {"pattern p\n  1: .\norder p q\n", "s.score:3:9: no pattern \"q\""},
        {"echo 1 to=2\npattern p\n  1: C-4@beep\n  2: C-4@beep\norder p\n",
         "s.score:1:1: channel 2 carries the echo of channel 1, but pattern \"p\" writes in it"},
        {"echo 1 to=1\npattern p\n  1: .\norder p\n", "s.score:1:1: an echo goes to another channel"},
        {"echo 1 rows=2\n", "s.score:1:1: the echo needs the channel it goes to"},
        {"feel swing=6\npattern p\n  1: .\norder p\n", "s.score:1:1: a delay of that many ticks reaches the song's speed of 6"},
        {"feel swing=3\npattern p\n  1: .:F03\norder p\n", "s.score:1:1: a delay of that many ticks reaches the song's speed of 3"},
        {"feel swing=1 groove=2\n", "s.score:1:14: feel takes swing="},
        {"pan 3=10\n", "s.score:1:5: 3 is outside 1..2"},
        {"pan 1=256\n", "s.score:1:7: 256 is outside 0..255"},
        {"instrument x\n  sample length=0.2 wave=noise split=C-5\n", "s.score:2:3: split= needs a pitched sample"},
        {"instrument x\n  sample freq=440 wave=sine split=C-5,C-4\n", "s.score:2:3: split points rise"},
        {"instrument x\n  sample freq=440 length=0.2 wave=sine\npattern p\n  1: .\norder p\n",
         "s.score:2:3: the sample still sounds at its end"},
        {"time 0:30\npattern p\n  1: .\norder p\n", "s.score:1:1: one pass lasts 0:00.120, not 0:30.000"},
        {"speed 6\nfrobnicate 3\n", "s.score:2:1: unknown statement"},
        {"parts lead=1\n", "s.score:1:7: a part is melody, drums, bass or sustained"},
        {"parts melody=3\n", "s.score:1:14: 3 is outside 1..2"},
        {"parts melody\n", "s.score:1:7: parts are written melody=CHANNELS"},
    };
    for (const ErrorCase& c : cases) {
        std::string text = std::string(Header) + c.score;
        int headerLines = 0;
        for (char ch : std::string(Header)) headerLines += ch == '\n';
        compose::Score score;
        std::string error;
        // A body that compiles is reported and stops the test, since its message cannot be
        // checked.
        ASSERT_FALSE(compose::CompileScore(text, "s.score", score, error)) << c.score;
        // Line numbers in the table count from the end of the shared header.
        std::string expected = c.expected;
        // For "s.score:2:6: expected a note", first is 8 and second is 9. The line becomes 2 + 6 =
        // 8, giving "s.score:8:6: expected a note".
        size_t first = expected.find(':') + 1, second = expected.find(':', first);
        int line = std::stoi(expected.substr(first, second - first)) + headerLines;
        expected = expected.substr(0, first) + std::to_string(line) + expected.substr(second);
        // Only the prefix is compared, so the composer may add more text after it.
        EXPECT_EQ(error.substr(0, expected.size()), expected) << "got: " << error;
    }
}

TEST(ComposeSynthesis, PitchedSamplesAreTunedToTheirNotes) {
    // The recipe's rate does not enter the check below, so each period must be tuned the same at
    // every rate.
    for (double period : {16.0, 64.0, 100.0, 300.0}) {
        for (double rate : {8000.0, 22050.0, 44100.0}) {
            compose::SampleRecipe recipe;
            recipe.rate = rate;
            recipe.period = period;
            recipe.length = 0.05;
            recipe.loop = compose::Loop::Forward;
            recipe.layers.emplace_back();
            xmw::SampleData sample;
            std::string error;
            ASSERT_TRUE(compose::Synthesize(recipe, sample, error)) << error;
            // Note 48 plays at 8363 Hz shifted by the tuning; it must sound middle C.
            double playRate = 8363.0 * std::pow(2.0, (sample.relativeNote + sample.finetune / 128.0) / 12.0);
            double heard = playRate / period;
            // The error is in semitones and must stay within 1/256 of one.
            EXPECT_NEAR(12.0 * std::log2(heard / 261.6255653), 0.0, 1.0 / 256.0) << period << " @ " << rate;
        }
    }
}

TEST(ComposeSynthesis, LoopsFitWholeCyclesAndStayInsideTheSample) {
    struct LoopCase {
        compose::Loop loop;
        double loopStart;
        uint8_t type;
    };
    for (const LoopCase& c : {LoopCase{compose::Loop::Forward, 0.0, xmw::ForwardLoop},
                              LoopCase{compose::Loop::Forward, 0.1, xmw::ForwardLoop},
                              LoopCase{compose::Loop::PingPong, 0.1, xmw::PingPongLoop}}) {
        compose::SampleRecipe recipe;
        recipe.period = 50;
        recipe.length = 0.3;
        recipe.loop = c.loop;
        recipe.loopStart = c.loopStart;
        recipe.layers.emplace_back();
        recipe.layers[0].wave = compose::Wave::Saw;
        xmw::SampleData sample;
        std::string error;
        ASSERT_TRUE(compose::Synthesize(recipe, sample, error)) << error;
        // Loop length must be whole 50-frame cycles, and the loop must end on the sample's last
        // frame. The loop start is converted at the recipe's rate and rounded to the nearest
        // frame.
        EXPECT_EQ(sample.loopType, c.type);
        EXPECT_EQ(sample.loopLength % 50, 0u);
        EXPECT_EQ(sample.loopStart + sample.loopLength, sample.frames.size());
        EXPECT_EQ(sample.loopStart, static_cast<uint32_t>(std::lround(c.loopStart * recipe.rate)));
    }
}

TEST(ComposeSynthesis, ForwardLoopsOfUnpitchedSoundsJoinWithoutAJump) {
    for (double loopStart : {0.0, 0.2}) {
        compose::SampleRecipe recipe;
        recipe.length = 0.5;
        recipe.loop = compose::Loop::Forward;
        recipe.loopStart = loopStart;
        recipe.layers.emplace_back();
        recipe.layers[0].wave = compose::Wave::Noise;
        // With a 400 Hz lowpass, neighbouring frames differ by little, so a seam at the loop point
        // would stand out as a step larger than any other.
        recipe.layers[0].lowpass = 400;  // a slow signal, so neighbours are close
        xmw::SampleData sample;
        std::string error;
        ASSERT_TRUE(compose::Synthesize(recipe, sample, error)) << error;
        int largestStep = 0;
        for (size_t i = 1; i < sample.frames.size(); ++i)
            largestStep = std::max(largestStep, std::abs(sample.frames[i] - sample.frames[i - 1]));
        // The step the player takes when it wraps from the last frame back to loopStart.
        int wrap = std::abs(sample.frames[sample.loopStart] - sample.frames.back());
        EXPECT_LE(wrap, largestStep) << "loop start " << loopStart;
    }
}

TEST(ComposeSynthesis, FramesFillTheirWidthUpToThePeak) {
    for (int bits : {8, 16}) {
        compose::SampleRecipe recipe;
        recipe.freq = 440;
        recipe.bits = bits;
        recipe.peak = 0.5;
        // The fade spans the whole length, yet the frames must still reach the peak.
        recipe.fade = recipe.length;
        recipe.layers.emplace_back();
        recipe.layers[0].wave = compose::Wave::Pulse;
        recipe.layers[0].duty = 0.2;
        xmw::SampleData sample;
        std::string error;
        ASSERT_TRUE(compose::Synthesize(recipe, sample, error)) << error;
        int most = 0;
        for (int16_t f : sample.frames) most = std::max(most, std::abs(static_cast<int>(f)));
        // Eight-bit frames are stored in int16 but scaled to 127.
        EXPECT_EQ(most, bits == 8 ? 64 : 16384) << bits;  // 0.5 of 127 or 32767, rounded
        EXPECT_EQ(sample.sixteenBit, bits == 16);
    }
}

// The peak of the last `count` frames against the sample's peak, in dB.
double EndLevel(const xmw::SampleData& sample, size_t count) {
    // The peak of the whole sample, and the peak of the frames within `count` of its end.
    int most = 0, tail = 0;
    for (size_t i = 0; i < sample.frames.size(); ++i) {
        int v = std::abs(static_cast<int>(sample.frames[i]));
        most = std::max(most, v);
        if (i + count >= sample.frames.size()) tail = std::max(tail, v);
    }
    // A silent tail gives -infinity dB. A tail of 100 against a peak of 10000 gives -40 dB.
    return tail == 0 ? -HUGE_VAL : 20.0 * std::log10(static_cast<double>(tail) / most);
}

TEST(ComposeSynthesis, UnloopedSamplesFadeOutOrAreRefused) {
    struct FadeCase {
        const char* name;
        double decay;  // of a 440 Hz sine, seconds; 0: steady
        double fade;   // seconds; < 0: the default
        compose::Loop loop;
        bool accepted;
    };
    const FadeCase cases[] = {
        {"decayed by the end, default fade", 0.05, -1, compose::Loop::None, true},
        {"steady, a long fade", 0, 0.2, compose::Loop::None, true},
        {"steady, default fade", 0, -1, compose::Loop::None, false},
        {"still ringing, no fade", 0.2, 0, compose::Loop::None, false},
        {"steady and looped: the loop carries on", 0, -1, compose::Loop::Forward, true},
    };
    for (const FadeCase& c : cases) {
        for (int bits : {8, 16}) {
            compose::SampleRecipe recipe;
            recipe.freq = 440;
            recipe.length = 0.5;
            recipe.bits = bits;
            recipe.loop = c.loop;
            // A negative fade in the table leaves the recipe's own fade setting untouched.
            if (c.fade >= 0) recipe.fade = c.fade;
            recipe.layers.emplace_back();
            recipe.layers[0].decay = c.decay;
            xmw::SampleData sample;
            std::string error;
            ASSERT_EQ(compose::Synthesize(recipe, sample, error), c.accepted) << c.name;
            if (!c.accepted) {
                // A refused sample must name the reason: it still sounds at its end.
                EXPECT_NE(error.find("still sounds at its end"), std::string::npos) << error;
                continue;
            }
            if (c.loop == compose::Loop::None) {
                // An accepted unlooped sample must be at least 40 dB below its peak over its last
                // 32 frames and end on exactly 0.
                EXPECT_LE(EndLevel(sample, 32), -40.0) << c.name << ", " << bits << " bits";
                EXPECT_EQ(sample.frames.back(), 0) << c.name;
            } else {
                // A looped sample keeps its level up to its end, because the loop carries the
                // sound on.
                EXPECT_GT(EndLevel(sample, 32), -1.0) << c.name;  // untouched
            }
        }
    }
    // Frames before the fade keep their level: a fade of 0.2 s leaves the first 0.3 s alone.
    compose::SampleRecipe recipe;
    // 441 Hz at 22050 Hz is exactly 50 frames a cycle, so the sine's peaks fall on frames.
    recipe.freq = 441;
    recipe.rate = 22050;
    recipe.length = 0.5;
    recipe.fade = 0.2;
    recipe.layers.emplace_back();
    xmw::SampleData sample;
    std::string error;
    ASSERT_TRUE(compose::Synthesize(recipe, sample, error)) << error;
    int early = 0;
    // 0.3 s at 22050 Hz is 6615 frames, all before the 0.2 s fade.
    for (size_t i = 0; i < 22050 * 3 / 10; ++i) early = std::max(early, std::abs(static_cast<int>(sample.frames[i])));
    // 0.8 of 32767 is 26213.6, which rounds to 26214.
    EXPECT_EQ(early, static_cast<int>(std::lround(0.8 * 32767)));
}

TEST(ComposeSynthesis, KeyZonesPlayEveryNoteInTuneAndNearItsSamplesOwnPitch) {
    compose::SampleRecipe recipe;
    recipe.rate = 22050;
    // 22050/64 = 344.5 Hz.
    recipe.period = 64;  // 344.5 Hz: its own pitch lies between E-4 and F-4
    recipe.length = 0.4;
    // Three split points give four zones: everything below C-5, then one octave each, up to note
    // 95.
    recipe.split = {60, 72, 84};  // C-5, C-6, C-7
    recipe.layers.emplace_back();
    recipe.layers[0].wave = compose::Wave::Saw;
    recipe.layers[0].lowpass = 3000;
    recipe.layers[0].decay = 0.05;
    std::vector<compose::SampleRecipe> zones;
    std::string error;
    ASSERT_TRUE(compose::SplitIntoZones(recipe, zones, error)) << error;
    ASSERT_EQ(zones.size(), 4u);
    const int low[4] = {0, 60, 72, 84}, high[4] = {59, 71, 83, 95};
    for (int z = 0; z < 4; ++z) {
        EXPECT_EQ(zones[z].firstNote, low[z]);
        EXPECT_EQ(zones[z].lastNote, high[z]);
        xmw::SampleData sample;
        ASSERT_TRUE(compose::Synthesize(zones[z], sample, error)) << error;
        // 0.4 s at 22050 Hz is 8820 frames in every zone, whatever its period.
        EXPECT_EQ(sample.frames.size(), 8820u) << "zone " << z << " keeps the length in seconds";
        double cycle = zones[z].period;
        // A zone with a shorter cycle gets a cutoff raised by the same ratio, 64 over its period.
        EXPECT_NEAR(zones[z].layers[0].lowpass / 3000.0, 64.0 / cycle, 1e-9) << "the filter moves with the tone";
        EXPECT_EQ(zones[z].layers[0].decay, 0.05);
        for (int note = low[z]; note <= high[z]; ++note) {
            // Here notes count from 0 at C-0, so 48 is C-4 and 57 is A-4 at 440 Hz. Each note must
            // lie within 1/128 semitone of equal temperament.
            double playRate = 8363.0 * std::pow(2.0, (note - 48 + sample.relativeNote + sample.finetune / 128.0) / 12.0);
            double heard = playRate / cycle;
            EXPECT_NEAR(12.0 * std::log2(heard / 440.0), note - 57, 1.0 / 128.0) << "note " << note;
            if (z > 0) {
                // In each zone above the first, every note plays within 7 semitones of the
                // sample's own rate, so none is stretched far.
                EXPECT_LE(std::fabs(12.0 * std::log2(playRate / 22050.0)), 7.0) << "note " << note;
            }
        }
    }
    EXPECT_EQ(zones[0].period, 64.0);  // the zone of its own pitch is the recipe itself

    // In a score, the zones follow the instrument's earlier samples in its note map.
    compose::Score score = Compile("instrument z\n  sample length=0.05 wave=noise decay=0.005 notes=C-0..B-1\n"
                                   "  sample period=64 loop=forward wave=saw notes=C-2..B-7 split=C-5,C-6\n"
                                   "pattern p\n  1: .\norder p\n");
    // Instrument z sits at index 2 of the module's instruments, after the header's beep and hiss.
    const xmw::InstrumentData& z = score.module.instruments.at(2);
    ASSERT_EQ(z.samples.size(), 4u);
    EXPECT_EQ(z.noteSampleMap[23], 0);
    EXPECT_EQ(z.noteSampleMap[24], 1);
    EXPECT_EQ(z.noteSampleMap[59], 1);
    EXPECT_EQ(z.noteSampleMap[60], 2);
    EXPECT_EQ(z.noteSampleMap[72], 3);
    EXPECT_EQ(z.noteSampleMap[95], 3);
}

TEST(ComposeSynthesis, AReverbAddsATailThatFallsSixtyDecibelsInItsTime) {
    // RMS of a stretch given in seconds, counted at 22050 frames a second.
    auto rms = [](const xmw::SampleData& s, double from, double to) {
        double sum = 0;
        size_t a = static_cast<size_t>(from * 22050), b = static_cast<size_t>(to * 22050);
        for (size_t i = a; i < b; ++i) sum += static_cast<double>(s.frames[i]) * s.frames[i];
        return std::sqrt(sum / static_cast<double>(b - a));
    };
    for (double seconds : {0.6, 1.2}) {
        compose::SampleRecipe recipe;
        recipe.length = 2.0;
        recipe.fade = 0.2;
        // The reverb time, in seconds, for the tail to fall 60 dB.
        recipe.reverb = seconds;
        recipe.wet = 0.5;
        recipe.layers.emplace_back();
        recipe.layers[0].wave = compose::Wave::Noise;
        recipe.layers[0].decay = 0.01;  // a short burst: without the room, silent after 0.2 s
        xmw::SampleData wet, dry;
        std::string error;
        ASSERT_TRUE(compose::Synthesize(recipe, wet, error)) << error;
        recipe.reverb = 0;
        ASSERT_TRUE(compose::Synthesize(recipe, dry, error)) << error;
        // Without reverb the burst is silent by 0.25 s. With it, the tail must still be above 100
        // RMS there.
        EXPECT_EQ(rms(dry, 0.25, 0.35), 0.0);
        EXPECT_GT(rms(wet, 0.25, 0.35), 100.0) << seconds;
        // A third of the decay time later, the tail is about 20 dB down.
        double drop = 20 * std::log10(rms(wet, 0.25, 0.35) / rms(wet, 0.25 + seconds / 3, 0.35 + seconds / 3));
        EXPECT_NEAR(drop, 20.0, 4.0) << seconds;
    }
}

// A score body and the frames its one pass must last.
struct LengthCase {
    const char* name;
    const char* patterns;  // pattern lines for a 2-channel song at speed 6, 125 BPM
    int64_t frames;
};

TEST(ComposeLength, OnePassFollowsTheFlowEffectsAsPlaybackDoes) {
    // At speed 6 and 125 BPM a row is 6*882 = 5292 frames.
    const int64_t row = 6 * 882;
    // F96 sets 150 BPM, so a tick is 882*125/150 = 735 frames. EE2 on row 2 plays that row twice
    // more, giving 6 rows. E60 on row 0 and E62 on row 2 play rows 0-2 three times, then row 3: 10
    // rows. D04 on row 1 leaves a after 2 rows and enters b at row 4, so 4 more rows. B01 on b's
    // row 1 jumps back and ends the pass. The restart case plays its three orders once, 12 rows,
    // without counting the wrap.
    const LengthCase cases[] = {
        {"plain rows", "pattern a rows=8\n  1: .\norder a a\n", 16 * row},
        {"speed change", "pattern a rows=4\n  1: .:F03\norder a\n", 4 * 3 * 882},
        {"tempo change", "pattern a rows=4\n  1: .:F96\norder a\n", 4 * 6 * 735},
        {"pattern delay", "pattern a rows=4\n  1: . .:EE2\norder a\n", 6 * row},
        {"pattern loop", "pattern a rows=4\n  1: .:E60 . .:E62 .\norder a\n", 10 * row},
        {"break", "pattern a rows=8\n  1: . .:D04\npattern b rows=8\n  1: .\norder a b\n", (2 + 4) * row},
        {"jump back ends the pass", "pattern a rows=4\n  1: .\npattern b rows=4\n  1: . .:B01\norder a b\n",
         (4 + 2) * row},
        {"restart", "pattern a rows=4\n  1: .\norder a |: a a\n", 12 * row},
    };
    for (const LengthCase& c : cases) {
        compose::Score score = Compile(c.patterns);
        EXPECT_EQ(score.pass.frames, c.frames) << c.name;
    }
}

TEST(ComposeOutput, TheSameScoreGivesTheSameBytes) {
    // A pad of detuned voices with a noise layer, and an 8-bit pluck. The score's sound comes from
    // noise, detune and pluck generators, and the output must still repeat byte for byte.
    std::string body = R"(instrument pad
  sample period=64 length=0.4 loop=pingpong loopstart=0.1 wave=saw voices=4 detune=20
  layer wave=noise gain=0.1 lowpass=3000
  volenv 0:0 10:64 20:40 sustain=2 swell
instrument pluck
  sample period=80 length=0.3 bits=8 wave=pluck fade=0.3
pattern p
  1: C-4@pad E-4@pluck
order p
)";
    compose::Score first = Compile(body), second = Compile(body);
    EXPECT_EQ(xmw::WriteXM(first.module), xmw::WriteXM(second.module));
}

}  // namespace
