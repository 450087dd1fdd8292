// The part measures of the tune report, on small scores whose figures are known:
// a part's level against the others over the blocks where it sounds, the share of
// energy per band, the level change where the loop comes round, and the dips of a
// sustained part where its notes change.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "loader.h"
#include "memorystream.h"
#include "part_measures.h"
#include "score.h"

namespace {

// Three tones on their own channels, 64 rows of 0.12 s a pattern.
const char* const Header = R"(title "Parts"
channels 3
instrument tone
  sample freq=440 length=0.5 loop=forward wave=sine
instrument hiss
  sample rate=44100 length=0.5 loop=forward wave=noise highpass=12000
)";

compose::PartFigures Measure(const std::string& body) {
    compose::Score score;
    std::string error;
    EXPECT_TRUE(compose::CompileScore(std::string(Header) + body, "p.score", score, error)) << error;
    const std::vector<uint8_t> bytes = xmw::WriteXM(score.module);
    ServeMemoryBytes(bytes.data(), bytes.size());
    Song* song = LoadSong(MemoryStreamCallbacks(), "p").song;
    EXPECT_NE(song, nullptr);
    compose::PartFigures figures;
    if (song == nullptr) return figures;
    figures = compose::MeasureParts(*song, score.parts);
    ReleaseSong(song);
    return figures;
}

TEST(ComposeParts, APartIsWeighedOverTheBlocksWhereItSounds) {
    // The melody sounds in the first half only, at twice the other tone's volume (+6 dB);
    // the drums (a third tone at a quarter of the volume) throughout.
    compose::PartFigures f = Measure(R"(parts melody=1 drums=3
pattern p rows=64
  1: A-5@tone:v64 .*31 == .*31
  2: G-5@tone:v32 .*63
  3: B-5@tone:v16 .*63
order |: p
)");
    EXPECT_NEAR(f.melodyOverRest, 10.0 * std::log10(1.0 / (0.25 + 0.0625)), 0.3);
    // Against the mix: 0.0625 of 1.3125 in the first half, of 0.3125 in the second.
    EXPECT_NEAR(f.drumsUnderMix, 10.0 * std::log10(0.0625 * 2 / (1.3125 + 0.3125)), 0.3);
    EXPECT_TRUE(std::isnan(f.bassUnderMix));
}

TEST(ComposeParts, EachBandHoldsTheEnergyOfItsTones) {
    struct Case {
        const char* cell;
        int band;
    };
    const Case cases[] = {{"E-1@tone", 0}, {"A-2@tone", 1}, {"A-5@tone", 2}, {"A-7@tone", 2}, {"C-4@hiss", 4}};
    for (const Case& c : cases) {
        compose::PartFigures f = Measure("pattern p rows=64\n  1: " + std::string(c.cell) + " .*63\norder |: p\n");
        EXPECT_GT(f.bandsDb[c.band], -1.0) << c.cell;
        for (int b = 0; b < compose::BandCount; ++b) {
            if (std::abs(b - c.band) <= 1) continue;  // a filter's skirt reaches the next band
            EXPECT_LT(f.bandsDb[b], -20.0) << c.cell << " band " << b;
        }
    }
}

TEST(ComposeParts, TheJoinComparesTheLoopsStartWithThePassBeforeIt) {
    // Pass 1 ends in the quiet pattern, pass 2 starts in the loud one, 12 dB apart.
    compose::PartFigures f = Measure(R"(pattern loud rows=64
  1: A-5@tone:v64 .*63
pattern quiet rows=64
  1: A-5@tone:v16 .*63
order |: loud quiet
)");
    EXPECT_NEAR(f.joinDb, 12.0, 0.5);
    EXPECT_NEAR(f.joinJumpDb, 12.0, 0.5);
    compose::PartFigures level = Measure("pattern p rows=64\n  1: A-5@tone .*63\norder |: p\n");
    EXPECT_NEAR(level.joinDb, 0.0, 0.2);
    EXPECT_NEAR(level.joinJumpDb, 0.0, 0.2);
}

TEST(ComposeParts, ASustainedPartDipsOnlyWhereItsNotesStartOver) {
    // A pad whose envelope starts 18 dB down and rises over 20 ticks (0.4 s): chords
    // that start over dip; the same chords tied keep their level, and a tie to a
    // softer volume is a step to a new level, not a dip.
    const std::string pad = R"(instrument pad
  sample freq=440 length=0.5 loop=forward wave=sine
  volenv 0:8 20:64 sustain=1
parts sustained=1
)";
    struct Case {
        const char* name;
        const char* lines;
        double lowest, highest;
    };
    const Case cases[] = {
        {"restarted", "  1: A-4@pad .*15 C-5@pad .*15 E-5@pad .*15 A-4@pad .*15\n", -HUGE_VAL, -10.0},
        {"tied", "  1: A-4@pad .*15 C-5@pad .*15 E-5@pad .*15 A-4@pad .*15\nlegato 1\n", -1.0, 0.0},
        {"stepped down", "  1: A-4@pad .*15 C-5@pad:v16 .*15 E-5@pad:v16 .*15 A-4@pad:v16 .*15\nlegato 1\n", -1.0, 0.0},
    };
    for (const Case& c : cases) {
        // The intro's held note leads into the loop as the loop's end does, so that the
        // loop's first chord ties on wherever it is played.
        compose::PartFigures f = Measure(pad + "pattern i rows=16\n  1: A-4@pad\npattern p rows=64\n" + c.lines + "order i |: p\n");
        ASSERT_EQ(f.sustainedDips.size(), 1u) << c.name;
        const compose::PartFigures::Dip& dip = f.sustainedDips[0];
        EXPECT_EQ(dip.channel, 1) << c.name;
        EXPECT_GE(dip.changes, 4) << c.name;  // four changes in the pass, one where it comes round
        EXPECT_GE(dip.db, c.lowest) << c.name;
        EXPECT_LE(dip.db, c.highest) << c.name;
        EXPECT_GT(dip.heldDb, -1.0) << c.name;  // a steady tone holds its level within a note
    }
}

}  // namespace
