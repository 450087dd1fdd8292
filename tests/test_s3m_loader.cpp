// The S3M loader: the header's fields and flags, orders with their skip and end marks,
// channel settings and pans, instruments (8/16-bit, signed or not, stereo, AdLib),
// packed cells, and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "loader_fixtures.h"
#include "s3m_fixtures.h"
#include "s3m_loader.h"
#include "s3mwriter.h"

namespace {

struct Loaded {
    SongPtr song;
    std::string error;
};

Loaded Load(const std::vector<uint8_t>& bytes) {
    LoadResult result = LoadModuleResult(bytes);
    return {SongPtr(result.song), result.error.text};
}

const PatternNote& CellAt(const Song& song, int pattern, int row, int channel) {
    return song.patterns[pattern].notes[row * song.channelCount + channel];
}

TEST(S3mLoader, HeaderOrdersAndChannels) {
    const Loaded loaded = Load(s3mw::WriteS3M(SmallS3m()));
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    const Song& song = *loaded.song;
    EXPECT_EQ(ModelViolation(song), "");
    EXPECT_STREQ(song.text->format, "S3M");
    EXPECT_STREQ(song.text->tracker, "Scream Tracker 3.20");
    EXPECT_STREQ(song.text->name, "small s3m");
    // 0, a skip mark, 1, then the end mark: what follows it does not play.
    ASSERT_EQ(song.songLength, 2);
    EXPECT_EQ(song.orders[0], 0);
    EXPECT_EQ(song.orders[1], 1);
    // The fifth channel is switched off: the song ends at the last one that plays.
    EXPECT_EQ(song.channelCount, 4);
    EXPECT_EQ(song.defaultSpeed, 6);
    EXPECT_EQ(song.defaultBpm, 125);
    EXPECT_EQ(song.initialGlobalVolume, 64);
    EXPECT_EQ(song.flags & SongFlagLinearFrequencies, 0);
    EXPECT_TRUE(song.rules.screamTrackerEffects);
    EXPECT_FALSE(song.rules.fastVolumeSlides);
    // Stereo master volume: settings 0..7 left (ST3's pan 3), 8..15 right (12).
    EXPECT_EQ(song.channelPans[0], 3 * 17);
    EXPECT_EQ(song.channelPans[1], 12 * 17);
    EXPECT_EQ(song.channelPans[2], 12 * 17);
    EXPECT_EQ(song.channelPans[3], 3 * 17);
    EXPECT_EQ(song.text->extensions, uint32_t{S3mExtensionAdlib | S3mExtensionStereoSamples});
    // Master volume 48 of the 64 that leaves the mix as it is.
    EXPECT_NEAR(song.levelDb, 20 * std::log10(48 / 64.0), 1e-9);
}

TEST(S3mLoader, MasterVolumeSetsTheSongsLevel) {
    const struct {
        uint8_t masterVolume;
        double levelDb;
    } cases[] = {{0xC0, 0.0}, {0x40, 0.0}, {0xFF, 20 * std::log10(127 / 64.0)}, {0x85, 20 * std::log10(16 / 64.0)}};
    for (const auto& c : cases) {
        s3mw::Module module = OneSampleS3m();
        module.masterVolume = c.masterVolume;
        const Loaded loaded = Load(s3mw::WriteS3M(module));
        ASSERT_NE(loaded.song, nullptr) << loaded.error;
        EXPECT_NEAR(loaded.song->levelDb, c.levelDb, 1e-9) << int{c.masterVolume};
    }
}

TEST(S3mLoader, HeaderFlagsPansAndMonoMaster) {
    struct Case {
        const char* name;
        uint16_t flags, version;
        uint8_t masterVolume;
        std::vector<uint8_t> pans;
        bool fast, amiga;
        uint8_t pan0, pan1;
    };
    const Case cases[] = {
        {"plain 3.20", 0, 0x1320, 0xB0, {}, false, false, 51, 204},
        {"fast slides flag", 0x40, 0x1320, 0xB0, {}, true, false, 51, 204},
        {"3.00 slides fast whatever its flags", 0, 0x1300, 0xB0, {}, true, false, 51, 204},
        {"Amiga limits flag", 0x10, 0x1320, 0xB0, {}, false, true, 51, 204},
        {"mono master: every channel centred", 0, 0x1320, 0x30, {}, false, false, 136, 136},
        {"pan table: entries with bit 5 only", 0, 0x1320, 0xB0, {0x20 | 15, 0x07}, false, false, 255, 204},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s3mw::Module module = SmallS3m();
        module.flags = c.flags;
        module.version = c.version;
        module.masterVolume = c.masterVolume;
        module.pans = c.pans;
        const Loaded loaded = Load(s3mw::WriteS3M(module));
        ASSERT_NE(loaded.song, nullptr) << loaded.error;
        EXPECT_EQ(loaded.song->rules.fastVolumeSlides, c.fast);
        EXPECT_EQ((loaded.song->flags & SongFlagAmigaLimits) != 0, c.amiga);
        EXPECT_EQ((loaded.song->text->extensions & S3mExtensionAmigaLimits) != 0, c.amiga);
        EXPECT_EQ(loaded.song->channelPans[0], c.pan0);
        EXPECT_EQ(loaded.song->channelPans[1], c.pan1);
    }
}

TEST(S3mLoader, CellsUnpackIntoTheSongModel) {
    const Loaded loaded = Load(s3mw::WriteS3M(SmallS3m()));
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    const Song& song = *loaded.song;
    const PatternNote& c4 = CellAt(song, 0, 0, 0);
    EXPECT_EQ(c4.note, 4 * 12 + 0 + 1);  // C-4
    EXPECT_EQ(c4.instrument, 1);
    EXPECT_EQ(c4.volume, 0x10 + 40);
    const PatternNote& vibrato = CellAt(song, 0, 0, 1);
    EXPECT_EQ(vibrato.note, 5 * 12 + 7 + 1);  // G-5
    EXPECT_EQ(vibrato.effect, 'H');
    EXPECT_EQ(vibrato.param, 0x82);
    EXPECT_EQ(vibrato.volume, 0);  // none given
    EXPECT_EQ(CellAt(song, 0, 12, 0).note, NoteCutNote);
    EXPECT_EQ(CellAt(song, 0, 16, 3).effect, 'C');
    EXPECT_EQ(CellAt(song, 1, 0, 0).effect, 'J');
    EXPECT_EQ(CellAt(song, 1, 0, 0).param, 0x37);
}

TEST(S3mLoader, SamplesTheirFormatsAndAdlibInstruments) {
    for (bool isUnsigned : {true, false}) {
        SCOPED_TRACE(isUnsigned ? "unsigned" : "signed");
        s3mw::Module module = SmallS3m();
        module.unsignedSamples = isUnsigned;
        const Loaded loaded = Load(s3mw::WriteS3M(module));
        ASSERT_NE(loaded.song, nullptr) << loaded.error;
        const Song& song = *loaded.song;
        ASSERT_EQ(song.instrumentCount, 3);
        const Sample& square = *song.instruments[0].samples[0];
        EXPECT_EQ(square.length, 64u);
        EXPECT_EQ(square.loopMode, LoopForward);
        EXPECT_EQ(square.loopStart, 0u);
        EXPECT_EQ(square.loopLength, 64u);
        EXPECT_EQ(square.c2spd, 8363u);
        EXPECT_EQ(square.data[0], 31 * 256);  // 8000 written as its top byte, 31
        EXPECT_EQ(square.data[40], -32 * 256);
        // 16-bit stereo: left k × 300 and right -k × 100 mixed to k × 100.
        const Sample& stereo = *song.instruments[1].samples[0];
        EXPECT_EQ(stereo.length, 100u);
        EXPECT_EQ(stereo.loopMode, LoopNone);
        EXPECT_EQ(stereo.c2spd, 16726u);
        EXPECT_EQ(stereo.volume, 48);
        for (int k : {0, 1, 50, 99}) EXPECT_EQ(stereo.data[k], k * 100) << k;
        // The AdLib instrument is there, with its name, and silent.
        EXPECT_EQ(song.instruments[2].samples[0]->length, 0u);
        EXPECT_STREQ(song.text->instrumentNames[2], "fm bass");
    }
}

TEST(S3mLoader, RefusesWithAReason) {
    struct Case {
        const char* name;
        void (*change)(s3mw::Module&);
        const char* error;
    };
    const Case cases[] = {
        {"no channel switched on", [](s3mw::Module& m) { m.channelSettings = {0x80, 255}; },
         "the S3M module has no channel switched on"},
        {"orders that play nothing", [](s3mw::Module& m) { m.orders = {254, 254, 255}; },
         "the S3M order list plays no pattern"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s3mw::Module module = SmallS3m();
        c.change(module);
        const Loaded loaded = Load(s3mw::WriteS3M(module));
        EXPECT_EQ(loaded.song, nullptr);
        EXPECT_EQ(loaded.error, c.error);
    }
    std::vector<uint8_t> bytes = s3mw::WriteS3M(SmallS3m());
    bytes[32] = 0x01;  // 257 orders
    bytes[33] = 0x01;
    EXPECT_EQ(Load(bytes).error, "the S3M header names 257 orders (at most 256)");
    bytes.resize(60);
    EXPECT_EQ(Load(bytes).error, "unknown format");  // too short for the mark to be seen
}

// Every cut of the file, and parapointers and lengths aimed anywhere, either load what is
// there or are refused: never a read outside the file (the sanitizer builds check).
TEST(S3mLoader, DamagedFilesLoadWhatIsThere) {
    const std::vector<uint8_t> good = s3mw::WriteS3M(SmallS3m());
    for (size_t size = 96; size < good.size(); size += 7) {
        const Loaded loaded = Load(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(size)));
        if (loaded.song == nullptr) {
            EXPECT_FALSE(loaded.error.empty()) << size;
        } else {
            EXPECT_EQ(ModelViolation(*loaded.song), "") << size;
        }
    }
    const size_t pointers = 96 + 6;  // after the six order bytes: three instruments, then two patterns
    for (const size_t at : {pointers, pointers + 2, pointers + 6, pointers + 8}) {
        std::vector<uint8_t> bytes = good;
        bytes[at] = 0xFF;
        bytes[at + 1] = 0xFF;
        const Loaded loaded = Load(bytes);
        ASSERT_NE(loaded.song, nullptr) << at << ": " << loaded.error;
        EXPECT_NE(loaded.song->text->extensions & S3mExtensionTruncated, 0u) << at;
    }
    // A sample that claims 4 GB: it ends where the file does.
    std::vector<uint8_t> huge = good;
    const size_t header = (size_t{huge[pointers]} | size_t{huge[pointers + 1]} << 8) * 16;
    for (int k = 16; k < 20; ++k) huge[header + k] = 0xFF;
    const Loaded loaded = Load(huge);
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    EXPECT_LE(loaded.song->instruments[0].samples[0]->length, huge.size());
}

}  // namespace
