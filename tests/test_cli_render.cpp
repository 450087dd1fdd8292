// tunecrate-cli render and play, run as the user runs them: the WAV file, its
// length, determinism, the one-pass length, the error paths, and `play` on SDL's
// disk audio driver writing the bytes `render` writes.
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixtures.h"
#include "loader_fixtures.h"
#include "mod_fixtures.h"
#include "output.h"
#include "output_fixtures.h"
#include "render_fixtures.h"

namespace {

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& bytes, size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); }

// Files in the temporary directory whose names start with `prefix`.
int CountFilesStartingWith(const std::string& directory, const std::string& prefix) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) ++count;
    return count;
}

class CliRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(CliPath())) << "build the tunecrate-cli target first";
        module = WriteTempModule(MelodyModule(8), "melody");
        wav = TempPath("render", ".wav");
    }
    void TearDown() override {
        std::remove(module.c_str());
        std::remove(wav.c_str());
    }
    // Renders the module (a path or --tune N) with the options to `wav` and gives
    // the file's bytes; fails the test on a non-zero exit.
    std::vector<uint8_t> Render(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "render");
        arguments.insert(arguments.end(), {"-o", wav});
        const CliRun run = RunCli(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return ReadWholeFile(wav);
    }
    std::string module;
    std::string wav;
};

// Speed 6 at 125 BPM: 882 frames a tick, 5292 a row.
constexpr uint32_t RowFrames = 5292;

xmw::ModuleData Song16Rows(int orderCount) {
    xmw::ModuleData data = MelodyModule(2, orderCount);
    data.speed = 6;
    data.bpm = 125;
    for (xmw::PatternData& pattern : data.patterns) {
        xmw::PatternData sized = xmw::EmptyPattern(16, data.channels);
        for (int row = 0; row < 16; ++row)
            for (int c = 0; c < data.channels; ++c) {
                xmw::Cell cell = xmw::At(pattern, data.channels, row, c);
                cell.effect = 0;
                cell.param = 0;
                xmw::At(sized, data.channels, row, c) = cell;
            }
        pattern = sized;
    }
    return data;
}

}  // namespace

TEST_F(CliRenderTest, WavHeaderDescribesSixteenBitStereoAndTheExactLength) {
    struct Case {
        const char* seconds;
        uint32_t frames;  // rounded down to whole frames
    };
    const Case cases[] = {{"1", 44100}, {"0.5", 22050}, {"2.00001", 88200}, {"0.0000227", 1}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> file = Render({module, "--seconds", c.seconds});
        ASSERT_EQ(file.size(), 44u + c.frames * 4) << "--seconds " << c.seconds;
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
        EXPECT_EQ(Le32(file, 4), 36 + c.frames * 4);
        EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(Le32(file, 16), 16u);
        EXPECT_EQ(Le16(file, 20), 1);  // PCM
        EXPECT_EQ(Le16(file, 22), 2);
        EXPECT_EQ(Le32(file, 24), 44100u);
        EXPECT_EQ(Le32(file, 28), 176400u);
        EXPECT_EQ(Le16(file, 32), 4);
        EXPECT_EQ(Le16(file, 34), 16);
        EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
        EXPECT_EQ(Le32(file, 40), c.frames * 4);
    }
}

TEST_F(CliRenderTest, RenderHoldsTheEnginesBlocksAndIsTheSameOnEveryRun) {
    const std::vector<uint8_t> first = Render({module, "--seconds", "3"});
    const std::vector<uint8_t> second = Render({module, "--seconds", "3"});
    EXPECT_TRUE(first == second);

    // The same song rendered here, block after block, as the device would get it.
    const std::vector<uint8_t> bytes = ReadWholeFile(module);
    Song* song = LoadModuleBytes(bytes).release();
    ASSERT_NE(song, nullptr);
    song->rules = Ft2Rules;  // a module file plays by FT2's rules unless --mode says otherwise
    const std::vector<uint8_t> engine = RenderedPcm(*song, 3 * 176400);
    FreeSong(song);
    ASSERT_EQ(first.size(), 44 + engine.size());
    EXPECT_TRUE(std::equal(engine.begin(), engine.end(), first.begin() + 44));
}

// --seconds stops a render early; it never adds passes of its own, as players of
// module files end where the song ends.
TEST_F(CliRenderTest, SecondsCutThePassesShortButNeverLengthenThem) {
    const size_t pass = Render({module}).size() - 44;
    ASSERT_GT(pass, 4u * 44100);
    EXPECT_EQ(Render({module, "--seconds", "600"}).size() - 44, pass);
    EXPECT_EQ(Render({module, "--seconds", "600", "--loops", "2"}).size() - 44, 2 * pass);
    EXPECT_EQ(Render({module, "--seconds", "1", "--loops", "2"}).size() - 44, 4u * 44100);
}

TEST_F(CliRenderTest, OnePassEndsAtTheWrapAJumpBackOrARepeatedPosition) {
    struct Case {
        const char* name;
        xmw::ModuleData module;
        const char* loops;
        uint32_t rows;
    };
    // Two orders, then the wrap to order 0.
    xmw::ModuleData wrap = Song16Rows(2);
    // Order 2 row 4 jumps back to order 1: 16 + 16 + 5 rows; a second pass is
    // order 1 and order 2 up to the jump again: 16 + 5 rows.
    xmw::ModuleData jump = Song16Rows(3);
    xmw::At(jump.patterns[2], jump.channels, 4, 0).effect = 0x0B;
    xmw::At(jump.patterns[2], jump.channels, 4, 0).param = 1;
    // Rows 0-3 played twice by a pattern loop, then the rest, then the wrap: the
    // repeated rows differ in their loop state and do not end the pass.
    xmw::ModuleData loop = Song16Rows(1);
    xmw::At(loop.patterns[0], loop.channels, 0, 1).effect = 0x0E;
    xmw::At(loop.patterns[0], loop.channels, 0, 1).param = 0x60;
    xmw::At(loop.patterns[0], loop.channels, 3, 1).effect = 0x0E;
    xmw::At(loop.patterns[0], loop.channels, 3, 1).param = 0x61;
    const Case cases[] = {
        {"wrap", wrap, "1", 32},         {"wrap", wrap, "2", 64},       {"jump back", jump, "1", 37},
        {"jump back", jump, "2", 37 + 21}, {"pattern loop", loop, "1", 20},
    };
    for (const Case& c : cases) {
        const std::string path = WriteTempModule(c.module, "pass");
        const std::vector<uint8_t> file = Render({path, "--loops", c.loops});
        std::remove(path.c_str());
        EXPECT_EQ(file.size(), 44u + c.rows * RowFrames * 4) << c.name << ", --loops " << c.loops;
    }
    // Without an option: one pass.
    const std::string path = WriteTempModule(jump, "pass");
    EXPECT_EQ(Render({path}).size(), 44u + 37 * RowFrames * 4);
    std::remove(path.c_str());
}

TEST_F(CliRenderTest, RefusedInputOrUnwritableOutputExitsOneAndLeavesNoFile) {
    const std::string garbage = TempPath("garbage", ".xm");
    {
        std::FILE* f = std::fopen(garbage.c_str(), "wb");
        std::fputs("This is a text file and no module at all, however long it may be made to be.\n", f);
        std::fclose(f);
    }
    std::vector<uint8_t> valid = ReadWholeFile(module);
    const std::string truncated = TempPath("truncated", ".xm");
    {
        std::FILE* f = std::fopen(truncated.c_str(), "wb");
        std::fwrite(valid.data(), 1, 70, f);  // cut inside the header
        std::fclose(f);
    }
    const std::string directory = std::filesystem::path(wav).parent_path().string();
    const std::string stem = std::filesystem::path(wav).filename().string();
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        rlim_t fileLimit;
        const char* reason;  // part of the message on stderr
    };
    const Case cases[] = {
        {"not a module", {"render", garbage, "-o", wav, "--seconds", "1"}, 0, "cannot load"},
        {"truncated module", {"render", truncated, "-o", wav, "--seconds", "1"}, 0, "cannot load"},
        {"missing file", {"render", garbage + ".none", "-o", wav}, 0, "cannot load"},
        {"no such directory", {"render", module, "-o", directory + "/no-such-dir/x.wav", "--seconds", "1"}, 0,
         "No such file or directory"},
        {"disk full half way", {"render", module, "-o", wav, "--seconds", "10"}, 100000, "File too large"},
    };
    for (const Case& c : cases) {
        CliOptions options;
        options.fileLimit = c.fileLimit;
        const CliRun run = RunCli(c.arguments, options);
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(CountFilesStartingWith(directory, stem), 0) << c.name << ": something was left behind";
    }
    std::remove(garbage.c_str());
    std::remove(truncated.c_str());
}

TEST_F(CliRenderTest, UsageErrorsExitTwoSayWhyAndWriteNothing) {
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    const std::string folder = std::filesystem::path(wav).parent_path().string();
    const std::string aiff = TempPath("render", ".aiff");
    const std::string flac = TempPath("render", ".flac");
    const Case cases[] = {
        {{"render", module}, "no output given"},
        {{"render", "-o", wav}, "no module given"},
        {{"render", module, "-o", wav, "--seconds", "-1"}, "--seconds takes a number of seconds above 0"},
        // Nothing to write is no render: 0 seconds, and less than one frame.
        {{"render", module, "-o", wav, "--seconds", "0"}, "--seconds takes a number of seconds above 0"},
        {{"render", module, "-o", wav, "--seconds", "0.00002"}, "one frame at least"},
        {{"render", module, "-o", wav, "--loops", "0"}, "--loops takes"},
        {{"render", "--tune", "10", "-o", wav}, "--tune takes"},
        {{"render", module, "-o", wav, "--bogus"}, "unknown option --bogus"},
        {{"render", module, "-o", wav, "--gain", "25"}, "--gain takes"},
        {{"render", module, "-o", wav, "--gain", "-60.5"}, "--gain takes"},
        {{"render", module, "-o", wav, "--gain", "1e1"}, "--gain takes"},
        {{"render", module, "-o", wav, "--gain", "--3"}, "--gain takes"},
        {{"render", module, "-o", wav, "--gain", ""}, "--gain takes"},
        {{"render", module, "-o", wav, "--interpolation", "spline"}, "--interpolation takes"},
        {{"render", module, "-o", wav, "--stereo", "101"}, "--stereo takes"},
        {{"render", module, "-o", wav, "--stereo", "-5"}, "--stereo takes"},
        // The extension says what the file holds.
        {{"render", module, "-o", aiff}, "the output's extension .aiff names no format written here"},
        {{"render", module, "-o", flac, "--format", "mp3"}, "the output's extension .flac does not match --format mp3"},
        {{"render", module, "-o", wav, "--format", "ogg"}, "the output's extension .wav does not match --format ogg"},
        // Channels the module lacks (it has 8), whether heard alone or muted.
        {{"render", module, "-o", wav, "--solo", "9"}, "--solo names channel 9, but " + module + " has 8 channels"},
        {{"render", module, "-o", wav, "--mute", "2,7-12"}, "--mute names channel 12, but " + module + " has 8 channels"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.arguments.back();
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.arguments.back() << ": " << run.err;
        EXPECT_NE(run.err.find("usage: tunecrate-cli render"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(wav) || std::filesystem::exists(aiff) || std::filesystem::exists(flac))
            << c.arguments.back();
    }
    // Play refuses channels the module lacks as render does.
    const CliRun play = RunCli({"play", module, "--solo", "1,9", "--seconds", "1"}, {{"SDL_AUDIODRIVER=dummy"}});
    EXPECT_EQ(play.exitCode, 2);
    EXPECT_NE(play.err.find("--solo names channel 9, but " + module + " has 8 channels"), std::string::npos) << play.err;
}

// --gain moves the level by its decibels: 6.02 dB less halves every sample (to
// rounding), and a gain of 0, with or without a sign, leaves the bytes alone.
TEST_F(CliRenderTest, GainChangesTheLevelByItsDecibels) {
    const std::vector<uint8_t> plain = Render({module, "--seconds", "2"});
    EXPECT_TRUE(Render({module, "--seconds", "2", "--gain", "0"}) == plain);
    EXPECT_TRUE(Render({module, "--seconds", "2", "--gain=-0.0"}) == plain);
    const std::vector<uint8_t> lower = Render({module, "--seconds", "2", "--gain", "-6.0206"});
    const std::vector<uint8_t> half = Render({module, "--seconds", "2", "--gain", "-12.0412"});
    const std::vector<uint8_t> loud = Render({module, "--seconds", "2", "--gain", "+24"});
    ASSERT_EQ(half.size(), plain.size());
    int worst = 0;
    int64_t plainPeak = 0, loudPeak = 0;
    for (size_t at = 44; at + 1 < plain.size(); at += 2) {
        const int p = int16_t(Le16(plain, at));
        worst = std::max(worst, std::abs(int16_t(Le16(half, at)) * 2 - int16_t(Le16(lower, at))));
        plainPeak = std::max<int64_t>(plainPeak, std::abs(p));
        loudPeak = std::max<int64_t>(loudPeak, std::abs(int16_t(Le16(loud, at))));
    }
    EXPECT_LE(worst, 2);
    EXPECT_GT(plainPeak, 1000);
    EXPECT_EQ(loudPeak, 32768);  // clipped, and render says how often
    const CliRun run = RunCli({"render", module, "--seconds", "2", "--gain", "24", "-o", wav});
    EXPECT_EQ(run.out.find(" 0 clipped"), std::string::npos) << run.out;
}

// Linear interpolation and full stereo are how the nine tunes always sound; the other
// interpolations and a narrower stereo give other bytes.
TEST_F(CliRenderTest, InterpolationAndStereoOptionsReachTheRender) {
    const std::vector<uint8_t> tune = Render({"--tune", "2", "--seconds", "2"});
    EXPECT_TRUE(Render({"--tune", "2", "--seconds", "2", "--interpolation", "linear", "--stereo", "100"}) == tune);
    for (const char* kind : {"nearest", "cubic", "sinc"})
        EXPECT_FALSE(Render({"--tune", "2", "--seconds", "2", "--interpolation", kind}) == tune) << kind;
    const std::vector<uint8_t> mono = Render({"--tune", "2", "--seconds", "2", "--stereo", "0"});
    ASSERT_EQ(mono.size(), tune.size());
    bool same = true;
    for (size_t at = 44; at + 3 < mono.size(); at += 4) same = same && Le16(mono, at) == Le16(mono, at + 2);
    EXPECT_TRUE(same);
}

// A MOD file's hard pans play at half separation unless --stereo says otherwise.
TEST_F(CliRenderTest, AHardPannedModRendersAtHalfSeparationUnlessStereoIsGiven) {
    const std::vector<uint8_t> bytes = modw::WriteMOD(SmallMod("M.K.", 4));
    const std::string mod = TempPath("hard-pans", ".mod");
    ASSERT_TRUE(WriteWholeFile(mod, std::string(bytes.begin(), bytes.end())));
    const std::vector<uint8_t> plain = Render({mod, "--seconds", "2"});
    EXPECT_TRUE(Render({mod, "--seconds", "2", "--stereo", "50"}) == plain);
    EXPECT_FALSE(Render({mod, "--seconds", "2", "--stereo", "100"}) == plain);
    std::remove(mod.c_str());
}

TEST_F(CliRenderTest, EmbeddedTuneRendersByNumber) {
    const std::vector<uint8_t> file = Render({"--tune", "1", "--seconds", "1"});
    EXPECT_EQ(file.size(), 44u + 44100 * 4);
}

TEST_F(CliRenderTest, PlayWithoutAnAudioDeviceSaysSoAndExitsOne) {
    const CliRun run = RunCli({"play", module, "--seconds", "1"}, {{"SDL_AUDIODRIVER=no-such-driver"}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("no audio output device"), std::string::npos) << run.err;
}

TEST_F(CliRenderTest, PlayOnTheDiskDriverWritesTheBytesRenderWritesUnderEitherRules) {
    std::vector<std::vector<uint8_t>> renders;
    for (const char* mode : {"ft2", "native"}) {
        SCOPED_TRACE(mode);
        const std::string raw = TempPath("disk-audio", ".raw");
        const CliRun play = RunCli({"play", module, "--seconds", "5", "--mode", mode},
                                   {{"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw}});
        ASSERT_EQ(play.exitCode, 0) << play.err;
        const std::vector<uint8_t> heard = ReadWholeFile(raw);
        std::remove(raw.c_str());
        const std::vector<uint8_t> rendered = Render({module, "--seconds", "5", "--mode", mode});
        ASSERT_GT(rendered.size(), 44u);
        renders.push_back(rendered);

        // SDL writes whole device buffers (1024 frames) of silence while the device
        // is open but paused, before the loop starts and after it stops; skip the
        // leading ones. The melody sounds from its first frame.
        constexpr size_t DeviceBuffer = 1024 * 4;
        size_t start = 0;
        while (start + DeviceBuffer <= heard.size() &&
               std::all_of(heard.begin() + start, heard.begin() + start + DeviceBuffer,
                           [](uint8_t b) { return b == 0; }))
            start += DeviceBuffer;
        const size_t common = std::min(heard.size() - start, rendered.size() - 44);
        // The disk driver paces itself by sleeping and comes short on a busy machine;
        // what it did write must be the render's bytes.
        EXPECT_GT(common, size_t(2 * 176400)) << "the device played too little";
        EXPECT_TRUE(std::equal(rendered.begin() + 44, rendered.begin() + 44 + common, heard.begin() + start))
            << "the device's bytes differ from the render";
    }
    EXPECT_NE(renders[0], renders[1]) << "the two rules should sound apart (the pan law alone does)";
}
