// The MOD loader: signatures and their channel counts, the 15-sample layout taken only
// when plausible, periods to notes, samples and loops, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "loader_fixtures.h"
#include "mod_fixtures.h"
#include "mod_loader.h"
#include "render_fixtures.h"
#include "modwriter.h"

namespace {

// What a load gave: the song, or null together with the loader's error text.
struct Loaded {
    SongPtr song;
    std::string error;
};

Loaded Load(const std::vector<uint8_t>& bytes) {
    // Puts the song into a SongPtr and copies the error text, so tests can compare it as a
    // std::string.
    LoadResult result = LoadModuleResult(bytes);
    return {SongPtr(result.song), result.error.text};
}

// Cells are stored row-major, channelCount to a row: row 4, channel 3 of a four-channel song is
// notes[19].
const PatternNote& CellAt(const Song& song, int pattern, int row, int channel) {
    return song.patterns[pattern].notes[row * song.channelCount + channel];
}

TEST(ModLoader, SignaturesGiveTheirChannelCounts) {
    struct Case {
        const char* signature;
        int channels;  // 0: refused
    };
    // The digits give the channel count. 33CH, 0CHN, 09CH and the look-alikes M.K! and XCHN must
    // be refused.
    const Case cases[] = {
        {"M.K.", 4}, {"M!K!", 4}, {"M&K!", 4}, {"FLT4", 4}, {"4CHN", 4}, {"6CHN", 6},  {"8CHN", 8},
        {"CD81", 8}, {"OKTA", 8}, {"OCTA", 8}, {"2CHN", 2}, {"9CHN", 9}, {"10CH", 10}, {"16CN", 16},
        {"32CH", 32}, {"33CH", 0}, {"0CHN", 0}, {"09CH", 0}, {"M.K!", 0}, {"XCHN", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        // Refused signatures are still written with 4 channels, so the signature is the only thing
        // wrong with their file.
        const int written = c.channels != 0 ? c.channels : 4;
        Loaded loaded = Load(modw::WriteMOD(SmallMod(c.signature, written)));
        if (c.channels == 0) {
            EXPECT_EQ(loaded.song, nullptr);
            EXPECT_EQ(loaded.error, "unknown format");
            continue;
        }
        ASSERT_NE(loaded.song, nullptr) << loaded.error;
        EXPECT_EQ(loaded.song->channelCount, c.channels);
        EXPECT_STREQ(loaded.song->text->format, "MOD");
        EXPECT_STREQ(loaded.song->text->signature, c.signature);
        // A cell of the last channel lands where it belongs.
        EXPECT_EQ(CellAt(*loaded.song, 0, 4, c.channels - 1).effect, 0x0A);
        // ProTracker's Amiga limits hold for its own four channels only.
        EXPECT_EQ(loaded.song->rules.amigaPeriodLimits, c.channels == 4);
    }
}

// Each halving of the period is one octave of 12 notes: 856 is note 37, 428 note 49 and 214 note
// 61.
TEST(ModLoader, PeriodsBecomeNotesByTheProTrackerTable) {
    struct Case {
        uint32_t period;
        uint8_t note;
    };
    // Period 0 means no note, and 430, just off 428, still gives 49. 4095 and 1 lie past the ends
    // and take the end notes, 25 as for 1712 and 84 as for 56.
    const Case cases[] = {
        {0, 0}, {856, 37}, {428, 49}, {214, 61}, {113, 72}, {1712, 25}, {56, 84}, {430, 49}, {4095, 25}, {1, 84},
    };
    for (const Case& c : cases) EXPECT_EQ(ModPeriodToNote(c.period), c.note) << c.period;
}

// SmallMod's header, orders, pans, cells and samples must appear unchanged in the loaded Song.
TEST(ModLoader, FillsTheSongModel) {
    Loaded loaded = Load(modw::WriteMOD(SmallMod("M.K.", 4)));
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    const Song& song = *loaded.song;
    EXPECT_STREQ(song.text->name, "small mod");
    EXPECT_STREQ(song.text->tracker, "ProTracker");
    EXPECT_EQ(song.songLength, 3);
    EXPECT_EQ(song.restartPosition, 1);
    EXPECT_EQ(song.defaultSpeed, 6);
    EXPECT_EQ(song.defaultBpm, 125);
    EXPECT_EQ(song.flags & SongFlagLinearFrequencies, 0);
    EXPECT_EQ(song.instrumentCount, 31);
    EXPECT_TRUE(song.rules.channelPans);
    EXPECT_TRUE(song.rules.sampleSwapAtLoopEnd);
    // The pans go hard left, right, right, left.
    const uint8_t pans[4] = {0, 255, 255, 0};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(song.channelPans[c], pans[c]) << c;

    const PatternNote& first = CellAt(song, 0, 0, 1);
    EXPECT_EQ(first.note, 49);
    EXPECT_EQ(first.instrument, 2);
    const PatternNote& porta = CellAt(song, 1, 9, 0);
    EXPECT_EQ(porta.note, 37);
    EXPECT_EQ(porta.effect, 3);
    EXPECT_EQ(porta.param, 0x10);

    // Sample 1 loops from frame 16 to its end at 64. Its frames are 256 times the stored 8-bit
    // values: 50 × 256 at frame 0 and -50 × 256 at frame 8.
    const Sample& looped = *song.instruments[0].samples[0];
    EXPECT_EQ(looped.length, 64u);
    EXPECT_EQ(looped.loopMode, LoopForward);
    EXPECT_EQ(looped.loopStart, 16u);
    EXPECT_EQ(looped.loopLength, 48u);
    EXPECT_EQ(looped.volume, 48);
    EXPECT_EQ(looped.finetune, -16);
    EXPECT_EQ(looped.data[0], 50 * 256);
    EXPECT_EQ(looped.data[8], -50 * 256);
    // Sample 2 plays without a loop, though its loop length still reads 32 frames.
    const Sample& plain = *song.instruments[1].samples[0];
    EXPECT_EQ(plain.loopMode, LoopNone);
    EXPECT_EQ(plain.loopLength, 32u);
    // Instrument 3's sample is empty, length 0.
    EXPECT_EQ(song.instruments[2].samples[0]->length, 0u);
    // ModelViolation returns an empty string when the song keeps the model's rules.
    EXPECT_EQ(ModelViolation(song), "");
}

// A volume above 64, loop starts past the end, a volume effect above 64 and a missing instrument
// must be clamped or dropped, not refused.
TEST(ModLoader, SampleFieldsAreBroughtIntoRange) {
    modw::Module module = SmallMod("M.K.", 4);
    module.samples[0].volume = 90;
    // A loop start in bytes: as words it would run past the end.
    module.samples[0].loopStart = 32;
    module.samples[0].loopLength = 32;
    module.samples[1].loopStart = 64;  // wholly past the end: no loop
    module.samples[1].loopLength = 8;
    // Effect 0x0C with parameter 0x50, which is 80, goes on row 2.
    modw::At(module.patterns[0], 4, 2, 0) = {0, 0, 0x0C, 0x50};
    modw::At(module.patterns[0], 4, 3, 0) = {428, 0xA0, 0, 0};  // no sample 160
    std::vector<uint8_t> bytes = modw::WriteMOD(module);
    // Stored loop start 32 words of a 32-word sample with a 16-word loop.
    bytes[20 + 26] = 0;
    bytes[20 + 27] = 32;
    Loaded loaded = Load(bytes);
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    const Sample& first = *loaded.song->instruments[0].samples[0];
    // Read as words, a loop start of 32 would be frame 64, the end of the 64-frame sample. It is
    // read as bytes instead: frame 32, with the 16-word loop as 32 frames. The byte-loop-start
    // extension bit is set.
    EXPECT_EQ(first.volume, 64);
    EXPECT_EQ(first.loopStart, 32u);
    EXPECT_EQ(first.loopLength, 32u);
    EXPECT_NE(loaded.song->text->extensions & ModExtensionByteLoopStart, 0u);
    EXPECT_EQ(loaded.song->instruments[1].samples[0]->loopMode, LoopNone);
    // 80 is clamped to 64, and the unknown instrument 160 becomes 0.
    EXPECT_EQ(CellAt(*loaded.song, 0, 2, 0).param, 64);
    EXPECT_EQ(CellAt(*loaded.song, 0, 3, 0).instrument, 0);
    EXPECT_EQ(ModelViolation(*loaded.song), "");
}

// A file without a signature is read with 15 samples and 4 channels, and only when every header
// field checked below is plausible.
TEST(ModLoader, FifteenSampleLayoutOnlyWhenPlausible) {
    Loaded loaded = Load(modw::WriteMOD(SmallMod("", 4)));
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    EXPECT_EQ(loaded.song->instrumentCount, 15);
    EXPECT_EQ(loaded.song->channelCount, 4);
    EXPECT_STREQ(loaded.song->text->tracker, "Soundtracker");
    EXPECT_NE(loaded.song->text->extensions & ModExtensionFifteenSamples, 0u);
    EXPECT_EQ(CellAt(*loaded.song, 1, 9, 3).effect, 3);

    struct Damage {
        const char* name;
        size_t at;
        uint8_t value;
    };
    // Offsets in the 15-sample header: title byte 3; the first record at 20, with finetune at +24
    // and volume at +25; song length at 470, after 15 records of 30 bytes; the order table from
    // 472.
    const Damage damages[] = {
        {"a control character in the title", 3, 0x07},
        {"a volume above 64", 20 + 25, 65},
        {"a finetune byte above 15", 20 + 24, 0x20},
        {"song length 0", 470, 0},
        {"song length above 128", 470, 129},
        {"a pattern number above 63", 472 + 1, 64},
    };
    const std::vector<uint8_t> good = modw::WriteMOD(SmallMod("", 4));
    for (const Damage& d : damages) {
        std::vector<uint8_t> bytes = good;
        bytes[d.at] = d.value;
        EXPECT_EQ(Load(bytes).song, nullptr) << d.name;
    }
    // The patterns it names must be in the file.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 600 + 1024);
    // The header ends at 600 (472 + 128 orders), and a 4-channel pattern is 1024 bytes, so this
    // copy holds only the first of the patterns the orders name.
    EXPECT_EQ(Load(cut).song, nullptr);
    // 4000 zero bytes are long enough for the header but must still be refused.
    EXPECT_EQ(Load(std::vector<uint8_t>(4000, 0)).song, nullptr);
}

// FLT8 stores each 8-channel pattern as two 4-channel halves, left then right. File patterns 0 and
// 1 become song pattern 0, and order 2 becomes 1.
TEST(ModLoader, StarTrekkerEightChannelsJoinTwoHalves) {
    modw::Module module = SmallMod("FLT8", 4);
    module.orders = {0, 2};
    modw::Pattern right = modw::EmptyPattern(4);
    modw::At(right, 4, 5, 2) = {428, 2, 0x0C, 0x20};
    module.patterns = {module.patterns[0], right, module.patterns[1], module.patterns[0]};
    Loaded loaded = Load(modw::WriteMOD(module));
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    EXPECT_EQ(loaded.song->channelCount, 8);
    EXPECT_EQ(loaded.song->orders[1], 1);
    // Channel 2 of the right half, file pattern 1, lands on channel 6 of the joined pattern.
    EXPECT_EQ(CellAt(*loaded.song, 0, 5, 6).param, 0x20);
    EXPECT_EQ(CellAt(*loaded.song, 0, 4, 0).effect, 0x0A);
    EXPECT_EQ(ModelViolation(*loaded.song), "");
}

TEST(ModLoader, DamagedFilesLoadWhatTheyHoldOrSayWhy) {
    const std::vector<uint8_t> good = modw::WriteMOD(SmallMod("M.K.", 4));
    // Patterns start at 1084: 20-byte title, 31 records of 30 bytes, length and restart bytes, 128
    // orders and the 4-byte signature. Sample data follows two 1024-byte patterns.
    const size_t patterns = 1084, samples = 1084 + 2 * 1024;
    struct Case {
        const char* name;
        size_t keep;       // bytes of the file kept
        bool loads;
        uint32_t looped;   // frames of sample 1 then
    };
    // A cut inside sample data keeps the frames present, so 20 bytes of sample 1 give 20 frames. A
    // cut in the patterns loads with sample 1 empty. A cut before the signature, which ends at
    // 1084, is refused with a reason.
    const Case cases[] = {
        {"whole", good.size(), true, 64},
        {"cut inside sample 2", samples + 64 + 10, true, 64},
        {"cut inside sample 1", samples + 20, true, 20},
        {"cut inside the patterns", patterns + 1500, true, 0},
        {"cut before the signature", 1000, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the first keep bytes of the good file are loaded.
        std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(c.keep));
        Loaded loaded = Load(bytes);
        if (!c.loads) {
            EXPECT_EQ(loaded.song, nullptr);
            EXPECT_FALSE(loaded.error.empty());
            continue;
        }
        ASSERT_NE(loaded.song, nullptr) << loaded.error;
        EXPECT_EQ(loaded.song->instruments[0].samples[0]->length, c.looped);
        EXPECT_EQ(ModelViolation(*loaded.song), "");
    }
    // Every sample declares 128 KiB that the file does not hold: nothing is allocated for it.
    std::vector<uint8_t> greedy = good;
    // Bytes 22 and 23 of each record are the length in words: 0xFFFF words is 131070 bytes, about
    // 128 KiB per sample.
    for (int i = 0; i < 31; ++i) greedy[20 + 30 * i + 22] = greedy[20 + 30 * i + 23] = 0xFF;
    Loaded loaded = Load(greedy);
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    uint64_t frames = 0;
    for (int i = 0; i < 31; ++i) frames += loaded.song->instruments[i].samples[0]->length;
    // The loaded frames of all 31 samples together may not exceed the file's byte count.
    EXPECT_LE(frames, greedy.size());
    EXPECT_EQ(ModelViolation(*loaded.song), "");
}

}  // namespace

namespace {

// Peak of each side of 16-bit stereo PCM.
std::pair<int, int> SidePeaks(const std::vector<uint8_t>& pcm) {
    // Each 4-byte frame holds two little-endian int16 values, left then right. The k + 3 bound
    // skips a trailing partial frame.
    int left = 0, right = 0;
    for (size_t k = 0; k + 3 < pcm.size(); k += 4) {
        // std::abs works on the promoted int, so -32768 gives 32768 without overflow.
        left = std::max(left, std::abs(static_cast<int16_t>(pcm[k] | pcm[k + 1] << 8)));
        right = std::max(right, std::abs(static_cast<int16_t>(pcm[k + 2] | pcm[k + 3] << 8)));
    }
    return {left, right};
}

// A MOD plays each channel hard on its side of the Amiga's left, right, right, left.
TEST(ModPlayback, ChannelsPlayLeftRightRightLeft) {
    // Each of the 8 channels in turn gets one note on an otherwise empty pattern. Channels 0, 3, 4
    // and 7 are expected on the left.
    for (int channel = 0; channel < 8; ++channel) {
        SCOPED_TRACE(channel);
        modw::Module module = SmallMod("8CHN", 8);
        module.patterns = {modw::EmptyPattern(8)};
        module.orders = {0};
        modw::At(module.patterns[0], 8, 0, channel) = {428, 1, 0, 0};
        Loaded loaded = Load(modw::WriteMOD(module));
        ASSERT_NE(loaded.song, nullptr) << loaded.error;
        const bool onLeft = channel % 4 == 0 || channel % 4 == 3;
        // By default the hard pans play at half separation: the far side gets a third of
        // the near side's level (a quarter against three quarters), or a little more.
        {
            // The far side must be between 33% and 40% of the near side: a third is 33.3%, with
            // room for a little more.
            const auto [left, right] = SidePeaks(RenderedPcm(*loaded.song, 44100 / 5 * 4));
            const int near = onLeft ? left : right, far = onLeft ? right : left;
            EXPECT_GT(near, 1000);
            EXPECT_GE(far * 100, near * 33);
            EXPECT_LE(far * 100, near * 40);
        }
        // As written, each channel plays on its own side.
        loaded.song->rules.hardPansNarrowed = false;
        const auto [left, right] = SidePeaks(RenderedPcm(*loaded.song, 44100 / 5 * 4));
        const int near = onLeft ? left : right, far = onLeft ? right : left;
        EXPECT_GT(near, 1000);
        // The square-root pan law leaves a sixteenth of pan 255 on the left.
        EXPECT_LE(far * 15, near);
    }
}

}  // namespace
