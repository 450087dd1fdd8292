// Impulse Tracker's compressed samples: bit streams written by hand pin the layout, our
// packer's output of many signals must come back exactly, and cut or damaged data must
// fail cleanly (false, zeros from the failing frame on, nothing touched out of bounds).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "it_sample_unpack.h"
#include "itpack.h"

namespace {

// Packing and unpacking for either frame width, so one test body serves both.
bool Unpack(const std::vector<uint8_t>& bytes, bool it215, std::vector<int8_t>& out) {
    return UnpackItSample8(bytes.data(), bytes.size(), it215, out.data(), static_cast<uint32_t>(out.size()));
}
bool Unpack(const std::vector<uint8_t>& bytes, bool it215, std::vector<int16_t>& out) {
    return UnpackItSample16(bytes.data(), bytes.size(), it215, out.data(), static_cast<uint32_t>(out.size()));
}
std::vector<uint8_t> Pack(const std::vector<int8_t>& frames, bool it215, ItPackCounts* counts = nullptr) {
    return PackItSample8(frames.data(), static_cast<uint32_t>(frames.size()), it215, counts);
}
std::vector<uint8_t> Pack(const std::vector<int16_t>& frames, bool it215, ItPackCounts* counts = nullptr) {
    return PackItSample16(frames.data(), static_cast<uint32_t>(frames.size()), it215, counts);
}
template <typename Frame>
constexpr uint32_t BlockFrames = sizeof(Frame) == 1 ? 0x8000 : 0x4000;

// Decodes into a buffer of exactly `frames` frames that starts out as `fill`.
template <typename Frame>
std::vector<Frame> Decode(const std::vector<uint8_t>& bytes, bool it215, size_t frames, bool& complete, Frame fill = 0x5A) {
    std::vector<Frame> out(frames, fill);
    complete = Unpack(bytes, it215, out);
    return out;
}

// A failed decode keeps a prefix of the wanted frames and is zero after it; returns the
// prefix's length.
template <typename Frame>
size_t CheckPrefixThenZeros(const std::vector<Frame>& got, const std::vector<Frame>& want) {
    size_t same = 0;
    while (same < got.size() && got[same] == want[same]) ++same;
    for (size_t i = same; i < got.size(); ++i) {
        if (got[i] != 0) {
            ADD_FAILURE() << "frame " << i << " after the failure at " << same << " is " << +got[i] << ", not 0";
            break;
        }
    }
    return same;
}

// ---- The layout, pinned by hand-made streams ---------------------------------------

// 8-bit, one block of 6 bytes (bits listed lowest first, as they are read):
//   9 bits 5 (a difference); 9 bits 0x102 (top bit set: width 2 + 1 = 3);
//   3 bits -1, 3 bits 3; 3 bits 0b100 (the order) and 3 bits 5 (5 + 1 = 6, at or above 3,
//   so width 7); 7 bits -60 (the most negative plain 7-bit difference);
//   7 bits 61 (order row starts at 60: place 2, below 7, so width 2); 2 bits 1, 2 bits -1.
const std::vector<uint8_t> Stream8 = {0x06, 0x00, 0x05, 0x04, 0x7E, 0x2C, 0xB1, 0xD7};
// 16-bit, one block of 12 bytes:
//   17 bits 0xFFFE (-2); 17 bits 0x10003 (width 4); 4 bits 7, 4 bits -7;
//   4 bits 0b1000 and 4 bits 10 (11, at or above 4, so width 12); 12 bits 2000;
//   12 bits 2054 (order row starts at 2040: place 15, at or above 12, so width 16);
//   16 bits -30000.
const std::vector<uint8_t> Stream16 = {0x0C, 0x00, 0xFE, 0xFF, 0x06, 0x00, 0x5E, 0xA2,
                                       0x42, 0x9F, 0x01, 0x42, 0x2B, 0x02};

TEST(UnpackItSample, HandMadeStreamsDecodeToKnownFrames) {
    bool complete = false;
    EXPECT_EQ(Decode<int8_t>(Stream8, false, 6, complete), (std::vector<int8_t>{5, 4, 7, -53, -52, -53}));
    EXPECT_TRUE(complete);
    // 2.15: the same differences summed twice, wrapping at 8 bits (-142 is 114).
    EXPECT_EQ(Decode<int8_t>(Stream8, true, 6, complete), (std::vector<int8_t>{5, 9, 16, -37, -89, 114}));
    EXPECT_TRUE(complete);
    EXPECT_EQ(Decode<int16_t>(Stream16, false, 5, complete), (std::vector<int16_t>{-2, 5, -2, 1998, -28002}));
    EXPECT_TRUE(complete);
    EXPECT_EQ(Decode<int16_t>(Stream16, true, 5, complete), (std::vector<int16_t>{-2, 3, 1, 1999, -26003}));
    EXPECT_TRUE(complete);
}

TEST(UnpackItSample, NamingTheWidthInForceMeansTheNextOne) {
    // 9 bits 0x102 (width 3); 3 bits 0b100 and 3 bits 2: 2 + 1 names width 3, in force,
    // so 4; 4 bits 7; 4 bits 0b1000 and 3 bits 6: width 8; 8 bits 131: place 8 in the
    // row from 124 names width 8, in force, so 9; 9 bits 0xFF (-1).
    const std::vector<uint8_t> bytes = {0x06, 0x00, 0x02, 0xA9, 0x43, 0x0F, 0xFE, 0x03};
    bool complete = false;
    EXPECT_EQ(Decode<int8_t>(bytes, false, 2, complete), (std::vector<int8_t>{7, 6}));
    EXPECT_TRUE(complete);
}

TEST(UnpackItSample, BytesBeyondTheLastBlockAreLeftAlone) {
    // What follows a sample's blocks (another sample, a second channel) is not read.
    std::vector<uint8_t> bytes = Stream8;
    bytes.insert(bytes.end(), {0xFF, 0xFF, 0x00});
    bool complete = false;
    EXPECT_EQ(Decode<int8_t>(bytes, false, 6, complete), (std::vector<int8_t>{5, 4, 7, -53, -52, -53}));
    EXPECT_TRUE(complete);
    // Fewer frames than the block holds: the rest of the block is not needed.
    EXPECT_EQ(Decode<int8_t>(Stream8, false, 3, complete), (std::vector<int8_t>{5, 4, 7}));
    EXPECT_TRUE(complete);
}

TEST(UnpackItSample, MalformedStreamsFailAtTheirFirstBadFrame) {
    struct Case {
        std::string what;
        std::vector<uint8_t> bytes;
        std::vector<int8_t> want;  // zeros where decoding failed
    };
    const std::vector<Case> cases = {
        // 9 bits 5, then 9 bits 0x109: width 9 + 1 = 10, wider than any 8-bit field (the
        // zero bits after it would read as a difference at that width).
        {"a width above 9 bits", {0x06, 0x00, 0x05, 0x12, 0x02, 0x00, 0x00, 0x00}, {5, 0, 0}},
        {"a block of no bytes", {0x00, 0x00}, {0, 0, 0}},
        {"no block at all", {}, {0, 0, 0}},
        {"half a byte count", {0x06}, {0, 0, 0}},
        // The hand-made stream cut after its third byte: the width order's 3-bit name is
        // missing.
        {"a block that ends inside a width order", {0x03, 0x00, 0x05, 0x04, 0x7E}, {5, 4, 7, 0, 0, 0}},
        {"more frames than the blocks hold", Stream8, {5, 4, 7, -53, -52, -53, 0}},
    };
    for (const Case& c : cases) {
        bool complete = true;
        EXPECT_EQ(Decode<int8_t>(c.bytes, false, c.want.size(), complete), c.want) << c.what;
        EXPECT_FALSE(complete) << c.what;
    }
    // 16-bit: 17 bits -2, then 17 bits 0x10011: width 0x11 + 1 = 18.
    bool complete = true;
    EXPECT_EQ(Decode<int16_t>({0x06, 0x00, 0xFE, 0xFF, 0x22, 0x00, 0x02, 0x00}, false, 3, complete),
              (std::vector<int16_t>{-2, 0, 0}));
    EXPECT_FALSE(complete);
}

TEST(UnpackItSample, ByteCountPastTheDataStillGivesTheFramesTheBytesHold) {
    std::vector<uint8_t> bytes = Stream8;
    bytes[1] = 0x10;  // 4102 bytes claimed, 6 there
    bool complete = false;
    EXPECT_EQ(Decode<int8_t>(bytes, false, 6, complete), (std::vector<int8_t>{5, 4, 7, -53, -52, -53}));
    EXPECT_TRUE(complete);
}

TEST(UnpackItSample, NoFramesNeedNoData) {
    EXPECT_TRUE(UnpackItSample8(nullptr, 0, false, nullptr, 0));
    EXPECT_TRUE(UnpackItSample16(nullptr, 0, true, nullptr, 0));
}

// ---- Round trips through our packer --------------------------------------------------

enum class Signal { Silence, RampUp, RampDown, Noise, Sine, QuietAndLoud };

template <typename Frame>
std::vector<Frame> MakeSignal(Signal signal, size_t frames, uint32_t seed) {
    constexpr double Full = sizeof(Frame) == 1 ? 127.0 : 32767.0;
    std::mt19937 random(seed);
    std::vector<Frame> out(frames);
    for (size_t i = 0; i < frames; ++i) {
        double value = 0;
        switch (signal) {
            case Signal::Silence: value = 0; break;
            // Ramps run past full scale and wrap, as a saw does.
            case Signal::RampUp: out[i] = static_cast<Frame>(i * 3); continue;
            case Signal::RampDown: out[i] = static_cast<Frame>(0 - i * 7); continue;
            case Signal::Noise: out[i] = static_cast<Frame>(random()); continue;
            case Signal::Sine: value = Full * std::sin(static_cast<double>(i) * 0.01); break;
            case Signal::QuietAndLoud: {
                // Runs of near silence, soft noise and loud tones, so that widths rise and
                // fall through all three kinds of change.
                const size_t part = (i / 300) % 4;
                const double tone = std::sin(static_cast<double>(i) * 0.3);
                value = part == 0 ? 0 : part == 1 ? static_cast<double>(random() % 7) - 3 : part == 2 ? Full * tone : Full / 40 * tone;
                break;
            }
        }
        out[i] = static_cast<Frame>(std::lround(value));
    }
    return out;
}

template <typename Frame>
void CheckRoundTrips(ItPackCounts& total) {
    constexpr size_t Block = BlockFrames<Frame>;
    const Signal signals[] = {Signal::Silence, Signal::RampUp, Signal::RampDown, Signal::Noise, Signal::Sine, Signal::QuietAndLoud};
    const size_t lengths[] = {0, 1, 2, 17, 1000, Block - 1, Block, Block + 1, 2 * Block + 5};
    for (bool it215 : {false, true}) {
        for (Signal signal : signals) {
            for (size_t frames : lengths) {
                SCOPED_TRACE(testing::Message() << sizeof(Frame) * 8 << "-bit, " << (it215 ? "2.15" : "2.14") << ", signal "
                                                << static_cast<int>(signal) << ", " << frames << " frames");
                const std::vector<Frame> want = MakeSignal<Frame>(signal, frames, static_cast<uint32_t>(frames));
                ItPackCounts counts;
                const std::vector<uint8_t> bytes = Pack(want, it215, &counts);
                EXPECT_EQ(counts.blocks, (frames + Block - 1) / Block);
                bool complete = false;
                const std::vector<Frame> got = Decode<Frame>(bytes, it215, frames, complete);
                EXPECT_TRUE(complete);
                EXPECT_EQ(got, want);
                total.fromNarrow += counts.fromNarrow;
                total.fromMiddle += counts.fromMiddle;
                total.fromWidest += counts.fromWidest;
            }
        }
    }
}

TEST(UnpackItSample, PackedSignalsComeBackExactly8Bit) {
    ItPackCounts total;
    CheckRoundTrips<int8_t>(total);
    // The table reaches every kind of width change.
    EXPECT_GT(total.fromNarrow, 0u);
    EXPECT_GT(total.fromMiddle, 0u);
    EXPECT_GT(total.fromWidest, 0u);
}

TEST(UnpackItSample, PackedSignalsComeBackExactly16Bit) {
    ItPackCounts total;
    CheckRoundTrips<int16_t>(total);
    EXPECT_GT(total.fromNarrow, 0u);
    EXPECT_GT(total.fromMiddle, 0u);
    EXPECT_GT(total.fromWidest, 0u);
}

TEST(UnpackItSample, EachBlockStartsItsSumsAfresh) {
    // A constant non-zero level: every block's first difference is the level itself, so
    // a decoder that carried its sums over would drift at the block boundary.
    const std::vector<int16_t> want(BlockFrames<int16_t> * 2 + 3, -1234);
    for (bool it215 : {false, true}) {
        bool complete = false;
        EXPECT_EQ(Decode<int16_t>(Pack(want, it215), it215, want.size(), complete), want) << it215;
        EXPECT_TRUE(complete);
    }
}

template <typename Frame>
void CheckStereoSplit(uint32_t frames) {
    // A stereo sample stores its left channel's blocks, then its right channel's.
    const std::vector<Frame> left = MakeSignal<Frame>(Signal::QuietAndLoud, frames, 1);
    const std::vector<Frame> right = MakeSignal<Frame>(Signal::Sine, frames, 2);
    std::vector<uint8_t> bytes = Pack(left, true);
    const size_t leftBytes = bytes.size();
    const std::vector<uint8_t> packedRight = Pack(right, true);
    bytes.insert(bytes.end(), packedRight.begin(), packedRight.end());
    EXPECT_EQ(ItSampleBlockBytes(bytes.data(), bytes.size(), sizeof(Frame) == 2, frames), leftBytes);
    const std::vector<uint8_t> rest(bytes.begin() + static_cast<std::ptrdiff_t>(leftBytes), bytes.end());
    bool complete = false;
    EXPECT_EQ(Decode<Frame>(rest, true, frames, complete), right);
    EXPECT_TRUE(complete);
    // Cut data: never past the end.
    EXPECT_EQ(ItSampleBlockBytes(bytes.data(), leftBytes - 1, sizeof(Frame) == 2, frames), leftBytes - 1);
    EXPECT_EQ(ItSampleBlockBytes(bytes.data(), 1, sizeof(Frame) == 2, frames), 0u);
}

TEST(ItSampleBlockBytes, FindsWhereTheSecondChannelStarts) {
    CheckStereoSplit<int8_t>(2 * BlockFrames<int8_t> + 9);
    CheckStereoSplit<int16_t>(3 * BlockFrames<int16_t> + 9);
    CheckStereoSplit<int16_t>(1);
    EXPECT_EQ(ItSampleBlockBytes(nullptr, 0, false, 0), 0u);
}

// ---- Cut and damaged data ----------------------------------------------------------

template <typename Frame>
void CheckCutData() {
    constexpr size_t Block = BlockFrames<Frame>;
    for (bool it215 : {false, true}) {
        const std::vector<Frame> want = MakeSignal<Frame>(Signal::QuietAndLoud, 2 * Block + 100, 7);
        const std::vector<uint8_t> bytes = Pack(want, it215);
        const size_t firstBlock = 2 + (bytes[0] | size_t{bytes[1]} << 8);
        const size_t cuts[] = {0, 1, 2, 3, 100, firstBlock - 1, firstBlock, firstBlock + 1, firstBlock + 2, firstBlock + 500,
                               bytes.size() - 1};
        for (size_t cut : cuts) {
            SCOPED_TRACE(testing::Message() << sizeof(Frame) * 8 << "-bit, 2.15 " << it215 << ", cut at " << cut << " of "
                                            << bytes.size());
            const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            bool complete = true;
            const std::vector<Frame> got = Decode<Frame>(part, it215, want.size(), complete);
            EXPECT_FALSE(complete);
            const size_t kept = CheckPrefixThenZeros(got, want);
            // Whole blocks before the cut decode in full.
            if (cut >= firstBlock) {
                EXPECT_GE(kept, Block);
            }
        }
    }
}

TEST(UnpackItSample, CutDataFailsAndKeepsWhatDecoded) {
    CheckCutData<int8_t>();
    CheckCutData<int16_t>();
}

template <typename Frame>
void CheckDamagedData() {
    std::mt19937 random(99);
    for (bool it215 : {false, true}) {
        const std::vector<Frame> want = MakeSignal<Frame>(Signal::QuietAndLoud, BlockFrames<Frame> + 700, 3);
        const std::vector<uint8_t> bytes = Pack(want, it215);
        for (int trial = 0; trial < 200; ++trial) {
            std::vector<uint8_t> damaged = bytes;
            for (int hit = 0; hit < 1 + trial % 4; ++hit) damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1 + random() % 255);
            // Two fills: a frame left unwritten would differ between them.
            bool complete = false, again = false;
            const std::vector<Frame> got = Decode<Frame>(damaged, it215, want.size(), complete, Frame{0x5A});
            ASSERT_EQ(got, Decode<Frame>(damaged, it215, want.size(), again, Frame{-0x25})) << "trial " << trial;
            EXPECT_EQ(complete, again);
        }
    }
}

TEST(UnpackItSample, DamagedDataWritesEveryFrame) {
    CheckDamagedData<int8_t>();
    CheckDamagedData<int16_t>();
}

TEST(UnpackItSample, RandomBytesDecodeWithinBounds) {
    // Arbitrary bytes in exact-size buffers: the sanitizers see any read or write beyond.
    std::mt19937 random(5);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<uint8_t> bytes(random() % 200);
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
        if (bytes.size() >= 2 && trial % 2 == 0) {  // a plausible byte count
            bytes[0] = static_cast<uint8_t>(bytes.size() - 2);
            bytes[1] = 0;
        }
        const size_t frames = random() % 400;
        bool complete8 = false, complete16 = false;
        Decode<int8_t>(bytes, trial % 3 == 0, frames, complete8);
        Decode<int16_t>(bytes, trial % 3 == 1, frames, complete16);
    }
}

}  // namespace
