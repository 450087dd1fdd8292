// Subsongs, run as a user runs tunecrate-cli: the separate songs of one order list,
// listed by info, rendered one by one or all at once, and tagged with their number.
#include <sndfile.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixtures.h"
#include "loudness.h"
#include "output_fixtures.h"

namespace {

namespace fs = std::filesystem;

// Speed 6 at 125 BPM: 882 frames a tick, 5292 a row, 84672 a pattern of 16 rows.
constexpr size_t PatternFrames = 84672;

// Seven orders, each its own pattern of 16 rows, holding three songs:
//   orders 0-1  jump back to order 0 at their end;
//   order 2     jumps into the first song (so it ends where it enters it);
//   orders 3-6  run to the end of the list, which wraps to the restart position.
// Orders 2 and 3 follow no jump: only their own start reaches them.
xmw::ModuleData ThreeSongs() {
    xmw::ModuleData data = MelodyModule(2, 7);
    data.speed = 6;
    data.bpm = 125;
    for (xmw::PatternData& pattern : data.patterns) {
        xmw::PatternData sized = xmw::EmptyPattern(16, data.channels);
        for (int row = 0; row < 16; ++row)
            for (int c = 0; c < data.channels; ++c) xmw::At(sized, data.channels, row, c) = xmw::At(pattern, data.channels, row, c);
        pattern = sized;
    }
    for (const auto& [pattern, target] : {std::pair{1, 0}, std::pair{2, 0}}) {
        xmw::Cell& cell = xmw::At(data.patterns[pattern], data.channels, 15, 0);
        cell.effect = 0x0B;
        cell.param = static_cast<uint8_t>(target);
    }
    return data;
}

std::vector<int16_t> Samples(const fs::path& path) {
    const std::vector<uint8_t> bytes = ReadWholeFile(path.string());
    std::vector<int16_t> samples;
    for (size_t at = 44; at + 1 < bytes.size(); at += 2) samples.push_back(int16_t(bytes[at] | bytes[at + 1] << 8));
    return samples;
}

class CliSubsongs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(CliPath())) << "build the tunecrate-cli target first";
        folder = TempPath("subsongs", "");
        fs::create_directory(folder);
        module = folder / "three.xm";
        fs::copy_file(WriteTempModule(ThreeSongs(), "subsongs"), module);
    }
    void TearDown() override { fs::remove_all(folder); }
    void Render(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "render");
        const CliRun run = RunCli(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    fs::path folder;
    fs::path module;
};

TEST_F(CliSubsongs, InfoListsEachSongWithItsStartAndLength) {
    const CliRun text = RunCli({"info", module});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // 2, 1 and 4 patterns of 1.92 s each.
    for (const char* line : {"  subsongs         3\n", "      1            order 0, 0:04\n",
                             "      2            order 2, 0:02\n", "      3            order 3, 0:08\n"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;

    const CliRun json = RunCli({"info", "--json", module});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find("\"subsongs\": [{\"number\": 1, \"startOrder\": 0, \"lengthSeconds\": 3.840}, "
                            "{\"number\": 2, \"startOrder\": 2, \"lengthSeconds\": 1.920}, "
                            "{\"number\": 3, \"startOrder\": 3, \"lengthSeconds\": 7.680}]"),
              std::string::npos)
        << json.out;

    // A module of one song lists it alone in JSON and not at all in text.
    const std::string plain = WriteTempModule(MelodyModule(2), "subsongs-plain");
    const CliRun one = RunCli({"info", "--json", plain});
    EXPECT_NE(one.out.find("\"subsongs\": [{\"number\": 1, \"startOrder\": 0, "), std::string::npos) << one.out;
    EXPECT_EQ(RunCli({"info", plain}).out.find("  subsongs "), std::string::npos);
    fs::remove(plain);
}

TEST_F(CliSubsongs, EachSongRendersFromItsOwnStartToItsOwnEnd) {
    Render({module, "--all-subsongs", "-o", folder / "three.wav"});
    const std::vector<int16_t> first = Samples(folder / "three-01.wav");
    const std::vector<int16_t> second = Samples(folder / "three-02.wav");
    const std::vector<int16_t> third = Samples(folder / "three-03.wav");
    EXPECT_EQ(first.size(), 2 * 2 * PatternFrames);
    EXPECT_EQ(second.size(), 2 * 1 * PatternFrames) << "the second song ends where it enters the first";
    EXPECT_EQ(third.size(), 2 * 4 * PatternFrames);
    EXPECT_NE(std::vector<int16_t>(first.begin(), first.begin() + 1000),
              std::vector<int16_t>(second.begin(), second.begin() + 1000));

    // --subsong N renders the same; without it the first plays, as before.
    for (const auto& [number, expected] : {std::pair{"1", &first}, std::pair{"2", &second}, std::pair{"3", &third}}) {
        Render({module, "--subsong", number, "-o", folder / "one.wav"});
        EXPECT_EQ(Samples(folder / "one.wav"), *expected) << "--subsong " << number;
    }
    Render({module, "-o", folder / "default.wav"});
    EXPECT_EQ(Samples(folder / "default.wav"), first);

    // The second song sounds as a module holding its order alone does.
    xmw::ModuleData alone = ThreeSongs();
    alone.orders = {2};
    const fs::path aloneModule = folder / "alone.xm";
    fs::copy_file(WriteTempModule(alone, "subsongs-alone"), aloneModule);
    Render({aloneModule, "-o", folder / "alone.wav"});
    EXPECT_EQ(Samples(folder / "alone.wav"), second);
}

TEST_F(CliSubsongs, CompressedRendersCarryTheSubsongNumberAndAMissingSongIsAUsageError) {
    Render({module, "--subsong", "3", "--seconds", "1", "-o", folder / "third.flac"});
    SF_INFO info{};
    SNDFILE* file = sf_open((folder / "third.flac").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    const char* track = sf_get_string(file, SF_STR_TRACKNUMBER);
    EXPECT_EQ(std::string(track ? track : ""), "3");
    sf_close(file);

    const std::vector<std::vector<std::string>> refused = {
        {"render", module, "--subsong", "4", "-o", folder / "x.wav"},
        {"play", module, "--subsong", "4", "--seconds", "1"},
    };
    for (const std::vector<std::string>& arguments : refused) {
        const CliRun run = RunCli(arguments, {{"SDL_AUDIODRIVER=dummy"}});
        EXPECT_EQ(run.exitCode, 2) << arguments[0];
        EXPECT_NE(run.err.find("--subsong 4, but " + module.string() + " has 3 subsongs"), std::string::npos)
            << run.err;
    }
    EXPECT_FALSE(fs::exists(folder / "x.wav"));
    const CliRun both = RunCli({"render", module, "--subsong", "2", "--all-subsongs", "-o", folder / "x.wav"});
    EXPECT_EQ(both.exitCode, 2);
}

TEST_F(CliSubsongs, PlayOnTheDiskDriverPlaysTheSubsongRenderWrites) {
    const fs::path raw = folder / "heard.raw";
    const CliRun play = RunCli({"play", module, "--subsong", "2"},
                               {{"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw.string()}});
    ASSERT_EQ(play.exitCode, 0) << play.err;
    Render({module, "--subsong", "2", "-o", folder / "second.wav"});
    const std::vector<int16_t> rendered = Samples(folder / "second.wav");
    const std::vector<uint8_t> bytes = ReadWholeFile(raw.string());
    std::vector<int16_t> heard;
    for (size_t at = 0; at + 1 < bytes.size(); at += 2) heard.push_back(int16_t(bytes[at] | bytes[at + 1] << 8));
    // SDL writes whole buffers of silence before the song starts; the song sounds at once.
    size_t start = 0;
    while (start < heard.size() && heard[start] == 0) ++start;
    start -= start % 2048;
    ASSERT_GT(heard.size(), start + 20000);
    EXPECT_TRUE(std::equal(heard.begin() + long(start), heard.begin() + long(start) + 20000, rendered.begin()))
        << "the device's first samples are not the second song's";
}

// --normalize measures each subsong by itself and says so for each.
TEST_F(CliSubsongs, NormalizeMeasuresEachSubsongOnItsOwn) {
    const CliRun run = RunCli({"render", module, "--all-subsongs", "--normalize", "-20", "-o", (folder / "n.wav").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (int k = 1; k <= 3; ++k) {
        EXPECT_NE(run.out.find("subsong " + std::to_string(k) + " at "), std::string::npos) << run.out;
        loudness::LoudnessFigures figures;
        std::string error;
        ASSERT_TRUE(loudness::MeasureWavFile((folder / ("n-0" + std::to_string(k) + ".wav")).string(), figures, error))
            << error;
        EXPECT_NEAR(figures.integratedLufs, -20, 0.1) << k;
    }
}

}  // namespace
