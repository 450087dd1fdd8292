// The nine built-in tunes: each score builds the module that is embedded, the same
// bytes every time; the module loads, carries its catalogue title, lasts its
// catalogue time for one pass, leaves no sample ringing at its end, and plays at a
// common loudness, with some width and without clipping at the engine's levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mixer.h"
#include "output.h"
#include "loader_fixtures.h"
#include "output_fixtures.h"
#include "loudness.h"
#include "score.h"
#include "sequencer.h"
#include "song.h"
#include "playlength.h"
#include "render.h"
#include "render_fixtures.h"

namespace {

struct CatalogueEntry {
    int number;
    const char* title;
    int seconds;  // the time the catalogue shows
};

const CatalogueEntry Catalogue[] = {
    {1, "That night", 117},  {2, "Titans_of_demo", 188}, {3, "I miss You", 108},
    {4, "Dream", 102},       {5, "My Quillon", 164},     {6, "Littlegerscener", 161},
    {7, "Memories", 122},    {8, "Flip my friend", 177}, {9, "next2me", 83},
};

void PrintTo(const CatalogueEntry& e, std::ostream* os) { *os << "MUSIC" << e.number << " \"" << e.title << "\""; }

std::string ScorePath(int n) { return std::string(TUNECRATE_SCORE_DIR) + "/music" + std::to_string(n) + ".score"; }
std::string ModulePath(int n) { return std::string(TUNECRATE_TUNE_DIR) + "/music" + std::to_string(n) + ".xm"; }

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Tune : public ::testing::TestWithParam<CatalogueEntry> {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(ScorePath(GetParam().number))) GTEST_SKIP() << "no score yet";
    }
};

TEST_P(Tune, ScoreBuildsTheEmbeddedModuleByteForByte) {
    const CatalogueEntry& e = GetParam();
    std::string text = ReadText(ScorePath(e.number));
    std::vector<uint8_t> built[2];
    for (auto& bytes : built) {
        compose::Score score;
        std::string error;
        ASSERT_TRUE(compose::CompileScore(text, ScorePath(e.number), score, error)) << error;
        bytes = xmw::WriteXM(score.module);
    }
    EXPECT_EQ(built[0], built[1]);
    EXPECT_EQ(built[0], ReadWholeFile(ModulePath(e.number)));
}

TEST_P(Tune, UnloopedSamplesHaveDiedAwayByTheirLastFrames) {
    const CatalogueEntry& e = GetParam();
    compose::Score score;
    std::string error;
    ASSERT_TRUE(compose::CompileScore(ReadText(ScorePath(e.number)), ScorePath(e.number), score, error)) << error;
    for (const xmw::InstrumentData& instrument : score.module.instruments)
        for (const xmw::SampleData& sample : instrument.samples) {
            if (sample.loopType != xmw::NoLoop || sample.frames.empty()) continue;
            int peak = 0, tail = 0;
            for (size_t i = 0; i < sample.frames.size(); ++i) {
                int v = std::abs(static_cast<int>(sample.frames[i]));
                peak = std::max(peak, v);
                if (i + 32 >= sample.frames.size()) tail = std::max(tail, v);
            }
            // 40 dB below the peak over the last 32 frames: a note that plays to the end does not click.
            EXPECT_LE(tail * 100, peak) << instrument.name << ": " << tail << " of " << peak;
        }
}

TEST_P(Tune, LoadsWithItsCatalogueTitleAndLastsItsCatalogueTime) {
    const CatalogueEntry& e = GetParam();
    std::vector<uint8_t> bytes = ReadWholeFile(ModulePath(e.number));
    ASSERT_GT(bytes.size(), 60u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[17])).substr(0, 20), e.title);
    Song* song = LoadModuleBytes(bytes).release();
    ASSERT_NE(song, nullptr);
    int64_t frames = MeasurePlayLength(*song, 1, int64_t(44100) * 600);
    EXPECT_LT(std::fabs(static_cast<double>(frames) / 44100.0 - e.seconds), 1.0) << frames << " frames";
    FreeSong(song);
}

// One pass through the engine, measured as the loudness report measures a rendered file.
loudness::LoudnessFigures OnePassFigures(int number) {
    Song* song = LoadModuleBytes(ReadWholeFile(ModulePath(number))).release();
    EXPECT_NE(song, nullptr);
    if (song == nullptr) return {};
    int64_t frames = MeasurePlayLength(*song, 1, int64_t(44100) * 600);
    loudness::LoudnessMeter meter(44100);
    ForEachRenderedBlock(*song, frames, [&](const float* block, int64_t done) {
        meter.Add(block, static_cast<size_t>(std::min<int64_t>(RenderBlockFrames, frames - done)));
    });
    FreeSong(song);
    return meter.Result();
}

// About -16 LUFS, a stereo image of some width, and nothing at or beyond full scale.
TEST_P(Tune, PlaysOnePassAtTheCommonLoudnessWideAndUnclipped) {
    loudness::LoudnessFigures f = OnePassFigures(GetParam().number);
    EXPECT_NEAR(f.integratedLufs, -16.0, 1.5);
    EXPECT_GE(f.sideToMidDb, -18.0);
    EXPECT_EQ(f.clipped, 0);
    EXPECT_LT(f.peakDbfs, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, Tune, ::testing::ValuesIn(Catalogue),
                         [](const ::testing::TestParamInfo<CatalogueEntry>& test) {
                             return "Music" + std::to_string(test.param.number);
                         });

TEST(Tunes, AllNinePlayWithinTwoLoudnessUnitsOfEachOther) {
    double quietest = HUGE_VAL, loudest = -HUGE_VAL;
    for (const CatalogueEntry& e : Catalogue) {
        if (!std::filesystem::exists(ModulePath(e.number))) continue;
        double lufs = OnePassFigures(e.number).integratedLufs;
        quietest = std::min(quietest, lufs);
        loudest = std::max(loudest, lufs);
    }
    EXPECT_LE(loudest - quietest, 2.0) << quietest << " to " << loudest << " LUFS";
}

TEST(Tunes, AllTogetherStayUnderTwoMegabytes) {
    uintmax_t total = 0;
    for (const CatalogueEntry& e : Catalogue)
        if (std::filesystem::exists(ModulePath(e.number))) total += std::filesystem::file_size(ModulePath(e.number));
    EXPECT_LT(total, 2u * 1024 * 1024);
}

}  // namespace
