// render beyond one WAV file: the compressed formats, batches of modules (one after
// the other and in parallel processes), channels soloed or muted, and stems.
#include <sndfile.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixtures.h"
#include "output_fixtures.h"

namespace {

namespace fs = std::filesystem;

// Result of decoding one audio file; opened stays false when libsndfile cannot open it, and the
// other fields then stay zero or empty.
struct Decoded {
    bool opened = false;
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;  // interleaved
};

// Decodes any file libsndfile opens into interleaved 16-bit samples, reading 4096 frames at a time
// until a read returns nothing, so lossy and lossless outputs can be compared as plain numbers.
Decoded Decode(const fs::path& path) {
    Decoded decoded;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return decoded;
    decoded.opened = true;
    decoded.rate = info.samplerate;
    decoded.channels = info.channels;
    // Room for 4096 frames of every channel, since sf_readf_short counts frames, not samples.
    std::vector<int16_t> block(4096 * static_cast<size_t>(info.channels));
    sf_count_t got = 0;
    // got is in frames; only got × channels samples of the block are new, and the last block is
    // usually short.
    while ((got = sf_readf_short(file, block.data(), 4096)) > 0)
        decoded.samples.insert(decoded.samples.end(), block.begin(), block.begin() + got * info.channels);
    sf_close(file);
    return decoded;
}

// Turns file bytes into a string, so a file can be compared with the text written to it.
std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The samples of one of our WAV files, past its 44-byte header.
std::vector<int16_t> WavSamples(const fs::path& path) {
    // Reads only the 44-byte header layout render writes; an odd trailing byte is dropped by the
    // loop's bound.
    const std::vector<uint8_t> bytes = ReadWholeFile(path.string());
    std::vector<int16_t> samples;
    for (size_t at = 44; at + 1 < bytes.size(); at += 2) samples.push_back(int16_t(bytes[at] | bytes[at + 1] << 8));
    return samples;
}

// Each test works in a fresh folder of its own, removed whole in TearDown, so the files the CLI
// writes need no cleanup one by one.
class CliRenderFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(CliPath())) << "build the tunecrate-cli target first";
        folder = TempPath("files", "");
        fs::create_directory(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    // Copies a written module into the folder under the given name, because render derives output
    // names and titles from the module's file name.
    fs::path Module(const xmw::ModuleData& data, const std::string& name) {
        const fs::path path = folder / name;
        fs::copy_file(WriteTempModule(data, "files"), path);
        return path;
    }
    // Unlike the WAV test's helper, the arguments carry their own -o; a failed ASSERT ends only
    // this helper and the test goes on.
    void Render(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "render");
        const CliRun run = RunCli(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    fs::path folder;
};

TEST_F(CliRenderFiles, FlacHoldsExactlyTheWavSamplesAndTheLossyFormatsDecode) {
    const fs::path module = Module(MelodyModule(4), "song.xm");
    Render({module, "--seconds", "2", "-o", folder / "song.wav"});
    const std::vector<int16_t> wav = WavSamples(folder / "song.wav");
    // Two seconds of stereo at 44100 frames a second: 2 × 44100 × 2 = 176400 samples.
    ASSERT_EQ(wav.size(), 2u * 88200);

    Render({module, "--seconds", "2", "-o", folder / "song.flac"});
    const Decoded flac = Decode(folder / "song.flac");
    ASSERT_TRUE(flac.opened);
    EXPECT_EQ(flac.rate, 44100);
    // FLAC is lossless, so every sample must match the WAV file's, not just come close.
    EXPECT_TRUE(flac.samples == wav) << "the FLAC file's samples differ from the WAV file's";

    // --format overrides the extension; standard output needs it.
    const CliRun piped = RunCli({"render", module, "--seconds", "2", "--format", "flac", "-o", "-"});
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    ASSERT_TRUE(WriteWholeFile(folder / "piped.flac", piped.out));
    EXPECT_TRUE(Decode(folder / "piped.flac").samples == wav);

    struct Lossy {
        const char* name;
        int rate;
    };
    // Opus decodes at 48000 Hz, the rate its codec runs at, not at the render's 44100.
    for (const Lossy& format : {Lossy{"ogg", 44100}, Lossy{"mp3", 44100}, Lossy{"opus", 48000}}) {
        const fs::path file = folder / (std::string("song.") + format.name);
        Render({module, "--seconds", "2", "-o", file});
        const Decoded decoded = Decode(file);
        ASSERT_TRUE(decoded.opened) << format.name;
        EXPECT_EQ(decoded.rate, format.rate) << format.name;
        EXPECT_EQ(decoded.channels, 2) << format.name;
        // Encoders pad a little; two seconds must be there, give or take a tenth.
        const double seconds = double(decoded.samples.size()) / 2 / format.rate;
        EXPECT_NEAR(seconds, 2.0, 0.1) << format.name;
    }
}

// Tag values as read back; a tag the file lacks stays an empty string.
struct Tags {
    std::string title, artist, software, comment, track;
};

// The tags as libsndfile reads them back (Vorbis comments, or MP3's ID3 tag).
Tags ReadTags(const fs::path& path) {
    Tags tags;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return tags;
    // sf_get_string gives null for an absent tag; that becomes "" so an absent tag compares equal
    // to an empty one.
    const auto text = [&](int type) {
        const char* value = sf_get_string(file, type);
        return std::string(value ? value : "");
    };
    // Brace order follows the field order of Tags: title, artist, software, comment, track.
    tags = {text(SF_STR_TITLE), text(SF_STR_ARTIST), text(SF_STR_SOFTWARE), text(SF_STR_COMMENT),
            text(SF_STR_TRACKNUMBER)};
    sf_close(file);
    return tags;
}

// The module's name becomes the title, and its instrument names, joined by newlines, the comment;
// the third, empty name adds no trailing line to the message.
TEST_F(CliRenderFiles, CompressedFilesCarryTitleArtistEncoderAndTheModulesMessage) {
    xmw::ModuleData data = MelodyModule(2);
    data.name = "Harbour lights";
    data.instruments[0].name = "made by k. on";
    data.instruments.push_back(data.instruments[0]);
    data.instruments[1].name = "a rainy day";
    data.instruments.push_back(data.instruments[0]);
    data.instruments[2].name = "";
    const fs::path named = Module(data, "named.xm");
    // With the name emptied, the title falls back to the file name without its .xm extension.
    data.name = "";
    const fs::path unnamed = Module(data, "the file name.xm");
    const std::string message = "made by k. on\na rainy day";

    for (const char* format : {"flac", "ogg", "opus", "mp3"}) {
        SCOPED_TRACE(format);
        const fs::path out = folder / (std::string("named.") + format);
        Render({named, "--seconds", "1", "-o", out});
        Tags tags = ReadTags(out);
        EXPECT_EQ(tags.title, "Harbour lights");
        EXPECT_EQ(tags.artist, "") << "a module file names no artist";
        EXPECT_EQ(tags.comment, message);
        // libsndfile adds its own name to the encoder's; MP3's ID3v1 tag has no field for it.
        if (std::string(format) != "mp3") {
            // rfind at position 0 tests that the software tag starts with the encoder's name and
            // major version.
            EXPECT_EQ(tags.software.rfind("tunecrate-cli 1.", 0), 0u) << tags.software;
        }

        Render({unnamed, "--seconds", "1", "-o", out});
        EXPECT_EQ(ReadTags(out).title, "the file name") << "without a name the file's";
        // Embedded tune 2 carries its own title and artist, which a module file does not.
        Render({"--tune", "2", "--seconds", "1", "-o", out});
        tags = ReadTags(out);
        EXPECT_EQ(tags.title, "Titans_of_demo");
        EXPECT_EQ(tags.artist, "Vorna");
    }
    // A WAV holds the header and the samples, nothing more.
    Render({named, "--seconds", "1", "-o", folder / "named.wav"});
    // One second is 44100 frames of 4 bytes after the 44-byte header, so a WAV file holds no tags.
    EXPECT_EQ(ReadWholeFile((folder / "named.wav").string()).size(), 44u + 44100 * 4);
}

TEST_F(CliRenderFiles, ABatchWritesEachModuleAsItsOwnRenderAndReportsTheRefusedOne) {
    const fs::path a = Module(MelodyModule(2), "a.xm");
    const fs::path b = Module(MelodyModule(6, 3), "b.xm");
    const fs::path broken = folder / "broken.xm";
    ASSERT_TRUE(WriteWholeFile(broken, "not a module at all"));
    // Single renders of a and b are the reference each batch output must equal byte for byte.
    for (const char* name : {"a", "b"})
        Render({(folder / (std::string(name) + ".xm")).string(), "--seconds", "1.5", "-o",
                folder / (std::string(name) + "-single.wav")});

    for (const char* jobs : {"1", "3"}) {
        const fs::path out = folder / (std::string("out") + jobs);
        fs::create_directory(out);
        // An output ending in "/" names a folder, with each file named after its module; the
        // broken module sits between the two good ones, and the batch runs in one process and in
        // three.
        const CliRun run = RunCli({"render", a, broken, b, "--seconds", "1.5", "-j", jobs, "-o", out.string() + "/"});
        EXPECT_EQ(run.exitCode, 1) << "-j " << jobs << ": the broken module fails the batch";
        EXPECT_NE(run.err.find("cannot load " + broken.string()), std::string::npos) << run.err;
        EXPECT_EQ(ReadWholeFile((out / "a.wav").string()), ReadWholeFile((folder / "a-single.wav").string()))
            << "-j " << jobs;
        EXPECT_EQ(ReadWholeFile((out / "b.wav").string()), ReadWholeFile((folder / "b-single.wav").string()))
            << "-j " << jobs;
        EXPECT_FALSE(fs::exists(out / "broken.wav"));
    }
    // The format of a batch comes from --format.
    Render({a, b, "--seconds", "1", "--format", "flac", "-o", folder.string() + "/"});
    EXPECT_TRUE(Decode(folder / "a.flac").opened);
    EXPECT_TRUE(Decode(folder / "b.flac").opened);
}

TEST_F(CliRenderFiles, AMissingOutputFolderIsMadeAndAnUnknownExtensionTakesTheFormatAsked) {
    const fs::path a = Module(MelodyModule(2), "a.xm");
    const fs::path b = Module(MelodyModule(6, 3), "b.xm");
    // Neither new nor deeper exists yet; render creates the whole path.
    Render({a, b, "--seconds", "1", "-o", (folder / "new" / "deeper").string() + "/"});
    // One second of stereo: 44100 frames × 2 = 88200 samples per file.
    EXPECT_EQ(WavSamples(folder / "new" / "deeper" / "a.wav").size(), 2u * 44100);
    EXPECT_EQ(WavSamples(folder / "new" / "deeper" / "b.wav").size(), 2u * 44100);

    // The extension .sound names no format, so --format flac decides, and the samples match the
    // WAV render.
    Render({a, "--seconds", "1", "--format", "flac", "-o", folder / "a.sound"});
    const Decoded flac = Decode(folder / "a.sound");
    ASSERT_TRUE(flac.opened);
    EXPECT_EQ(flac.samples, WavSamples(folder / "new" / "deeper" / "a.wav"));

    // In a batch, a module without the channel named is refused as a usage error and the others are written.
    const CliRun run = RunCli({"render", a, b, "--solo", "4", "--seconds", "1", "-o", (folder / "solo").string() + "/"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("--solo names channel 4, but " + a.string() + " has 2 channels"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(folder / "solo" / "a.wav"));
    EXPECT_TRUE(fs::exists(folder / "solo" / "b.wav"));
}

TEST_F(CliRenderFiles, SolosOfAllChannelsAddUpToTheFullRenderAndStemsAreTheSolos) {
    // Channel 3 of five stays silent: it has no stem.
    xmw::ModuleData data = MelodyModule(5);
    // Empties channel index 2, the third channel, on every row of every pattern.
    for (xmw::PatternData& pattern : data.patterns)
        for (int row = 0; row < pattern.rows; ++row) xmw::At(pattern, data.channels, row, 2) = xmw::Cell{};
    const fs::path module = Module(data, "five.xm");
    Render({module, "--seconds", "2", "-o", folder / "full.wav"});
    const std::vector<int16_t> full = WavSamples(folder / "full.wav");

    std::vector<std::vector<int16_t>> solos;
    for (int c = 1; c <= 5; ++c) {
        const fs::path solo = folder / ("solo" + std::to_string(c) + ".wav");
        Render({module, "--seconds", "2", "--solo", std::to_string(c), "-o", solo});
        solos.push_back(WavSamples(solo));
    }
    int worst = 0;
    // Each solo is rounded to 16 bits on its own, so the sum of five solos may stray from the full
    // mix by one step per channel, five at most.
    for (size_t k = 0; k < full.size(); ++k) {
        int sum = 0;
        for (const std::vector<int16_t>& solo : solos) sum += solo[k];
        worst = std::max(worst, std::abs(sum - full[k]));
    }
    EXPECT_LE(worst, 5) << "one 16-bit step per channel";

    // --mute is the complement of --solo.
    Render({module, "--seconds", "2", "--mute", "1,3-5", "-o", folder / "muted.wav"});
    EXPECT_EQ(WavSamples(folder / "muted.wav"), solos[1]);

    // --stems writes one file per sounding channel, named with a two-digit channel number after
    // the output's stem, and no mixed five.wav.
    Render({module, "--seconds", "2", "--stems", "-o", folder / "five.wav"});
    for (int c = 1; c <= 5; ++c) {
        const fs::path stem = folder / ("five-0" + std::to_string(c) + ".wav");
        if (c == 3) {
            EXPECT_FALSE(fs::exists(stem)) << "a silent channel has no stem";
        } else {
            EXPECT_EQ(WavSamples(stem), solos[size_t(c - 1)]) << "stem " << c;
        }
    }
    EXPECT_FALSE(fs::exists(folder / "five.wav"));
}

TEST_F(CliRenderFiles, ABatchModuleWhoseOutputsWouldOverwriteAnyOfItsInputsIsRefusedAndTheOthersGoOn) {
    // A module kept under the name the first stem of another would take.
    fs::create_directory(folder / "in");
    fs::create_directory(folder / "out");
    const fs::path song = Module(MelodyModule(3), "in/song.xm");
    // A module stored as out/song-01.wav, the name song.xm's first stem would take in that folder.
    const fs::path kept = Module(MelodyModule(2), "out/song-01.wav");
    const std::vector<uint8_t> keptBytes = ReadWholeFile(kept);
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        // kept is both an input and the target of song's first stem, so song is refused; kept,
        // with its 2 channels, still writes song-01-01.wav and song-01-02.wav.
        const CliRun run = RunCli({"render", song, kept, "--stems", "--seconds", "1", "-j", jobs, "-o",
                                   (folder / "out").string() + "/"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("cannot write " + kept.string() + ": it is the module " + kept.string() +
                               " of this batch; " + song.string() + " not rendered"),
                  std::string::npos)
            << run.err;
        EXPECT_TRUE(ReadWholeFile(kept) == keptBytes) << "the kept module was overwritten";
        // Nothing of the refused module, not even the stems that would not overwrite anything.
        EXPECT_FALSE(fs::exists(folder / "out" / "song-02.wav"));
        EXPECT_FALSE(fs::exists(folder / "out" / "song-03.wav"));
        // The other module goes on: its two stems.
        for (const char* stem : {"song-01-01.wav", "song-01-02.wav"}) {
            EXPECT_TRUE(fs::exists(folder / "out" / stem)) << stem;
            // Removing the stems lets the -j 2 pass start from the same folder.
            fs::remove(folder / "out" / stem);
        }
    }
    // The batch without stems writes out/song.wav, which is no input: both are rendered.
    const CliRun plain = RunCli({"render", song, kept, "--seconds", "1", "-o", (folder / "out").string() + "/"});
    EXPECT_EQ(plain.exitCode, 1) << "the kept module is its own output (out/song-01.wav): " << plain.err;
    EXPECT_TRUE(fs::exists(folder / "out" / "song.wav"));
    EXPECT_TRUE(ReadWholeFile(kept) == keptBytes);
}

TEST_F(CliRenderFiles, EveryFormatFailsOnAFullDiskEvenAtItsLastByteAndKeepsTheOldFile) {
    const fs::path module = Module(MelodyModule(4), "song.xm");
    for (const char* format : {"wav", "flac", "ogg", "opus", "mp3"}) {
        const fs::path whole = folder / (std::string("whole.") + format);
        Render({module, "--seconds", "3", "-o", whole});
        // Size of a complete render in this format; the limits below are taken from it.
        const rlim_t size = fs::file_size(whole);
        const fs::path kept = folder / (std::string("kept.") + format);
        // A full disk from the first bytes, half way, and only at the very last byte
        // (the encoder's last flush at its close).
        for (const rlim_t room : {rlim_t(200), size / 2, size - 1}) {
            ASSERT_TRUE(WriteWholeFile(kept, "old contents"));
            // With the limit below the file's size, writing must fail with "File too large".
            CliOptions full;
            full.fileLimit = room;
            const CliRun run = RunCli({"render", module, "--seconds", "3", "-o", kept}, full);
            EXPECT_EQ(run.exitCode, 1) << format << " with room for " << room << " of " << size;
            EXPECT_NE(run.err.find("File too large"), std::string::npos) << format << ": " << run.err;
            EXPECT_EQ(run.out, "") << format;
            // The old file must stay as it was, so the output may replace kept only once it is
            // complete.
            EXPECT_TRUE(Text(ReadWholeFile(kept)) == "old contents") << format << " with room for " << room;
        }
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
        // The module, the whole file and the kept file: a failed render must leave no file behind.
        EXPECT_EQ(left.size(), 3u) << format << ": the module, the whole file and the kept one, nothing else";
        fs::remove(whole);
        fs::remove(kept);
    }
}

}  // namespace
