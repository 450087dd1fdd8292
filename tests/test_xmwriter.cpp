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
