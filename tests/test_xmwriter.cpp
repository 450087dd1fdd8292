#include <gtest/gtest.h>

#include "xmwriter.h"

TEST(XmWriter, WritesIdentificationAndHeaderFields) {
    xmw::ModuleData m;
    m.channels = 2;
    m.orders = {0, 0};
    m.patterns.push_back(xmw::EmptyPattern(4, 2));
    std::vector<uint8_t> bytes = xmw::WriteXM(m);
    ASSERT_GE(bytes.size(), 336u + 9u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 17), "Extended Module: ");
    EXPECT_EQ(bytes[64], 2);  // song length
    EXPECT_EQ(bytes[68], 2);  // channels
    EXPECT_EQ(bytes[70], 1);  // patterns
}

TEST(XmWriter, DeltaCodesEightBitSamples) {
    xmw::ModuleData m;
    m.orders = {0};
    m.patterns.push_back(xmw::EmptyPattern(1, 4));
    xmw::InstrumentData ins;
    xmw::SampleData s;
    s.frames = {0x10, 0x20, 0x10};
    ins.samples.push_back(s);
    m.instruments.push_back(ins);
    xmw::Layout layout;
    std::vector<uint8_t> bytes = xmw::WriteXM(m, &layout);
    size_t at = layout.sampleDataOffsets[0][0];
    EXPECT_EQ(bytes[at], 0x10);
    EXPECT_EQ(bytes[at + 1], 0x10);
    EXPECT_EQ(bytes[at + 2], 0xF0);
    EXPECT_EQ(bytes.size(), at + 3);
}

namespace {

xmw::ModuleData OneInstrumentModule(const xmw::SampleData& s) {
    xmw::ModuleData m;
    m.orders = {0};
    m.patterns.push_back(xmw::EmptyPattern(1, 4));
    xmw::InstrumentData ins;
    ins.samples.push_back(s);
    m.instruments.push_back(ins);
    return m;
}

uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

TEST(XmWriter, PacksAdpcmAsAStepTableAndLowNibbleFirstIndexes) {
    xmw::SampleData s;
    s.frames = {5, 10, 7, 7, 12};  // steps 5, 5, -3, 0, 5
    s.adpcm = true;
    xmw::Layout layout;
    std::vector<uint8_t> bytes = xmw::WriteXM(OneInstrumentModule(s), &layout);
    const size_t header = layout.sampleHeaderOffsets[0][0];
    EXPECT_EQ(Get32(bytes, header), 5u);  // the length stays in frames
    EXPECT_EQ(bytes[header + 17], 0xAD);
    const size_t at = layout.sampleDataOffsets[0][0];
    ASSERT_EQ(bytes.size(), at + 16 + 3);
    const std::vector<uint8_t> table(bytes.begin() + static_cast<ptrdiff_t>(at),
                                     bytes.begin() + static_cast<ptrdiff_t>(at + 16));
    std::vector<uint8_t> want(16, 0);
    want[0] = 5;
    want[1] = 0xFD;
    want[2] = 0;
    EXPECT_EQ(table, want);
    EXPECT_EQ(bytes[at + 16], 0x00);  // indexes 0, 0
    EXPECT_EQ(bytes[at + 17], 0x21);  // indexes 1, 2
    EXPECT_EQ(bytes[at + 18], 0x00);  // index 0 and the unused high nibble
}

TEST(XmWriter, PadsALongerPatternHeaderButNotTheSampleHeaders) {
    xmw::SampleData s;
    s.frames = {1, 2};
    xmw::ModuleData m = OneInstrumentModule(s);
    m.patterns[0].headerLength = 20;
    m.instruments[0].headerSize = 300;
    m.instruments[0].sampleHeaderSize = 50;
    m.instruments[0].samples.push_back(s);
    xmw::Layout layout;
    std::vector<uint8_t> bytes = xmw::WriteXM(m, &layout);
    EXPECT_EQ(Get32(bytes, layout.patternOffsets[0]), 20u);
    EXPECT_EQ(layout.instrumentOffsets[0], layout.patternOffsets[0] + 20);  // an empty pattern: no cells
    EXPECT_EQ(layout.sampleHeaderOffsets[0][0], layout.instrumentOffsets[0] + 300);
    EXPECT_EQ(Get32(bytes, layout.instrumentOffsets[0] + 29), 50u);
    EXPECT_EQ(layout.sampleHeaderOffsets[0][1], layout.sampleHeaderOffsets[0][0] + 40);
    EXPECT_EQ(layout.sampleDataOffsets[0][0], layout.sampleHeaderOffsets[0][1] + 40);
}

TEST(XmWriter, Versions102And103WriteTheOldLayout) {  // and 1.02 its short pattern header
    xmw::SampleData s;
    s.frames = {1, 2, 3};
    xmw::ModuleData m = OneInstrumentModule(s);
    m.instruments.push_back(xmw::InstrumentData{});
    m.patterns[0] = xmw::EmptyPattern(256, 4);
    m.patterns[0].cells[0].note = 49;
    for (uint16_t version : {0x0102, 0x0103}) {
        m.version = version;
        xmw::Layout layout;
        std::vector<uint8_t> bytes = xmw::WriteXM(m, &layout);
        // Headers first: the instrument with samples (243 bytes), its sample header, the empty one (33).
        EXPECT_EQ(layout.instrumentOffsets[0], 336u);
        EXPECT_EQ(Get32(bytes, 336), 243u);
        EXPECT_EQ(layout.sampleHeaderOffsets[0][0], 336u + 243);
        EXPECT_EQ(layout.instrumentOffsets[1], 336u + 243 + 40);
        EXPECT_EQ(Get32(bytes, layout.instrumentOffsets[1]), 33u);
        // Then the pattern: in 1.02 an 8-byte header with rows - 1 in one byte, in 1.03 the usual one.
        const size_t pattern = layout.patternOffsets[0];
        EXPECT_EQ(pattern, layout.instrumentOffsets[1] + 33);
        const size_t headerLength = version == 0x0102 ? 8 : 9;
        EXPECT_EQ(Get32(bytes, pattern), headerLength);
        if (version == 0x0102) {
            EXPECT_EQ(bytes[pattern + 5], 255);
        } else {
            EXPECT_EQ(bytes[pattern + 5] | bytes[pattern + 6] << 8, 256);
        }
        const size_t packedSize = bytes[pattern + headerLength - 2] | bytes[pattern + headerLength - 1] << 8;
        // Then the sample data, last.
        EXPECT_EQ(layout.sampleDataOffsets[0][0], pattern + headerLength + packedSize);
        EXPECT_EQ(bytes.size(), layout.sampleDataOffsets[0][0] + 3);
    }
}
