// The XM loader on modules that break the song model: each is either refused with a
// reason or brought into range, and a loaded song always keeps the model's requirements.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "loader_fixtures.h"
#include "xmwriter.h"
#include "loader.h"
#include "xm_loader.h"

namespace {

using xmw::Cell;
using xmw::InstrumentData;
using xmw::ModuleData;
using xmw::SampleData;


// Offsets of the module header fields.
constexpr size_t SongLengthAt = 64, RestartAt = 66, ChannelsAt = 68, PatternCountAt = 70, InstrumentCountAt = 72;
constexpr size_t ModuleHeaderEnd = 336;

// Loads through LoadModuleBytes and, whenever a song comes back, records a failure unless
// ModelViolation reports nothing. A refused load returns null with no further check, so every test
// using this also proves that a loaded song keeps the model's requirements.
SongPtr LoadChecked(const std::vector<uint8_t>& bytes) {
    SongPtr song = LoadModuleBytes(bytes);
    if (song) {
        EXPECT_EQ(ModelViolation(*song), "");
    }
    return song;
}

// Writes SmallModule and then overwrites the single 16-bit field at byte offset `at`. The rest of
// the file stays consistent, so only that field is out of range.
std::vector<uint8_t> SmallWith(size_t at, uint16_t value) {
    std::vector<uint8_t> bytes = xmw::WriteXM(SmallModule());
    Put16(bytes, at, value);
    return bytes;
}

// A channel count of 0, or any count above 32, is refused with a message naming the count. Counts
// 1 and 32 load, and then LastLoadErrorText reads as an empty string.
TEST(LoaderChannels, AboveThirtyTwoOrNoneAreRefused) {
    struct Case {
        uint16_t channels;
        const char* error;  // nullptr: loads
    };
    const Case cases[] = {
        {0, "the module has no channels"},
        {1, nullptr},
        {32, nullptr},
        {33, "the module has 33 channels; at most 32 are supported"},
        {40, "the module has 40 channels; at most 32 are supported"},
        {0xFFFF, "the module has 65535 channels; at most 32 are supported"},
    };
    for (const Case& c : cases) {
        ModuleData m = SmallModule();
        m.channels = c.channels;
        // The pattern is rebuilt with four rows for each tested count, so that the channel field
        // is the only thing that differs between cases.
        m.patterns = {xmw::EmptyPattern(4, c.channels)};
        SongPtr song = LoadChecked(xmw::WriteXM(m));
        // Loading must succeed exactly when no error text is expected. The streamed channel count
        // labels which case failed.
        EXPECT_EQ(song != nullptr, c.error == nullptr) << c.channels;
        EXPECT_STREQ(LastLoadErrorText(), c.error ? c.error : "") << c.channels;
    }
}

// The stored count is read as unsigned: 0 becomes 1, and anything above 256 becomes 256, including
// 0x8000 and 0xFFFF.
TEST(LoaderOrders, SongLengthIsBroughtIntoOneTo256) {
    struct Case {
        uint16_t stored;
        int16_t songLength;
    };
    const Case cases[] = {{0, 1}, {1, 1}, {256, 256}, {257, 256}, {0x7FFF, 256}, {0x8000, 256}, {0xFFFF, 256}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = SmallWith(SongLengthAt, c.stored);
        // Byte 80 is the first entry of the 256-byte order table that ends at ModuleHeaderEnd, so
        // byte 335 is its last.
        bytes[80] = 2;    // order 0 names pattern 2, which the file does not hold
        bytes[335] = 7;   // order 255
        SongPtr song = LoadChecked(bytes);
        ASSERT_NE(song, nullptr) << c.stored;
        EXPECT_EQ(song->songLength, c.songLength) << c.stored;
        // Only orders within the song length count. With length 1 the single order names pattern
        // 2, so patterns 0 to 2 give 3. With length 256, order 255 names pattern 7, giving 8.
        EXPECT_EQ(song->usedPatternCount, c.songLength == 256 ? 8 : 3) << c.stored;
    }
}

// With four orders the song length is 4. A stored restart of 3 is kept, while 4, 255 and the
// values with the high bit set all fall back to 0.
TEST(LoaderOrders, RestartPositionOutsideTheSongStartsOver) {
    struct Case {
        uint16_t stored;
        int16_t restart;
    };
    const Case cases[] = {{0, 0}, {3, 3}, {4, 0}, {255, 0}, {0x8000, 0}, {0xFFFF, 0}};
    for (const Case& c : cases) {
        ModuleData m = SmallModule();
        m.orders = {0, 0, 0, 0};
        std::vector<uint8_t> bytes = xmw::WriteXM(m);
        // Patched after writing, so the writer's own restart value is replaced.
        Put16(bytes, RestartAt, c.stored);
        SongPtr song = LoadChecked(bytes);
        ASSERT_NE(song, nullptr) << c.stored;
        EXPECT_EQ(song->restartPosition, c.restart) << c.stored;
    }
}

// With zero orders and zero patterns, the loaded song still gets a song length of 1 and one 64-row
// pattern slot.
TEST(LoaderOrders, AModuleWithoutPatternsOrOrdersStillHasOnePattern) {
    ModuleData m = SmallModule();
    m.orders = {};
    m.patterns = {};
    SongPtr song = LoadChecked(xmw::WriteXM(m));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->songLength, 1);
    EXPECT_EQ(song->patternSlotCount, 1);
    EXPECT_EQ(song->patterns[0].rowCount, 64);
    // The sample is still read in full, so the instrument section was found right after an empty
    // pattern section.
    EXPECT_EQ(song->instruments[0].samples[0]->length, 16u);
}

TEST(LoaderCounts, TwoByteCountsAreUnsigned) {
    // A pattern count of 0x8000 in a short file: the patterns past the end are not named by
    // any order entry and stay empty; the instruments read as empty too.
    SongPtr song = LoadChecked(SmallWith(PatternCountAt, 0x8000));
    ASSERT_NE(song, nullptr);
    // The slot count follows the declared 0x8000, even though the file holds far fewer patterns.
    EXPECT_EQ(song->patternSlotCount, 0x8000);
    EXPECT_EQ(song->patterns[0].rowCount, 4);
    // A slot that no order names and the file does not hold has zero rows. Contrast this with the
    // 64 rows given to named but missing patterns in WhatTheFileStillHoldsIsKept.
    EXPECT_EQ(song->patterns[0x7FFF].rowCount, 0);

    // A sample count of 0x8000 is far above 16, not negative: its headers cannot be in the file.
    ModuleData m = SmallModule();
    // sampleCountOverride writes a count into the header that differs from the samples actually
    // written.
    m.instruments[0].sampleCountOverride = 0x8000;
    EXPECT_EQ(LoadModuleBytes(xmw::WriteXM(m)), nullptr);
    // The error numbers instruments from 1.
    EXPECT_STREQ(LastLoadErrorText(), "instrument 1 has 32768 samples, more than the file holds");
}

// Instrument 127 is a full copy of instrument 0, so the 128th instrument is read completely.
// Instrument 129 carries a sample count of 17, which would be refused if reading did not stop at
// 128.
TEST(LoaderCounts, InstrumentsBeyond128AreNotRead) {
    ModuleData m = SmallModule();
    m.instruments.resize(130);
    m.instruments[127] = m.instruments[0];
    m.instruments[129] = m.instruments[0];
    m.instruments[129].sampleCountOverride = 17;  // never reached
    SongPtr song = LoadChecked(xmw::WriteXM(m));
    ASSERT_NE(song, nullptr) << LastLoadErrorText();
    EXPECT_EQ(song->instrumentCount, 128);
    EXPECT_EQ(song->instruments[127].sampleCount, 1);

    // A declared 0xFFFF instruments is also cut to 128. Those past the end of the file load with
    // no samples.
    song = LoadChecked(SmallWith(InstrumentCountAt, 0xFFFF));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->instrumentCount, 128);
    EXPECT_EQ(song->instruments[0].sampleCount, 1);
    EXPECT_EQ(song->instruments[1].sampleCount, 0);  // past the end of the file
}

// ---- envelopes ----

InstrumentData EnvelopeInstrument(std::vector<std::array<uint16_t, 2>> points, int count, uint8_t sustain,
                                  uint8_t loopStart, uint8_t loopEnd) {
    // Builds an instrument with one default sample and identical volume and panning envelopes. The
    // written point count comes from `count` rather than from the size of `points`, so the two can
    // disagree. Flags 0x07 set all three low bits.
    InstrumentData ins;
    ins.samples = {SampleData{}};
    ins.volumeEnvelope.points = points;
    ins.volumeEnvelope.pointCountOverride = count;
    ins.volumeEnvelope.sustain = sustain;
    ins.volumeEnvelope.loopStart = loopStart;
    ins.volumeEnvelope.loopEnd = loopEnd;
    ins.volumeEnvelope.flags = 0x07;
    ins.panningEnvelope = ins.volumeEnvelope;
    return ins;
}

// Indices beyond the points are pulled down to the last point: for example, 2 points with sustain
// 2, loop 5 to 9 become 1, 1, 1. More than 12 points are cut to 12. Values above 64 become 64. A
// tick lower than its predecessor is raised to it: 5, 2, 9, 1 becomes 5, 5, 9, 9.
TEST(LoaderEnvelopes, BrokenEnvelopesAreBroughtIntoRange) {
    struct Case {
        const char* what;
        std::vector<std::array<uint16_t, 2>> points;
        int count;
        uint8_t sustain, loopStart, loopEnd;
        std::vector<std::array<uint16_t, 2>> want;  // the first wantCount points after loading
        uint8_t wantCount, wantSustain, wantLoopStart, wantLoopEnd;
    };
    // Twelve points with strictly rising ticks, used for the over-long counts.
    const std::vector<std::array<uint16_t, 2>> twelve = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6},
                                                          {6, 7}, {7, 8}, {8, 9}, {9, 10}, {10, 11}, {11, 12}};
    const Case cases[] = {
        {"valid, unchanged", {{0, 64}, {4, 20}, {9, 0}}, 3, 1, 0, 2, {{0, 64}, {4, 20}, {9, 0}}, 3, 1, 0, 2},
        {"13 points", twelve, 13, 12, 11, 12, twelve, 12, 11, 11, 11},
        {"255 points", twelve, 255, 200, 200, 200, twelve, 12, 11, 11, 11},
        {"sustain and loop beyond the points", {{0, 1}, {2, 3}}, 2, 2, 5, 9, {{0, 1}, {2, 3}}, 2, 1, 1, 1},
        {"values above 64", {{0, 65}, {3, 0xFFFF}, {6, 64}}, 3, 0, 0, 0, {{0, 64}, {3, 64}, {6, 64}}, 3, 0, 0, 0},
        {"ticks going backwards", {{5, 1}, {2, 2}, {9, 3}, {1, 4}}, 4, 0, 0, 0, {{5, 1}, {5, 2}, {9, 3}, {9, 4}}, 4,
         0, 0, 0},
        {"equal ticks kept", {{0, 1}, {0, 2}, {4, 3}}, 3, 0, 0, 0, {{0, 1}, {0, 2}, {4, 3}}, 3, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ModuleData m = SmallModule();
        m.instruments = {EnvelopeInstrument(c.points, c.count, c.sustain, c.loopStart, c.loopEnd)};
        SongPtr song = LoadChecked(xmw::WriteXM(m));
        ASSERT_NE(song, nullptr) << c.what;
        const Instrument& ins = song->instruments[0];
        EXPECT_EQ(ins.volumePointCount, c.wantCount) << c.what;
        EXPECT_EQ(ins.volumeSustain, c.wantSustain) << c.what;
        EXPECT_EQ(ins.volumeLoopStart, c.wantLoopStart) << c.what;
        EXPECT_EQ(ins.volumeLoopEnd, c.wantLoopEnd) << c.what;
        // The flags pass through unchanged, even when the points were repaired.
        EXPECT_EQ(ins.volumeEnvelopeFlags, 0x07) << c.what;
        for (size_t k = 0; k < c.want.size(); ++k) {
            EXPECT_EQ(ins.volumeEnvelope[k].tick, c.want[k][0]) << c.what << " point " << k;
            EXPECT_EQ(ins.volumeEnvelope[k].value, c.want[k][1]) << c.what << " point " << k;
            EXPECT_EQ(ins.panningEnvelope[k].tick, c.want[k][0]) << c.what << " panning point " << k;
            EXPECT_EQ(ins.panningEnvelope[k].value, c.want[k][1]) << c.what << " panning point " << k;
        }
        // The panning envelope was written the same way, so it must be repaired identically.
        EXPECT_EQ(ins.panningPointCount, c.wantCount) << c.what;
        EXPECT_EQ(ins.panningLoopEnd, c.wantLoopEnd) << c.what;
    }
}

// Only the first two points are counted. The third point is out of order and its value is above
// 64, yet it is kept as written and ModelViolation accepts it.
TEST(LoaderEnvelopes, PointsBeyondTheCountAreLeftAsRead) {
    ModuleData m = SmallModule();
    m.instruments = {EnvelopeInstrument({{0, 10}, {5, 20}, {3, 200}}, 2, 0, 0, 1)};
    SongPtr song = LoadChecked(xmw::WriteXM(m));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->instruments[0].volumeEnvelope[2].tick, 3);
    EXPECT_EQ(song->instruments[0].volumeEnvelope[2].value, 200);
}

// ---- sample loops ----

TEST(LoaderSampleLoops, LoopsAreBroughtInsideTheSample) {
    // The stored fields are in bytes; the expected ones are in frames, so 16-bit byte values are
    // halved. A loop that lies wholly or partly outside the sample either has its length cut to
    // end at the sample's end (start 8, length 5 in 10 frames gives length 2) or is dropped to
    // mode 1 spanning the whole sample. A start plus length that wraps past 32 bits counts as
    // outside.
    struct Case {
        const char* what;
        uint8_t type;
        bool sixteenBit;
        uint32_t storedLength, storedLoopStart, storedLoopLength;  // bytes, as in the file
        uint32_t length, loopStart, loopLength;                    // frames after loading
        uint8_t loopMode;
    };
    const uint32_t big = 0xFFFFFFFFu;
    const Case cases[] = {
        {"fits, unchanged", 1, false, 10, 2, 8, 10, 2, 8, 2},
        {"end past the sample", 1, false, 10, 8, 5, 10, 8, 2, 2},
        {"whole loop past the sample", 1, false, 10, 12, 4, 10, 0, 10, 1},
        {"start at the sample end", 2, false, 10, 10, 1, 10, 0, 10, 1},
        {"length wraps 32 bits", 2, false, 10, 5, big, 10, 5, 5, 4},
        {"start and length wrap together", 1, false, 10, 0xFFFFFFF0u, 0x20, 10, 0, 10, 1},
        {"16-bit end past the sample", 1, true, 20, 4, 100, 10, 2, 8, 2},
        {"16-bit start past the sample", 2, true, 20, 40, 4, 10, 0, 10, 1},
        {"no data but loop bits", 1, false, 0, 2, 4, 0, 0, 0, 1},
        {"16-bit one byte but loop bits", 2, true, 1, 0, 1, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SampleData s;
        s.sixteenBit = c.sixteenBit;
        s.loopType = c.type;
        // Frame k holds 10 + k, so the guard frame checked below can be predicted from its index.
        for (uint32_t k = 0; k < c.length; ++k) s.frames.push_back(static_cast<int16_t>(10 + k));
        ModuleData m = SmallModule();
        // Two copies are written and the second is checked. If the wrong byte count were taken for
        // the first sample, the second sample's data would be read from the wrong place.
        m.instruments[0].samples = {s, s};
        xmw::Layout layout;
        std::vector<uint8_t> bytes = xmw::WriteXM(m, &layout);
        // Each sample header of instrument 0 is patched: length at +0, loop start at +4 and loop
        // length at +8.
        for (size_t at : layout.sampleHeaderOffsets[0]) {
            Put32(bytes, at, c.storedLength);
            Put32(bytes, at + 4, c.storedLoopStart);
            Put32(bytes, at + 8, c.storedLoopLength);
        }
        SongPtr song = LoadChecked(bytes);
        ASSERT_NE(song, nullptr) << c.what;
        const Sample& loaded = *song->instruments[0].samples[1];
        EXPECT_EQ(loaded.length, c.length) << c.what;
        EXPECT_EQ(loaded.loopStart, c.loopStart) << c.what;
        EXPECT_EQ(loaded.loopLength, c.loopLength) << c.what;
        EXPECT_EQ(loaded.loopMode, c.loopMode) << c.what;
        // With no frames there is no data or guard to inspect.
        if (c.length == 0) continue;
        // The frame just past the loop end holds a guard: a copy of the loop's first frame in mode
        // 2, of its last frame in mode 4, and 0 otherwise. 8-bit frames are stored scaled by 256.
        // For example, "fits, unchanged" has loop start 2 and end 10, so data[10] must equal (10 +
        // 2) * 256.
        const uint32_t end = loaded.loopStart + loaded.loopLength;
        const int16_t scale = c.sixteenBit ? 1 : 256;
        int16_t guard = loaded.loopMode == 2 ? static_cast<int16_t>((10 + loaded.loopStart) * scale)
                        : loaded.loopMode == 4 ? static_cast<int16_t>((10 + end - 1) * scale)
                                               : 0;
        EXPECT_EQ(loaded.data[end], guard) << c.what;
    }
}

// ---- cells ----

TEST(LoaderCells, NotesBeyondTheRangeAreNoNotes) {
    // A packed cell starting with 0x81 carries only a note. A first byte below 0x80 is itself the
    // note, followed by four more fields. Notes 1 to 96 are kept, 97 and 255 load as 255, and
    // everything from 98 to 254 loads as no note (0).
    struct Case {
        std::vector<uint8_t> cell;
        uint8_t note;
    };
    const Case cases[] = {
        {{0x81, 96}, 96},   {{0x81, 97}, 255},  {{0x81, 98}, 0},  {{0x81, 128}, 0},  {{0x81, 200}, 0},
        {{0x81, 254}, 0},   {{0x81, 255}, 255}, {{98, 1, 0, 0, 0}, 0}, {{127, 1, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        ModuleData m = SmallModule();
        m.patterns = {};
        m.patternCountOverride = 1;
        std::vector<uint8_t> bytes = xmw::WriteXM(m);
        // The packed size covers the cell plus the trailing 0x80 byte, an empty packed cell.
        const uint16_t size = static_cast<uint16_t>(c.cell.size() + 1);
        // Pattern header: a 4-byte header length of 9, a packing byte of 0, 1 row as 16 bits, and
        // the 16-bit packed size.
        std::vector<uint8_t> pattern = {9, 0, 0, 0, 0, 1, 0, static_cast<uint8_t>(size), 0};
        pattern.insert(pattern.end(), c.cell.begin(), c.cell.end());
        pattern.push_back(0x80);
        // No patterns were written and the count says 1, so the bytes inserted right after the
        // module header become that one pattern.
        bytes.insert(bytes.begin() + ModuleHeaderEnd, pattern.begin(), pattern.end());
        SongPtr song = LoadChecked(bytes);
        ASSERT_NE(song, nullptr) << int(c.cell[1]);
        EXPECT_EQ(song->patterns[0].notes[0].note, c.note) << int(c.cell[0]) << " " << int(c.cell[1]);
        // The sample after the pattern is intact, so exactly `size` bytes of pattern data were
        // consumed.
        EXPECT_EQ(song->instruments[0].samples[0]->length, 16u);
    }
}

// ---- files that end early ----

TEST(LoaderTruncation, EveryPrefixIsRefusedOrLoadsWithinTheModel) {
    // Tries every cut from 0 bytes up to the whole file. Every cut shorter than the module header
    // is refused; every longer one loads and keeps the model's requirements.
    for (const ModuleData& module : {SmallModule(), DemoModule()}) {
        const std::vector<uint8_t> full = xmw::WriteXM(module);
        for (size_t length = 0; length <= full.size(); ++length) {
            std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<ptrdiff_t>(length));
            SongPtr song = LoadModuleBytes(prefix);
            if (length < ModuleHeaderEnd) {
                EXPECT_EQ(song, nullptr) << length;
                continue;
            }
            ASSERT_NE(song, nullptr) << length << ": " << LastLoadErrorText();
            ASSERT_EQ(ModelViolation(*song), "") << length;
        }
    }
}

// Cuts at several points inside the header all give the same message.
TEST(LoaderTruncation, HeaderCutShortIsRefused) {
    const std::vector<uint8_t> full = xmw::WriteXM(SmallModule());
    for (size_t length : {17, 60, 70, 80, 200, 335}) {
        std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<ptrdiff_t>(length));
        EXPECT_EQ(LoadModuleBytes(prefix), nullptr) << length;
        EXPECT_STREQ(LastLoadErrorText(), "the file ends inside the module header") << length;
    }
}

TEST(LoaderTruncation, WhatTheFileStillHoldsIsKept) {
    ModuleData m = DemoModule();
    xmw::Layout layout;
    const std::vector<uint8_t> full = xmw::WriteXM(m, &layout);
    auto cut = [&](size_t length) {
        return std::vector<uint8_t>(full.begin(), full.begin() + static_cast<ptrdiff_t>(length));
    };

    // Inside the pattern data: the cells before the end are read, the rest are empty.
    SongPtr song = LoadChecked(cut(layout.patternOffsets[0] + 9 + 40));
    ASSERT_NE(song, nullptr);
    SongPtr whole = LoadChecked(full);
    ASSERT_NE(whole, nullptr);
    // 32 rows on 4 channels, each compared as its 5 one-byte fields.
    const int cells = 32 * 4;
    int same = 0;
    // Counts how many leading cells match the uncut load.
    while (same < cells && std::memcmp(&song->patterns[0].notes[same], &whole->patterns[0].notes[same], 5) == 0) {
        ++same;
    }
    EXPECT_GT(same, 4);
    // The cell at the cut may be partly read, so checking starts one past it.
    for (int k = same + 1; k < cells; ++k) {
        const PatternNote& n = song->patterns[0].notes[k];
        EXPECT_EQ(n.note | n.instrument | n.volume | n.effect | n.param, 0) << k;
    }
    // The patterns the file no longer holds but the orders name play as 64 empty rows.
    EXPECT_EQ(song->patterns[1].rowCount, 64);
    EXPECT_EQ(song->patterns[2].rowCount, 64);
    // The cut comes before the instruments, so instrument 0 has no samples.
    EXPECT_EQ(song->instruments[0].sampleCount, 0);

    // Inside a pattern header.
    song = LoadChecked(cut(layout.patternOffsets[1] + 5));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(std::memcmp(song->patterns[0].notes, whole->patterns[0].notes, cells * 5), 0);
    EXPECT_EQ(song->patterns[1].rowCount, 64);

    // Inside sample data: the sample keeps the frames the file holds.
    const size_t hat = layout.sampleDataOffsets[3][0];
    song = LoadChecked(cut(hat + 100));
    ASSERT_NE(song, nullptr);
    const Sample& cutHat = *song->instruments[3].samples[0];
    // The cut leaves 100 bytes of this 8-bit sample, so 100 frames remain and the loop is cut to
    // fit them. The memcmp covers 100 two-byte frames.
    EXPECT_EQ(cutHat.length, 100u);
    EXPECT_EQ(cutHat.loopLength, 100u);
    EXPECT_EQ(std::memcmp(cutHat.data, whole->instruments[3].samples[0]->data, 200), 0);
    EXPECT_EQ(cutHat.data[100], 0);

    // A 16-bit sample cut after an odd byte keeps the whole frames only.
    const size_t chord = layout.sampleDataOffsets[2][0];
    // 21 bytes of 16-bit data give 10 whole frames; the odd byte is dropped. The loop stays in
    // mode 2, shortened to 10 frames, and its guard copies frame 0.
    song = LoadChecked(cut(chord + 21));
    ASSERT_NE(song, nullptr);
    const Sample& cutChord = *song->instruments[2].samples[0];
    EXPECT_EQ(cutChord.length, 10u);
    EXPECT_EQ(cutChord.loopMode, 2);
    EXPECT_EQ(cutChord.loopLength, 10u);
    EXPECT_EQ(cutChord.data[10], cutChord.data[0]);
    EXPECT_EQ(std::memcmp(cutChord.data, whole->instruments[2].samples[0]->data, 20), 0);
    // The cut comes before this instrument's data, so its sample is empty.
    EXPECT_EQ(song->instruments[3].samples[0]->length, 0u);
}

// ---- bounded allocation ----

// Bytes the C heap holds while `song` is alive, beyond what it held before loading.
template <typename Load>
size_t HeapGrowth(Load load) {
    // mallinfo2 reports bytes in use from the ordinary heap (uordblks) plus mmapped blocks
    // (hblkhd). The second snapshot is taken while `song` is still alive, so the song's own memory
    // is counted. Anything freed during loading is not. A shrinking heap gives 0 rather than
    // wrapping.
    struct mallinfo2 before = mallinfo2();
    SongPtr song = load();
    struct mallinfo2 after = mallinfo2();
    size_t used = after.uordblks + after.hblkhd;
    size_t was = before.uordblks + before.hblkhd;
    return used > was ? used - was : 0;
}

TEST(LoaderAllocation, StaysBoundedByWhatTheFileHolds) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator does not report through mallinfo2";
#endif
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t limit;
    };
    std::vector<Case> cases;

    // Sample lengths of 2^32 - 1 bytes, 8-bit and 16-bit, in a file of a few hundred bytes.
    for (bool sixteen : {false, true}) {
        ModuleData m = SmallModule();
        m.instruments[0].samples[0].sixteenBit = sixteen;
        xmw::Layout layout;
        std::vector<uint8_t> bytes = xmw::WriteXM(m, &layout);
        Put32(bytes, layout.sampleHeaderOffsets[0][0], 0xFFFFFFFFu);
        // A declared 4 GiB sample may cost no more than 64 KiB here, because only the bytes
        // actually present are taken.
        cases.push_back({sixteen ? "16-bit sample of 4 GiB" : "8-bit sample of 4 GiB", bytes, 64 << 10});
    }
    // 65535 stored patterns and 65535 instruments declared in a file of 700 bytes.
    {
        std::vector<uint8_t> bytes = SmallWith(PatternCountAt, 0xFFFF);
        Put16(bytes, InstrumentCountAt, 0xFFFF);
        cases.push_back({"65535 patterns and instruments declared", bytes, 2 << 20});
    }
    // A pattern of 65535 rows on 32 channels that the file ends inside.
    {
        ModuleData m = SmallModule();
        m.channels = 32;
        m.patterns = {};
        m.patternCountOverride = 1;
        std::vector<uint8_t> bytes = xmw::WriteXM(m);
        // Pattern header with 0xFFFF rows and a packed size of 0x10. The 16 bytes of 0x80 added
        // below are the only cells present. 65535 rows by 32 channels by 5 bytes is about 10 MiB,
        // which sets the 11 MiB limit.
        std::vector<uint8_t> header = {9, 0, 0, 0, 0, 0xFF, 0xFF, 0x10, 0};
        bytes.insert(bytes.begin() + ModuleHeaderEnd, header.begin(), header.end());
        bytes.resize(bytes.size() + 16, 0x80);
        cases.push_back({"pattern cut short", bytes, 11 << 20});
    }
    for (const Case& c : cases) {
        size_t growth = HeapGrowth([&] { return LoadChecked(c.bytes); });
        EXPECT_LE(growth, c.limit) << c.what << " (" << c.bytes.size() << " bytes)";
    }
}

// With the length set to 0xFFFFFFFF, the 8-bit sample keeps exactly the bytes from its data offset
// to the end of the file.
TEST(LoaderAllocation, SampleFramesNeverExceedTheBytesLeft) {
    ModuleData m = SmallModule();
    xmw::Layout layout;
    std::vector<uint8_t> bytes = xmw::WriteXM(m, &layout);
    Put32(bytes, layout.sampleHeaderOffsets[0][0], 0xFFFFFFFFu);
    SongPtr song = LoadChecked(bytes);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->instruments[0].samples[0]->length, bytes.size() - layout.sampleDataOffsets[0][0]);
}

TEST(LoaderAllocation, CellsBeyond64MiBAreRefusedAndPatternsNoOrderNamesTakeNone) {
    // A pattern of 65535 rows on 32 channels takes 10 MiB of cells; without data it costs
    // the file nine bytes.
    struct Case {
        const char* what;
        int patterns;
        std::vector<uint8_t> orders;
        bool loads;
    };
    // Each named pattern costs 65535 * 32 * 5 = 10,485,600 bytes. Six cost 62,913,600, under 64
    // MiB (67,108,864); seven cost 73,399,200, over it. Only distinct named patterns count, so one
    // pattern named seven times costs one. An order naming slot 6 beyond six stored patterns
    // creates a 64-row pattern, which stays small.
    const Case cases[] = {
        {"six named", 6, {0, 1, 2, 3, 4, 5}, true},
        {"seven named", 7, {0, 1, 2, 3, 4, 5, 6}, false},
        {"one named seven times", 7, {3, 3, 3, 3, 3, 3, 3}, true},
        {"six of 50 named", 50, {0, 9, 18, 27, 36, 49}, true},
        {"seven of 50 named", 50, {0, 9, 18, 27, 36, 45, 49}, false},
        {"six named, the seventh created by the orders", 6, {0, 1, 2, 3, 4, 5, 6}, true},
    };
    for (const Case& c : cases) {
        ModuleData m = SmallModule();
        m.channels = 32;
        m.orders = c.orders;
        m.patterns.assign(c.patterns, xmw::EmptyPattern(0xFFFF, 0));
        SongPtr song = LoadChecked(xmw::WriteXM(m));
        EXPECT_EQ(song != nullptr, c.loads) << c.what;
        if (!song) {
            EXPECT_STREQ(LastLoadErrorText(), "the patterns would take more than 64 MiB") << c.what;
            continue;
        }
        // The slot count is the larger of the stored count and the highest order plus one.
        EXPECT_EQ(song->patternSlotCount, std::max<int>(c.patterns, c.orders.back() + 1)) << c.what;
        // Unnamed patterns keep their row count even though they take no cells.
        for (int p = 0; p < c.patterns; ++p) EXPECT_EQ(song->patterns[p].rowCount, 0xFFFF) << c.what << " " << p;
    }
}

// 50 patterns of 2 MiB of cells each, 100 MiB, served a piece at a time.
TEST(LoaderAllocation, AHundredMegabyteModuleKeepsOnlyTheCellsItsOrdersName) {
    // Fifty patterns, of which only pattern 7 is named by the orders.
    const TallModule oneNamed(50, {7});
    const StreamCallbackSet oneNamedStreams = oneNamed.Install();
    // Measured below but checked only outside the sanitizers.
    [[maybe_unused]] size_t growth = 0;  // not measured under the sanitizers
    {
        struct mallinfo2 before = mallinfo2();
        LoadResult loaded = LoadSong(oneNamedStreams, "tall");
        // Takes ownership of the loaded song, so it is freed at the end of this block.
        SongPtr song(loaded.song);
        struct mallinfo2 after = mallinfo2();
        const size_t used = after.uordblks + after.hblkhd;
        const size_t was = before.uordblks + before.hblkhd;
        growth = used > was ? used - was : 0;
        ASSERT_NE(song, nullptr) << loaded.error.text;
        EXPECT_EQ(ModelViolation(*song), "");
        EXPECT_EQ(song->patternSlotCount, 50);
        for (int p = 0; p < 50; ++p) {
            EXPECT_EQ(song->patterns[p].rowCount, 65535) << p;
            // Only the named pattern is given cells.
            EXPECT_EQ(song->patterns[p].notes != nullptr, p == 7) << p;
        }
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_GE(growth, size_t{10} << 20);  // the one pattern's 10 MiB and little more
    EXPECT_LE(growth, size_t{11} << 20);
#endif

    // All fifty are named, at about 10 MiB each, far past the 64 MiB limit.
    const TallModule allNamed(50, [] {
        std::vector<uint8_t> orders;
        for (uint8_t p = 0; p < 50; ++p) orders.push_back(p);
        return orders;
    }());
    const LoadResult refused = LoadSong(allNamed.Install(), "tall");
    EXPECT_EQ(refused.song, nullptr);
    EXPECT_STREQ(refused.error.text, "the patterns would take more than 64 MiB");
}

// ---- anything at all ----

TEST(LoaderDamage, DamagedModulesAreRefusedOrLoadWithinTheModel) {
    std::vector<std::vector<uint8_t>> originals;
    for (const NamedModule& seed : SeedModules()) originals.push_back(xmw::WriteXM(seed.module));
    // A fixed seed makes every run damage the same bytes.
    std::mt19937 random(20240611);
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = originals[round % originals.size()];
        // Positions start at byte 17, so the first 17 bytes of each file are never changed.
        std::uniform_int_distribution<size_t> anywhere(17, bytes.size() - 1);
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int f = 0; f < flips; ++f) bytes[anywhere(random)] = static_cast<uint8_t>(random());
        // One round in four also cuts the file at a random point.
        if (random() % 4 == 0) bytes.resize(anywhere(random));
        SongPtr song = LoadModuleBytes(bytes);
        if (song) {
            ++loaded;
            ASSERT_EQ(ModelViolation(*song), "") << "round " << round;
        }
    }
    // More than a third of the rounds must load, so the model check runs on many damaged songs.
    EXPECT_GT(loaded, 1000);
}

}  // namespace

// ---- sample memory ----

namespace {

// A module's bytes followed by zeros up to `size`, served without holding the zeros.
struct PaddedModule {
    // Only `bytes` is held in memory; reads past it up to `size` return zeros.
    std::vector<uint8_t> bytes;
    uint64_t size;
};
// The callbacks take no context, so they read the module through this pointer. It must be set
// before LoadSong is called.
const PaddedModule* Served = nullptr;

// Each open gets its own position counter on the heap, freed by PaddedClose.
void* PaddedOpen(const char*) { return new uint64_t{0}; }
void PaddedClose(void* handle) { delete static_cast<uint64_t*>(handle); }
int32_t PaddedRead(uint8_t* destination, uint32_t count, void* handle) {
    uint64_t& position = *static_cast<uint64_t*>(handle);
    // Returns no more than the bytes left before `size`. The inner min keeps the subtraction from
    // wrapping if the position ever exceeds `size`.
    const uint64_t n = std::min<uint64_t>(count, Served->size - std::min(position, Served->size));
    for (uint64_t i = 0; i < n; ++i)
        destination[i] = position + i < Served->bytes.size() ? Served->bytes[position + i] : 0;
    position += n;
    return static_cast<int32_t>(n);
}
void PaddedSeek(void* handle, int32_t offset, uint8_t origin) {
    uint64_t& position = *static_cast<uint64_t*>(handle);
    // Origin 0 seeks from the start, 1 from the current position, and any other value from the
    // end. The result is clamped to lie between 0 and `size`.
    const int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(position) : static_cast<int64_t>(Served->size);
    position = static_cast<uint64_t>(std::clamp<int64_t>(base + offset, 0, static_cast<int64_t>(Served->size)));
}
// Truncated to 32 bits, which holds the 300 MiB sizes used here.
uint32_t PaddedTell(void* handle) { return static_cast<uint32_t>(*static_cast<uint64_t*>(handle)); }

// One 8-bit sample declared 0x7FFFFFF0 frames long, its data the zeros after the
// module's end: as ADPCM a 256 MiB file holds 512 Mi frames, 1 GiB as 16-bit frames;
// as delta-coded bytes a 300 MiB file holds 600 MiB of frames.
TEST(LoaderSampleMemory, ModulesWhoseSamplesWouldTakeMoreThanTheBudgetAreRefusedBeforeDecoding) {
    for (const bool adpcm : {true, false}) {
        SCOPED_TRACE(adpcm ? "ADPCM" : "delta");
        ModuleData m;
        m.channels = 1;
        m.orders = {0};
        m.patterns = {xmw::EmptyPattern(1, 1)};
        SampleData sample;
        sample.frames.assign(77777, 0);  // a length found once in the bytes
        sample.adpcm = adpcm;
        InstrumentData instrument;
        instrument.samples = {sample};
        m.instruments = {instrument};
        // The served size is 256 MiB for ADPCM and 300 MiB for delta-coded data, all zeros past
        // the written module.
        PaddedModule module{xmw::WriteXM(m), uint64_t{adpcm ? 256u : 300u} << 20};
        const uint8_t length[4] = {0xD1, 0x2F, 0x01, 0x00};
        // Finds the first place in the written module holding these four bytes and overwrites that
        // 32-bit field with 0x7FFFFFF0. The assertion makes sure the search found a match.
        const auto at = std::search(module.bytes.begin(), module.bytes.end(), length, length + 4);
        ASSERT_NE(at, module.bytes.end());
        Put32(module.bytes, static_cast<size_t>(at - module.bytes.begin()), 0x7FFFFFF0u);
        Served = &module;
        const LoadResult loaded = LoadSong({PaddedOpen, PaddedClose, PaddedRead, PaddedSeek, PaddedTell}, "padded");
        EXPECT_EQ(loaded.song, nullptr);
        // The load must be refused from the declared sizes, before any sample data is decoded.
        EXPECT_STREQ(loaded.error.text, "the samples would take more than 512 MiB");
        ReleaseSong(loaded.song);
    }
}

}  // namespace
