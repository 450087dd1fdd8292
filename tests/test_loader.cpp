// The XM loader on well-formed modules: every field lands where the song model
// expects it, cells unpack, samples decode into 16-bit frames with their guard frames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "loader_fixtures.h"
#include "sequencer.h"
#include "streams.h"
#include "xmwriter.h"
#include "loader.h"
#include "output.h"
#include "xm_loader.h"
#include "resourcestream.h"

namespace {

using xmw::Cell;
using xmw::InstrumentData;
using xmw::ModuleData;
using xmw::PatternData;
using xmw::SampleData;


// A module whose single pattern holds exactly the given packed cell bytes.
std::vector<uint8_t> ModuleWithCellBytes(uint16_t channels, uint16_t rows, const std::vector<uint8_t>& cells) {
    ModuleData m;
    m.channels = channels;
    m.orders = {0};
    m.patternCountOverride = 1;
    std::vector<uint8_t> bytes = xmw::WriteXM(m);
    uint16_t size = static_cast<uint16_t>(cells.size());
    std::vector<uint8_t> header = {9, 0, 0, 0, 0, static_cast<uint8_t>(rows), static_cast<uint8_t>(rows >> 8),
                                   static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8)};
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), cells.begin(), cells.end());
    return bytes;
}

SampleData Sample8(std::vector<int16_t> frames) {
    SampleData s;
    s.frames = std::move(frames);
    return s;
}

ModuleData OneSampleModule(const SampleData& sample) {
    ModuleData m = SmallModule();
    m.instruments[0].samples = {sample};
    return m;
}

// Compares a loaded cell with the cell as written (the file's key off 97 loads as 255).
bool SameCell(const PatternNote& n, const Cell& c) {
    return n.note == (c.note == 97 ? 255 : c.note) && n.instrument == c.instrument && n.volume == c.volume && n.effect == c.effect &&
           n.param == c.param;
}

TEST(LoaderIdentification, RefusesAnyDifferenceInTheFirst17Bytes) {
    std::vector<uint8_t> valid = xmw::WriteXM(SmallModule());
    for (size_t at = 0; at < 17; ++at) {
        for (uint8_t flip : {0x01, 0x20, 0x80}) {
            std::vector<uint8_t> bytes = valid;
            bytes[at] ^= flip;
            EXPECT_EQ(LoadModuleBytes(bytes), nullptr) << "byte " << at << " flipped by " << int(flip);
            EXPECT_STREQ(LastLoadErrorText(), "unknown format");
        }
    }
    for (size_t length : {0, 1, 16}) {
        std::vector<uint8_t> prefix(valid.begin(), valid.begin() + length);
        EXPECT_EQ(LoadModuleBytes(prefix), nullptr) << length << " bytes";
        EXPECT_STREQ(LastLoadErrorText(), "unknown format");
    }
}

TEST(LoaderIdentification, AcceptsAnyNameTrackerAndVersion) {
    ModuleData m = SmallModule();
    m.name = "\x01\xff any name at all!!";
    m.tracker = "Some Other Tracker v9";
    m.version = 0x9999;
    SongPtr song = LoadModuleBytes(xmw::WriteXM(m));
    ASSERT_NE(song, nullptr) << LastLoadErrorText();
    EXPECT_STREQ(LastLoadErrorText(), "");
    EXPECT_EQ((*song->text).version, 0x9999);
    EXPECT_EQ((*song->text).extensions, 0u);  // any version but 1.02 and 1.03 is the 1.04 layout
}

// The texts playback does not need are kept for the player to show: as stored, ended
// by a NUL, a full-width name whole.
TEST(LoaderTexts, KeepsTheModuleInstrumentAndSampleNames) {
    ModuleData m = SmallModule();
    m.name = "Twenty characters!!!";
    m.tracker = "Some Tracker";
    m.version = 0x0104;
    InstrumentData second = m.instruments[0];
    second.name = "song message, line 1 ";  // 21 characters and a blank
    second.samples[0].name = "sample name of 22 char";
    second.samples.push_back(second.samples[0]);
    second.samples[1].name = "second";
    m.instruments.push_back(second);
    m.instruments[0].name = "";
    SongPtr song = LoadModuleBytes(xmw::WriteXM(m));
    ASSERT_NE(song, nullptr) << LastLoadErrorText();
    const ModuleText& text = (*song->text);
    EXPECT_STREQ(text.name, "Twenty characters!!!");
    EXPECT_STREQ(text.tracker, "Some Tracker");
    EXPECT_EQ(text.version, 0x0104);
    EXPECT_STREQ(text.instrumentNames[0], "");
    EXPECT_STREQ(text.instrumentNames[1], "song message, line 1 ");
    EXPECT_STREQ(text.sampleNames[1][0], "sample name of 22 char");
    EXPECT_STREQ(text.sampleNames[1][1], "second");
}

TEST(LoaderHeader, ReadsEveryHeaderField) {
    ModuleData m = SmallModule();
    m.channels = 6;
    m.orders = {0, 2, 1, 2};
    m.restartPosition = 2;
    m.linearFrequencies = false;
    m.speed = 3;
    m.bpm = 150;
    m.patterns = {xmw::EmptyPattern(8, 6), xmw::EmptyPattern(8, 6), xmw::EmptyPattern(8, 6)};
    m.instruments.push_back(InstrumentData{});
    SongPtr song = LoadModuleBytes(xmw::WriteXM(m));
    ASSERT_NE(song, nullptr) << LastLoadErrorText();
    EXPECT_EQ(song->songLength, 4);
    EXPECT_EQ(song->restartPosition, 2);
    EXPECT_EQ(song->channelCount, 6);
    EXPECT_EQ(song->instrumentCount, 2);
    EXPECT_EQ(song->flags, 0);
    EXPECT_EQ(song->defaultSpeed, 3);
    EXPECT_EQ(song->defaultBpm, 150);
    EXPECT_EQ(song->orders[0], 0);
    EXPECT_EQ(song->orders[1], 2);
    EXPECT_EQ(song->orders[3], 2);
    EXPECT_EQ(song->orders[4], 0);
    EXPECT_EQ(song->usedPatternCount, 3);
    EXPECT_EQ(song->patternSlotCount, 3);
    EXPECT_EQ(song->initialGlobalVolume, 64);
    EXPECT_EQ(song->tickRoutine, &TickUpdate);
    EXPECT_EQ(song->sampleLoader, nullptr);

    m.linearFrequencies = true;
    song = LoadModuleBytes(xmw::WriteXM(m));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->flags, 1);
}

TEST(LoaderHeader, ChannelsStartCentredUnderRulesThatPanByChannel) {
    SongPtr song = LoadModuleBytes(xmw::WriteXM(SmallModule()));
    ASSERT_NE(song, nullptr) << LastLoadErrorText();
    for (uint8_t pan : song->channelPans) EXPECT_EQ(pan, 128);
}

TEST(LoaderHeader, OrdersBeyondTheSongLengthDoNotCountAsUsed) {
    ModuleData m = SmallModule();
    m.orders = {0, 0, 9};
    m.songLengthOverride = 2;
    SongPtr song = LoadModuleBytes(xmw::WriteXM(m));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->usedPatternCount, 1);
    EXPECT_EQ(song->patternSlotCount, 1);
    EXPECT_EQ(song->orders[2], 9);
}

TEST(LoaderHeader, HeaderSizeMovesThePatternsButNotTheOrders) {
    for (uint32_t headerSize : {276u, 277u, 300u, 1024u}) {
        ModuleData m = SmallModule();
        m.headerSize = headerSize;
        m.orders = {0, 0, 0};
        SongPtr song = LoadModuleBytes(xmw::WriteXM(m));
        ASSERT_NE(song, nullptr) << headerSize;
        EXPECT_EQ(song->songLength, 3);
        EXPECT_TRUE(SameCell(song->patterns[0].notes[0], m.patterns[0].cells[0])) << headerSize;
        EXPECT_EQ(song->instruments[0].samples[0]->length, 16u) << headerSize;
    }
}

// A declared header length places the cells when it covers the header's fields and stays
// inside the file; any other value is damage and the header is taken at its usual size.
TEST(LoaderPatterns, DeclaredHeaderLengthPlacesTheCells) {
    struct Case {
        uint16_t version;
        uint32_t declared;
        bool padded;    // the writer pads the header to the declared length
        bool honoured;  // a length other than the usual one, taken as declared
    };
    const Case cases[] = {
        {0x0104, 9, false, false},          {0x0104, 10, true, true},   {0x0104, 200, true, true},
        {0x0104, 0, false, false},          {0x0104, 5, false, false},  {0x0104, 8, false, false},
        {0x0104, 100000, false, false},     {0x0104, 0xFFFFFFFFu, false, false},
        // 1.02's pattern header is 8 bytes long; 1.03 keeps the usual 9.
        {0x0102, 8, false, false},          {0x0102, 9, true, true},    {0x0102, 5, false, false},
        {0x0102, 0xFFFFFFFFu, false, false}, {0x0103, 9, false, false}, {0x0103, 64, true, true},
        {0x0103, 8, false, false},          {0x0103, 0, false, false},
    };
    for (const Case& c : cases) {
        ModuleData m = SmallModule();
        m.version = c.version;
        xmw::Layout layout;
        if (c.padded || c.declared < 9) m.patterns[0].headerLength = c.declared;
        std::vector<uint8_t> bytes = xmw::WriteXM(m, &layout);
        if (!c.padded && c.declared >= 9) Put32(bytes, layout.patternOffsets[0], c.declared);  // past the end
        SongPtr song = LoadModuleBytes(bytes);
        ASSERT_NE(song, nullptr) << c.declared;
        for (size_t k = 0; k < m.patterns[0].cells.size(); ++k) {
            EXPECT_TRUE(SameCell(song->patterns[0].notes[k], m.patterns[0].cells[k])) << c.declared << " " << k;
        }
        EXPECT_EQ(song->instruments[0].samples[0]->length, 16u) << c.declared;
        EXPECT_EQ(((*song->text).extensions & ExtensionDeclaredSizes) != 0, c.honoured) << c.declared;
    }
}

TEST(LoaderPatterns, ZeroPackedSizeGivesEmptyCellsAndNoData) {
    ModuleData m = SmallModule();
    m.orders = {0, 1};
    m.patterns.insert(m.patterns.begin(), xmw::EmptyPattern(20, 2));
    SongPtr song = LoadModuleBytes(xmw::WriteXM(m));
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(song->patterns[0].rowCount, 20);
    ASSERT_NE(song->patterns[0].notes, nullptr);
    for (int k = 0; k < 40; ++k) EXPECT_TRUE(SameCell(song->patterns[0].notes[k], Cell{})) << k;
    // The next pattern starts right after the nine header bytes.
    EXPECT_EQ(song->patterns[1].rowCount, 4);
    EXPECT_TRUE(SameCell(song->patterns[1].notes[0], m.patterns[1].cells[0]));
}

TEST(LoaderPatterns, DecodesMaskAndLeadByteCells) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        Cell cell;
    };
    const Case cases[] = {
        {"mask with note and instrument", {0x83, 0x31, 0x02}, {0x31, 2, 0, 0, 0}},
        {"lead byte note", {0x31, 0x02, 0x40, 0x0C, 0x20}, {0x31, 2, 0x40, 0x0C, 0x20}},
        {"lead byte 0", {0x00, 0x05, 0x41, 0x0F, 0x7F}, {0, 5, 0x41, 0x0F, 0x7F}},
        {"empty mask", {0x80}, {0, 0, 0, 0, 0}},
        {"full mask", {0x9F, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
        {"mask bits 5 and 6 ignored", {0xE4, 0x33}, {0, 0, 0x33, 0, 0}},
        {"effect and parameter only", {0x98, 0x0E, 0xC3}, {0, 0, 0, 0x0E, 0xC3}},
    };
    for (const Case& c : cases) {
        // The cell under test, then a lead-byte cell that shows decoding stayed in step.
        std::vector<uint8_t> cells = c.bytes;
        cells.insert(cells.end(), {0x19, 0x01, 0x22, 0x03, 0x44});
        SongPtr song = LoadModuleBytes(ModuleWithCellBytes(2, 1, cells));
        ASSERT_NE(song, nullptr) << c.what;
        EXPECT_TRUE(SameCell(song->patterns[0].notes[0], c.cell)) << c.what;
        EXPECT_TRUE(SameCell(song->patterns[0].notes[1], Cell{0x19, 0x01, 0x22, 0x03, 0x44})) << c.what;
    }
}

TEST(LoaderPatterns, PackedSizeDoesNotBoundTheCells) {
    // Four cells are decoded whatever the stored size says.
    std::vector<uint8_t> bytes = ModuleWithCellBytes(2, 2, {0x81, 10, 0x81, 11, 0x81, 12, 0x81, 13});
    Put16(bytes, 60 + 276 + 7, 1);
    SongPtr song = LoadModuleBytes(bytes);
    ASSERT_NE(song, nullptr);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(song->patterns[0].notes[k].note, 10 + k);
}

TEST(LoaderPatterns, KeyOffAndInstrumentNumbersAreNormalised) {
    struct Case {
        uint8_t note, instrument;
        uint8_t wantNote, wantInstrument;
    };
    const Case cases[] = {
        {97, 1, 255, 1}, {96, 128, 96, 128}, {1, 129, 1, 0}, {0, 255, 0, 0}, {255, 0, 255, 0},
    };
    for (const Case& c : cases) {
        SongPtr song = LoadModuleBytes(ModuleWithCellBytes(2, 1, {0x83, c.note, c.instrument, 0x80}));
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->patterns[0].notes[0].note, c.wantNote) << int(c.note);
        EXPECT_EQ(song->patterns[0].notes[0].instrument, c.wantInstrument) << int(c.instrument);
    }
}

TEST(LoaderPatterns, CellsAreRowMajor) {
    ModuleData m = SmallModule();
    m.channels = 3;
    PatternData p = xmw::EmptyPattern(5, 3);
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 3; ++c) xmw::At(p, 3, r, c) = Cell{static_cast<uint8_t>(1 + r * 3 + c), 0, 0, 0, 0};
    }
    m.patterns = {p};
    SongPtr song = LoadModuleBytes(xmw::WriteXM(m));
    ASSERT_NE(song, nullptr);
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(song->patterns[0].notes[r * 3 + c].note, 1 + r * 3 + c);
    }
}

TEST(LoaderPatterns, OrderEntriesBeyondTheStoredPatternsGetEmpty64RowPatterns) {
    ModuleData m = SmallModule();
    m.orders = {0, 5, 1};
    m.patterns = {xmw::EmptyPattern(8, 2), xmw::EmptyPattern(16, 2)};
    xmw::At(m.patterns[1], 2, 3, 1) = Cell{30, 1, 0, 0, 0};
    SongPtr song = LoadModuleBytes(xmw::WriteXM(m));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->usedPatternCount, 6);
    EXPECT_EQ(song->patternSlotCount, 6);
    EXPECT_EQ(song->patterns[0].rowCount, 8);
    EXPECT_EQ(song->patterns[1].rowCount, 16);
    EXPECT_EQ(song->patterns[1].notes[3 * 2 + 1].note, 30);
    for (int p = 2; p < 6; ++p) EXPECT_EQ(song->patterns[p].rowCount, 64) << p;
    // Of those only pattern 5 can play; 2 to 4 hold no cells.
    for (int p = 2; p < 5; ++p) EXPECT_EQ(song->patterns[p].notes, nullptr) << p;
    ASSERT_NE(song->patterns[5].notes, nullptr);
    for (int k = 0; k < 128; ++k) ASSERT_TRUE(SameCell(song->patterns[5].notes[k], Cell{}));
}

TEST(LoaderPatterns, StoredPatternsNoOrderNamesAreCountedWithoutCells) {
    ModuleData m = SmallModule();
    m.orders = {0, 2};
    m.patterns.push_back(xmw::EmptyPattern(7, 2));
    m.patterns.push_back(xmw::EmptyPattern(9, 2));
    m.patterns.push_back(xmw::EmptyPattern(5, 2));
    xmw::At(m.patterns[1], 2, 6, 0) = Cell{40, 1, 0, 0, 0};
    xmw::At(m.patterns[2], 2, 8, 1) = Cell{41, 1, 0, 0, 0};
    xmw::At(m.patterns[3], 2, 4, 1) = Cell{42, 1, 0, 0, 0};
    SongPtr song = LoadModuleBytes(xmw::WriteXM(m));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->usedPatternCount, 3);
    EXPECT_EQ(song->patternSlotCount, 4);
    EXPECT_EQ(song->patterns[1].rowCount, 7);
    EXPECT_EQ(song->patterns[1].notes, nullptr);
    EXPECT_EQ(song->patterns[3].rowCount, 5);
    EXPECT_EQ(song->patterns[3].notes, nullptr);
    // The named pattern after an unnamed one with cells is read from where it starts.
    ASSERT_NE(song->patterns[2].notes, nullptr);
    EXPECT_EQ(song->patterns[2].notes[8 * 2 + 1].note, 41);
    // And the instrument after them all.
    EXPECT_EQ(song->instrumentCount, 1);
    EXPECT_EQ(song->instruments[0].samples[0]->length, SmallModule().instruments[0].samples[0].frames.size());
}

InstrumentData RichInstrument() {
    InstrumentData ins;
    ins.samples = {Sample8({1, 2, 3}), Sample8({4, 5})};
    for (int n = 0; n < 96; ++n) ins.noteSampleMap[n] = static_cast<uint8_t>(n % 3 == 0 ? 1 : 0);
    ins.noteSampleMap[95] = 200;
    ins.volumeEnvelope.points = {{0, 64}, {5, 32}, {9, 10}, {20, 0}};
    ins.volumeEnvelope.sustain = 1;
    ins.volumeEnvelope.loopStart = 1;
    ins.volumeEnvelope.loopEnd = 2;
    ins.volumeEnvelope.flags = 0x07;
    ins.panningEnvelope.points = {{0, 32}, {3, 0}, {6, 64}};
    ins.panningEnvelope.sustain = 2;
    ins.panningEnvelope.loopStart = 0;
    ins.panningEnvelope.loopEnd = 1;
    ins.panningEnvelope.flags = 0x05;
    ins.vibratoType = 2;
    ins.vibratoSweep = 17;
    ins.vibratoDepth = 9;
    ins.vibratoRate = 33;
    ins.fadeout = 0x0800;
    return ins;
}

TEST(LoaderInstruments, ReadsEveryInstrumentField) {
    ModuleData m = SmallModule();
    m.instruments = {RichInstrument()};
    SongPtr song = LoadModuleBytes(xmw::WriteXM(m));
    ASSERT_NE(song, nullptr) << LastLoadErrorText();
    const Instrument& ins = song->instruments[0];
    EXPECT_EQ(ins.sampleCount, 2);
    EXPECT_NE(ins.samples[0], &EmptySample);
    EXPECT_NE(ins.samples[1], &EmptySample);
    for (int j = 2; j < 16; ++j) EXPECT_EQ(ins.samples[j], &EmptySample) << j;
    for (int n = 0; n < 95; ++n) EXPECT_EQ(ins.noteSampleMap[n], n % 3 == 0 ? 1 : 0) << n;
    EXPECT_EQ(ins.noteSampleMap[95], 200);  // taken as read; the lookup turns it into EmptySample
    const uint16_t volume[4][2] = {{0, 64}, {5, 32}, {9, 10}, {20, 0}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ins.volumeEnvelope[k].tick, volume[k][0]);
        EXPECT_EQ(ins.volumeEnvelope[k].value, volume[k][1]);
    }
    for (int k = 4; k < 20; ++k) EXPECT_EQ(ins.volumeEnvelope[k].tick + ins.volumeEnvelope[k].value, 0) << k;
    EXPECT_EQ(ins.panningEnvelope[2].tick, 6);
    EXPECT_EQ(ins.panningEnvelope[2].value, 64);
    EXPECT_EQ(ins.volumePointCount, 4);
    EXPECT_EQ(ins.panningPointCount, 3);
    EXPECT_EQ(ins.volumeSustain, 1);
    EXPECT_EQ(ins.volumeLoopStart, 1);
    EXPECT_EQ(ins.volumeLoopEnd, 2);
    EXPECT_EQ(ins.panningSustain, 2);
    EXPECT_EQ(ins.panningLoopStart, 0);
    EXPECT_EQ(ins.panningLoopEnd, 1);
    EXPECT_EQ(ins.volumeEnvelopeFlags, 0x07);
    EXPECT_EQ(ins.panningEnvelopeFlags, 0x05);
    EXPECT_EQ(ins.vibratoType, 2);
    EXPECT_EQ(ins.vibratoSweep, 17);
    EXPECT_EQ(ins.vibratoDepth, 9);
    EXPECT_EQ(ins.vibratoRate, 33);
    EXPECT_EQ(ins.fadeout, 0x1000);  // twice the file's value
}

// Players take every sample header as 40 bytes, whatever the instrument declares.
TEST(LoaderInstruments, SampleHeaderSizeIsIgnored) {
    for (uint32_t size : {0u, 20u, 40u, 48u, 5000u, 0xFFFFFFFFu}) {
        ModuleData m = SmallModule();
        m.instruments = {RichInstrument(), RichInstrument()};
        m.instruments[0].sampleHeaderSize = size;
        SongPtr song = LoadModuleBytes(xmw::WriteXM(m));
        ASSERT_NE(song, nullptr);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(song->instruments[i].samples[0]->length, 3u) << size;
            EXPECT_EQ(song->instruments[i].samples[1]->length, 2u) << size;
            EXPECT_EQ(song->instruments[i].samples[1]->data[1], 5 * 256) << size;
        }
        EXPECT_EQ((*song->text).extensions, 0u) << size;
    }
}

TEST(LoaderInstruments, InstrumentHeaderSizePlacesTheSampleHeaders) {
    for (uint32_t size : {243u, 263u, 300u}) {
        ModuleData m = SmallModule();
        m.instruments = {RichInstrument(), RichInstrument()};
        m.instruments[0].headerSize = size;
        SongPtr song = LoadModuleBytes(xmw::WriteXM(m));
        ASSERT_NE(song, nullptr);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(song->instruments[i].samples[0]->data[2], 3 * 256) << size << " " << i;
            EXPECT_EQ(song->instruments[i].fadeout, 0x1000) << size << " " << i;
        }
    }
}

TEST(LoaderInstruments, InstrumentWithoutSamplesContinuesAtItsHeaderEnd) {
    for (uint32_t size : {29u, 100u, 263u}) {
        ModuleData m = SmallModule();
        InstrumentData empty;
        empty.headerSize = size;
        empty.fadeout = 0x123;  // only reached when the header is long enough; never read
        m.instruments = {empty, RichInstrument()};
        SongPtr song = LoadModuleBytes(xmw::WriteXM(m));
        ASSERT_NE(song, nullptr) << size;
        const Instrument& first = song->instruments[0];
        EXPECT_EQ(first.sampleCount, 0);
        for (const Sample* slot : first.samples) EXPECT_EQ(slot, &EmptySample);
        EXPECT_EQ(first.fadeout, 0);
        EXPECT_EQ(song->instruments[1].sampleCount, 2) << size;
        EXPECT_EQ(song->instruments[1].samples[0]->data[0], 1 * 256) << size;
    }
}

TEST(LoaderInstruments, MoreThanSixteenSamplesKeepTheFirstSixteen) {
    ModuleData m = SmallModule();
    InstrumentData ins;
    for (int j = 0; j < 16; ++j) ins.samples.push_back(Sample8({static_cast<int16_t>(j)}));
    m.instruments = {RichInstrument(), ins, RichInstrument()};
    SongPtr song = LoadModuleBytes(xmw::WriteXM(m));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->instruments[1].sampleCount, 16);
    EXPECT_EQ(song->instruments[1].samples[15]->data[0], 15 * 256);
    EXPECT_EQ((*song->text).extensions & ExtensionManySamples, 0u);

    // The data of the samples beyond 16 is passed over: the next instrument reads right.
    for (int j = 16; j < 23; ++j) m.instruments[1].samples.push_back(Sample8(std::vector<int16_t>(j, 1)));
    song = LoadModuleBytes(xmw::WriteXM(m));
    ASSERT_NE(song, nullptr) << LastLoadErrorText();
    EXPECT_EQ(song->instruments[1].sampleCount, 16);
    EXPECT_EQ(song->instruments[1].samples[15]->data[0], 15 * 256);
    EXPECT_EQ(song->instruments[2].samples[1]->data[1], 5 * 256);
    EXPECT_EQ(song->instruments[2].fadeout, 0x1000);
    EXPECT_NE((*song->text).extensions & ExtensionManySamples, 0u);
}

TEST(LoaderInstruments, EnvelopesWithFewerThanTwoPointsAreSwitchedOff) {
    for (int points : {0, 1, 2}) {
        ModuleData m = SmallModule();
        InstrumentData ins = RichInstrument();
        ins.volumeEnvelope.points.resize(points);
        ins.panningEnvelope.points.resize(points);
        m.instruments = {ins};
        SongPtr song = LoadModuleBytes(xmw::WriteXM(m));
        ASSERT_NE(song, nullptr);
        const Instrument& loaded = song->instruments[0];
        EXPECT_EQ(loaded.volumeEnvelopeFlags, points < 2 ? 0 : 0x07) << points;
        EXPECT_EQ(loaded.panningEnvelopeFlags, points < 2 ? 0 : 0x05) << points;
    }
}

TEST(LoaderSamples, DeltaCodedDataDecodesToSixteenBitFrames) {
    SampleData eight = Sample8({0x10, 0x20, 0x10});  // stored as 0x10, 0x10, 0xF0
    SampleData sixteen;
    sixteen.sixteenBit = true;
    sixteen.frames = {0x7FFF, -0x8000, -1, 0};  // stored as 0x7FFF, 0x0001, 0x7FFF, 0x0001
    ModuleData m = SmallModule();
    m.instruments[0].samples = {eight, sixteen};
    std::vector<uint8_t> bytes = xmw::WriteXM(m);
    SongPtr song = LoadModuleBytes(bytes);
    ASSERT_NE(song, nullptr);
    const Sample& a = *song->instruments[0].samples[0];
    EXPECT_EQ(a.bits, 16);
    EXPECT_EQ(a.length, 3u);
    EXPECT_EQ(a.data[0], 0x1000);
    EXPECT_EQ(a.data[1], 0x2000);
    EXPECT_EQ(a.data[2], 0x1000);
    const Sample& b = *song->instruments[0].samples[1];
    EXPECT_EQ(b.bits, 16);
    EXPECT_EQ(b.length, 4u);
    EXPECT_EQ(b.data[0], 0x7FFF);
    EXPECT_EQ(b.data[1], -0x8000);
    EXPECT_EQ(b.data[2], -1);
    EXPECT_EQ(b.data[3], 0);
}

TEST(LoaderSamples, EightBitDeltasWrapInEightBits) {
    ModuleData m = SmallModule();
    m.instruments[0].samples = {Sample8({127, -128, 0, -1})};  // deltas 0x7F, 0x01, 0x80, 0xFF
    SongPtr song = LoadModuleBytes(xmw::WriteXM(m));
    ASSERT_NE(song, nullptr);
    const int16_t want[] = {127 * 256, -128 * 256, 0, -256};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(song->instruments[0].samples[0]->data[k], want[k]) << k;
}

TEST(LoaderSamples, GuardFramesFollowTheLoop) {
    struct Case {
        const char* what;
        uint8_t loopType;
        bool sixteenBit;
        int guardFrom;  // frame copied to loopStart + loopLength, -1 for 0
    };
    const Case cases[] = {
        {"forward 8-bit", xmw::ForwardLoop, false, 2},
        {"forward 16-bit", xmw::ForwardLoop, true, 2},
        {"ping-pong 8-bit", xmw::PingPongLoop, false, 5},
        {"ping-pong 16-bit", xmw::PingPongLoop, true, 5},
        {"no loop", xmw::NoLoop, false, -1},
    };
    for (const Case& c : cases) {
        SampleData s;
        s.frames = {11, 22, 33, 44, 55, 66, 77, 88, 99, 110};
        s.sixteenBit = c.sixteenBit;
        s.loopType = c.loopType;
        s.loopStart = 2;
        s.loopLength = 4;
        SongPtr song = LoadModuleBytes(xmw::WriteXM(OneSampleModule(s)));
        ASSERT_NE(song, nullptr) << c.what;
        const Sample& loaded = *song->instruments[0].samples[0];
        const int scale = c.sixteenBit ? 1 : 256;
        ASSERT_EQ(loaded.length, 10u) << c.what;
        const uint32_t end = loaded.loopStart + loaded.loopLength;
        EXPECT_EQ(loaded.data[end], c.guardFrom < 0 ? 0 : s.frames[c.guardFrom] * scale) << c.what;
        EXPECT_EQ(loaded.data[-1], loaded.data[0]) << c.what << ": front guard";
        // The frames themselves are untouched by the guard writes, except the one at `end`.
        for (uint32_t k = 0; k < loaded.length; ++k) {
            if (k != end) {
                EXPECT_EQ(loaded.data[k], s.frames[k] * scale) << c.what << " frame " << k;
            }
        }
        for (uint32_t k = loaded.length + 1; k < loaded.length + 8; ++k) EXPECT_EQ(loaded.data[k], 0) << c.what;
    }
}

TEST(LoaderSamples, LoopModesFromTheTypeByte) {
    struct Case {
        uint8_t type;
        uint8_t loopMode;
    };
    const Case cases[] = {{0, 1}, {1, 2}, {2, 4}, {3, 4}};
    for (const Case& c : cases) {
        SampleData s = Sample8({1, 2, 3, 4, 5, 6});
        s.loopType = c.type;
        s.loopStart = 1;
        s.loopLength = 3;
        s.extraTypeBits = 0xE4;  // bits other than 0, 1 and 4 mean nothing
        SongPtr song = LoadModuleBytes(xmw::WriteXM(OneSampleModule(s)));
        ASSERT_NE(song, nullptr);
        const Sample& loaded = *song->instruments[0].samples[0];
        EXPECT_EQ(loaded.loopMode, c.loopMode) << int(c.type);
        EXPECT_EQ(loaded.loopStart, c.loopMode == 1 ? 0u : 1u) << int(c.type);
        EXPECT_EQ(loaded.loopLength, c.loopMode == 1 ? 6u : 3u) << int(c.type);
        EXPECT_EQ(loaded.bits, 16);
    }
}

TEST(LoaderSamples, SixteenBitByteCountsBecomeFrames) {
    // 1000 bytes with loop start 200 and loop length 0: a plain sample of 500 frames.
    SampleData s;
    s.sixteenBit = true;
    s.frames.assign(500, 7);
    s.loopType = xmw::ForwardLoop;
    s.loopStart = 100;
    s.loopLength = 0;
    std::vector<uint8_t> bytes = xmw::WriteXM(OneSampleModule(s));
    SongPtr song = LoadModuleBytes(bytes);
    ASSERT_NE(song, nullptr);
    const Sample& loaded = *song->instruments[0].samples[0];
    EXPECT_EQ(loaded.length, 500u);
    EXPECT_EQ(loaded.loopMode, 1);
    EXPECT_EQ(loaded.loopStart, 0u);
    EXPECT_EQ(loaded.loopLength, 500u);

    // A loop of one byte is no loop once halved.
    xmw::Layout layout;
    s.loopLength = 1;
    bytes = xmw::WriteXM(OneSampleModule(s), &layout);
    Put32(bytes, layout.sampleHeaderOffsets[0][0] + 8, 1);
    song = LoadModuleBytes(bytes);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->instruments[0].samples[0]->loopMode, 1);
    EXPECT_EQ(song->instruments[0].samples[0]->loopLength, 500u);

    // Loop points in bytes halve to frames.
    s.loopStart = 100;
    s.loopLength = 50;
    song = LoadModuleBytes(xmw::WriteXM(OneSampleModule(s)));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->instruments[0].samples[0]->loopMode, 2);
    EXPECT_EQ(song->instruments[0].samples[0]->loopStart, 100u);
    EXPECT_EQ(song->instruments[0].samples[0]->loopLength, 50u);
}

TEST(LoaderSamples, ReadsTheSampleHeaderFields) {
    SampleData s = Sample8({9});
    s.volume = 77;  // above 64: taken as read
    s.finetune = -100;
    s.panning = 255;
    s.relativeNote = -24;
    SongPtr song = LoadModuleBytes(xmw::WriteXM(OneSampleModule(s)));
    ASSERT_NE(song, nullptr);
    const Sample& loaded = *song->instruments[0].samples[0];
    EXPECT_EQ(loaded.volume, 77);
    EXPECT_EQ(loaded.finetune, -100);
    EXPECT_EQ(loaded.panning, 255u);
    EXPECT_EQ(loaded.relativeNote, -24);
}

TEST(LoaderSamples, EmptySampleHasNoFrames) {
    SampleData s;
    s.loopType = xmw::ForwardLoop;
    SongPtr song = LoadModuleBytes(xmw::WriteXM(OneSampleModule(s)));
    ASSERT_NE(song, nullptr);
    const Sample& loaded = *song->instruments[0].samples[0];
    EXPECT_EQ(loaded.length, 0u);
    EXPECT_EQ(loaded.data, nullptr);
    EXPECT_EQ(loaded.loopMode, 1);
    EXPECT_EQ(loaded.loopLength, 0u);
}

// ---- sample loader ----

struct LoaderCall {
    int32_t byteCount, bits, instrumentIndex, sampleIndex;
};
std::vector<LoaderCall> LoaderCalls;

void FillRamp(uint8_t* buffer, int32_t byteCount, int32_t bits, int32_t instrumentIndex, int32_t sampleIndex) {
    LoaderCalls.push_back({byteCount, bits, instrumentIndex, sampleIndex});
    // Everything the loader promises is zero and writable, guard room included.
    int32_t frames = bits == 16 ? byteCount / 2 : byteCount;
    for (int32_t k = 0; k < frames * 2 + 16; ++k) EXPECT_EQ(buffer[k], 0) << k;
    for (int32_t k = 0; k < frames; ++k) {
        if (bits == 8) {
            buffer[k] = static_cast<uint8_t>(k + 1);
        } else {
            buffer[2 * k] = static_cast<uint8_t>(k + 1);
            buffer[2 * k + 1] = 0x01;
        }
    }
}

TEST(LoaderSampleLoader, SuppliesPlainFramesInsteadOfTheFile) {
    ModuleData m = SmallModule();
    SampleData eight = Sample8({50, 50, 50, 50});
    eight.loopType = xmw::ForwardLoop;
    eight.loopLength = 4;
    SampleData sixteen;
    sixteen.sixteenBit = true;
    sixteen.frames = {1000, 1000, 1000};
    m.instruments[0].samples = {eight, sixteen};
    m.instruments.push_back(RichInstrument());
    LoaderCalls.clear();
    SongPtr song = LoadModuleBytes(xmw::WriteXM(m), FillRamp);
    ASSERT_NE(song, nullptr) << LastLoadErrorText();
    EXPECT_EQ(song->sampleLoader, &FillRamp);
    ASSERT_EQ(LoaderCalls.size(), 4u);
    const LoaderCall want[] = {{4, 8, 0, 0}, {6, 16, 0, 1}, {3, 8, 1, 0}, {2, 8, 1, 1}};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(LoaderCalls[c].byteCount, want[c].byteCount) << c;
        EXPECT_EQ(LoaderCalls[c].bits, want[c].bits) << c;
        EXPECT_EQ(LoaderCalls[c].instrumentIndex, want[c].instrumentIndex) << c;
        EXPECT_EQ(LoaderCalls[c].sampleIndex, want[c].sampleIndex) << c;
    }
    // Taken as plain PCM: no delta decoding; 8-bit still widened, guard frames still set.
    const Sample& a = *song->instruments[0].samples[0];
    for (int k = 0; k < 4; ++k) EXPECT_EQ(a.data[k], (k + 1) * 256) << k;
    EXPECT_EQ(a.data[4], a.data[0]);
    EXPECT_EQ(a.data[-1], a.data[0]);
    EXPECT_EQ(a.bits, 16);
    const Sample& b = *song->instruments[0].samples[1];
    for (int k = 0; k < 3; ++k) EXPECT_EQ(b.data[k], 0x100 + k + 1) << k;
    // The file's sample bytes were skipped: the next instrument still reads right.
    EXPECT_EQ(song->instruments[1].fadeout, 0x1000);
    EXPECT_EQ(song->instruments[1].samples[1]->length, 2u);
}

TEST(LoaderSampleLoader, IsAskedOnlyForTheBytesTheFileHolds) {
    // The sample data stays in the file when a loader supplies it; a file cut inside it
    // gets a shorter sample, as without a loader.
    ModuleData m = SmallModule();
    m.instruments[0].samples = {Sample8(std::vector<int16_t>(100, 1))};
    xmw::Layout layout;
    std::vector<uint8_t> bytes = xmw::WriteXM(m, &layout);
    bytes.resize(layout.sampleDataOffsets[0][0] + 30);
    LoaderCalls.clear();
    SongPtr song = LoadModuleBytes(bytes, FillRamp);
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(LoaderCalls.size(), 1u);
    EXPECT_EQ(LoaderCalls[0].byteCount, 30);
    EXPECT_EQ(song->instruments[0].samples[0]->length, 30u);
}

// ---- LoadSong, ReleaseSong and the streams ----

void* RefuseOpen(const char*) { return nullptr; }
void CloseNothing(void*) {}
int32_t ReadNothing(uint8_t*, uint32_t, void*) { return 0; }
void SeekNowhere(void*, int32_t, uint8_t) {}
uint32_t TellZero(void*) { return 0; }

TEST(LoadSong, FailsWhenTheStreamCannotBeOpened) {
    const StreamCallbackSet refusing{RefuseOpen, CloseNothing, ReadNothing, SeekNowhere, TellZero};
    const StreamCallbackSet incomplete{RefuseOpen, CloseNothing, nullptr, SeekNowhere, TellZero};
    for (const StreamCallbackSet& callbacks : {refusing, incomplete, StreamCallbackSet{}}) {
        const LoadResult loaded = LoadSong(callbacks, "anything");
        EXPECT_EQ(loaded.song, nullptr);
        EXPECT_STREQ(loaded.error.text, "the module could not be opened");
    }
}

TEST(LoadSong, ClosesTheStreamWhateverTheResult) {
    std::vector<uint8_t> good = xmw::WriteXM(SmallModule());
    std::vector<uint8_t> bad = good;
    bad[0] = 'e';
    for (const std::vector<uint8_t>* bytes : {&good, &bad}) {
        SongPtr song = LoadModuleBytes(*bytes);
        EXPECT_EQ(song != nullptr, bytes == &good);
        EXPECT_EQ(OpenMemoryStreams(), 0);
    }
}

TEST(LoadSong, LoadsEmbeddedModulesThroughTheResourceReader) {
    struct Case {
        const char* name;
        bool loads;
    };
    const Case cases[] = {{"SMALL", true}, {"DEMO", true}, {"EMPTY", false}, {"NOTXM", false}, {"NOSUCH", false}};
    for (const Case& c : cases) {
        const LoadResult loaded = LoadSong(ResourceStreamCallbacks(), c.name);
        SongPtr song(loaded.song);
        EXPECT_EQ(song != nullptr, c.loads) << c.name;
        EXPECT_STREQ(loaded.error.text, c.loads ? "" : "unknown format") << c.name;
    }
}

TEST(FreeSong, GivesFalseForNoSong) { EXPECT_FALSE(FreeSong(nullptr)); }

TEST(Fixtures, CommittedModulesMatchTheirBuilders) {
    // tests/fixtures/*.xm are written by make_fixtures; a change to a builder needs a rewrite.
    struct Case {
        const char* name;
        ModuleData module;
    };
    const Case cases[] = {{"DEMO", DemoModule()}, {"SMALL", SmallModule()}};
    for (const Case& c : cases) {
        std::vector<uint8_t> want = xmw::WriteXM(c.module);
        void* handle = ResOpen(c.name);
        std::vector<uint8_t> have(want.size() + 1);
        int32_t n = ResRead(have.data(), static_cast<uint32_t>(have.size()), handle);
        ResClose(handle);
        have.resize(n > 0 ? static_cast<size_t>(n) : 0);
        EXPECT_EQ(have, want) << c.name << ": run make_fixtures tests/fixtures demo small";
    }
}

}  // namespace
