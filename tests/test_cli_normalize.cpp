// tunecrate-cli render --normalize: each song measured, then rendered at the gain that
// brings its integrated loudness to the target; held below clipping with a warning;
// each module of a batch on its own; the usage errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixtures.h"
#include "loudness.h"
#include "output_fixtures.h"

namespace {

namespace fs = std::filesystem;

loudness::LoudnessFigures Measure(const std::string& wav) {
    loudness::LoudnessFigures figures;
    std::string error;
    EXPECT_TRUE(loudness::MeasureWavFile(wav, figures, error)) << error;
    return figures;
}

class CliNormalize : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(CliPath())) << "build the tunecrate-cli target first";
        module = WriteTempModule(MelodyModule(8), "normalize");
        folder = TempPath("normalize", "");
        fs::create_directory(folder);
        wav = (fs::path(folder) / "out.wav").string();
    }
    void TearDown() override {
        std::remove(module.c_str());
        fs::remove_all(folder);
    }
    std::string module;
    std::string folder;
    std::string wav;
};

TEST_F(CliNormalize, RendersTheSongAtTheTargetLoudness) {
    const double plain = Measure((RunCli({"render", module, "-o", wav}), wav)).integratedLufs;
    for (const char* target : {"-16", "-23", "-30.5"}) {
        const CliRun run = RunCli({"render", module, "--normalize", target, "-o", wav});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "") << target;
        const loudness::LoudnessFigures figures = Measure(wav);
        EXPECT_NEAR(figures.integratedLufs, std::stod(target), 0.1) << target << " from " << plain;
        EXPECT_EQ(figures.clipped, 0) << target;
        EXPECT_NE(run.out.find("LUFS: gain"), std::string::npos) << run.out;
    }
}

// A target the song cannot reach without clipping: the gain is held so that the peak
// stays below full scale, and a warning names the level reached instead.
TEST_F(CliNormalize, AGainThatWouldClipIsHeldBelowFullScaleWithAWarning) {
    const CliRun run = RunCli({"render", module, "--normalize", "0", "-o", wav});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("warning: " + module + " reaches "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("LUFS, not 0.0"), std::string::npos) << run.err;
    const loudness::LoudnessFigures figures = Measure(wav);
    EXPECT_EQ(figures.clipped, 0);
    // The peak reaches the limit (32766 of 32768) to within a sample step.
    EXPECT_LE(figures.peakDbfs, 20 * std::log10(32766.0 / 32768.0) + 1e-9);
    EXPECT_GT(figures.peakDbfs, 20 * std::log10(32765.0 / 32768.0) - 1e-9);
    EXPECT_LT(figures.integratedLufs, -0.5);
    // The warning's level is the one the file holds.
    const size_t at = run.err.find(" reaches ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NEAR(std::stod(run.err.substr(at + 9)), figures.integratedLufs, 0.1) << run.err;
}

// Modules of different loudness in one batch each reach the target.
TEST_F(CliNormalize, EachModuleOfABatchIsMeasuredOnItsOwn) {
    const std::string quiet = WriteTempModule(MelodyModule(2), "normalize-quiet");
    const std::string out = folder + "/batch/";
    const CliRun run = RunCli({"render", module, quiet, "--normalize", "-20", "-o", out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
        EXPECT_NEAR(Measure(entry.path().string()).integratedLufs, -20, 0.1) << entry.path();
        ++files;
    }
    EXPECT_EQ(files, 2);
    std::remove(quiet.c_str());
}

// Stems take the gain measured on their mix, so that they still add up to it.
TEST_F(CliNormalize, StemsTakeTheGainOfTheirMix) {
    const CliRun mix = RunCli({"render", module, "--normalize", "-18", "-o", wav});
    const CliRun stems = RunCli({"render", module, "--normalize", "-18", "--stems", "-o", wav});
    ASSERT_EQ(mix.exitCode, 0) << mix.err;
    ASSERT_EQ(stems.exitCode, 0) << stems.err;
    const size_t at = mix.out.find("LUFS: gain ");
    ASSERT_NE(at, std::string::npos) << mix.out;
    const std::string gain = mix.out.substr(at, mix.out.find('\n', at) - at);
    EXPECT_NE(stems.out.find(gain), std::string::npos) << stems.out;
    EXPECT_EQ(stems.out.find("LUFS: gain"), stems.out.rfind("LUFS: gain")) << "measured once, for the mix";
    EXPECT_TRUE(fs::exists(folder + "/out-01.wav"));
}

TEST_F(CliNormalize, UsageErrorsSayWhyAndWriteNothing) {
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    const Case cases[] = {
        {{"render", module, "-o", wav, "--normalize", "1"}, "--normalize takes a loudness in LUFS from -60 to 0"},
        {{"render", module, "-o", wav, "--normalize", "-60.5"}, "--normalize takes"},
        {{"render", module, "-o", wav, "--normalize", "loud"}, "--normalize takes"},
        {{"render", module, "-o", wav, "--normalize", "-16", "--gain", "3"}, "give --gain or --normalize, not both"},
        {{"play", module, "--normalize", "-16"}, "--normalize is not an option of play"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.reason;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(wav)) << c.reason;
    }
}

}  // namespace
