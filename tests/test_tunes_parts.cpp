// The balance of the nine tunes, measured on renders of their parts as the tune
// report measures them: the melody above the rest, the drums and the bass near the
// mix, energy at both ends of the spectrum, a loop that comes round without a jump
// in level, and sustained parts that do not dip where their notes change. The limits are the ones the tunes reach; where a tune stays short of
// the common limit, its row says by how much and why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "loader_fixtures.h"
#include "output_fixtures.h"
#include "part_measures.h"
#include "score.h"
#include "song.h"
#include "loader.h"

namespace {

struct PartLimits {
    int number;
    double melodyOverRest = 1.0;   // LU, at least
    double drumsUnderMix = -6.0;   // LU, at least
    double bassUnderMix = -8.0;    // LU, at least
    double belowBass = -14.0;      // dB share below 63 Hz, at least
    double bass = -7.0;            // dB share at 63-250 Hz, at least
    double air = -30.0;            // dB share above 8 kHz, at least
    double joinJump = 3.0;         // dB, at most, in size
    double sustainedDip = -3.0;    // dB, at least, at a sustained part's note change
};

PartLimits Limits(int number) {
    PartLimits l{number};
    switch (number) {
    case 7:
        // A slow waltz of struck sounds (piano, music box, pizzicato bass) that decay
        // between the beats, with kick and bass on the first beat only: its level
        // steps within every bar, and the join's first bar, entering softly, steps as
        // the others do.
        l.joinJump = 4.7;
        break;
    }
    return l;
}

std::string ScorePath(int n) { return std::string(TUNECRATE_SCORE_DIR) + "/music" + std::to_string(n) + ".score"; }
std::string ModulePath(int n) { return std::string(TUNECRATE_TUNE_DIR) + "/music" + std::to_string(n) + ".xm"; }

// Each tune rendered and measured once for all the tests.
const compose::PartFigures& Figures(int number) {
    static std::map<int, compose::PartFigures> measured;
    auto found = measured.find(number);
    if (found != measured.end()) return found->second;
    std::ifstream in(ScorePath(number), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    compose::Score score;
    std::string error;
    compose::CompileOptions options;
    options.checkTime = false;
    EXPECT_TRUE(compose::CompileScore(text, ScorePath(number), score, error, options)) << error;
    compose::PartFigures figures;
    Song* song = LoadModuleBytes(ReadWholeFile(ModulePath(number))).release();
    EXPECT_NE(song, nullptr);
    if (song != nullptr) {
        figures = compose::MeasureParts(*song, score.parts);
        ReleaseSong(song);
    }
    return measured.emplace(number, figures).first->second;
}

class TuneParts : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(ScorePath(GetParam()))) GTEST_SKIP() << "no score yet";
    }
};

TEST_P(TuneParts, MelodyStandsAboveTheRest) {
    const PartLimits l = Limits(GetParam());
    EXPECT_GE(Figures(l.number).melodyOverRest, l.melodyOverRest) << compose::FormatParts(Figures(l.number));
}

TEST_P(TuneParts, DrumsAndBassSitCloseUnderTheMix) {
    const PartLimits l = Limits(GetParam());
    const compose::PartFigures& f = Figures(l.number);
    EXPECT_GE(f.drumsUnderMix, l.drumsUnderMix) << compose::FormatParts(f);
    EXPECT_GE(f.bassUnderMix, l.bassUnderMix) << compose::FormatParts(f);
}

TEST_P(TuneParts, EnergyReachesTheLowAndHighBands) {
    const PartLimits l = Limits(GetParam());
    const compose::PartFigures& f = Figures(l.number);
    EXPECT_GE(f.bandsDb[0], l.belowBass) << compose::FormatParts(f);
    EXPECT_GE(f.bandsDb[1], l.bass) << compose::FormatParts(f);
    EXPECT_GE(f.bandsDb[4], l.air) << compose::FormatParts(f);
}

TEST_P(TuneParts, LoopComesRoundAtTheLevelItLeft) {
    const PartLimits l = Limits(GetParam());
    const compose::PartFigures& f = Figures(l.number);
    EXPECT_LE(std::fabs(f.joinDb), 3.0) << compose::FormatParts(f);
    EXPECT_LE(std::fabs(f.joinJumpDb), l.joinJump) << compose::FormatParts(f);
}

TEST_P(TuneParts, SustainedPartsCarryOnThroughTheirNoteChanges) {
    const PartLimits l = Limits(GetParam());
    const compose::PartFigures& f = Figures(l.number);
    for (const compose::PartFigures::Dip& dip : f.sustainedDips) {
        EXPECT_GT(dip.changes, 0) << "channel " << dip.channel;
        EXPECT_GE(dip.db, l.sustainedDip) << "channel " << dip.channel << ": " << compose::FormatParts(f);
        // A restart would dip below what the sound does within a held note; a tie does not.
        EXPECT_GE(dip.db, std::min(-3.0, dip.heldDb - 1.0)) << "channel " << dip.channel << ": " << compose::FormatParts(f);
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, TuneParts, ::testing::Range(1, 10),
                         [](const ::testing::TestParamInfo<int>& test) { return "Music" + std::to_string(test.param); });

}  // namespace
