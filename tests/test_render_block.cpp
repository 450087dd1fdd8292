// Block rendering: ticks run at their exact frame across block boundaries, the
// play time is rounded per stretch, blocks are recorded and converted to 16 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "mixer.h"
#include "mixer_fixtures.h"
#include "output.h"
#include "render.h"
#include "test_player.h"

namespace {

// What the test tick routine saw: the output frame each tick ran at (read from a
// silent voice that advances one sample frame per output frame) and the block
// being rendered.
struct TickSeen {
    uint32_t frame;
    int32_t block;
};
std::vector<TickSeen> Ticks;
int32_t TickLengthFromFirstTick = 0;  // when not 0, the first tick sets this tempo
int32_t BlocksRendered = 0;

void RecordTick(Player&) {
    Ticks.push_back({TestPlayer().mixer.voices[0].posInt, BlocksRendered});
    if (Ticks.size() == 1 && TickLengthFromFirstTick != 0) TestPlayer().samplesPerTick = TickLengthFromFirstTick;
    TestPlayer().row += 1;
}

class RenderBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetVoices(FreshTestPlayer().mixer);
        TestPlayer().song = &song;
        Ticks.clear();
        TickLengthFromFirstTick = 0;
        BlocksRendered = 0;
        song.tickRoutine = RecordTick;
        TestPlayer().samplesPerTick = 882;
        StartVoice(0, clock.sample, Fixed(1, 0), 0, 0);
    }
    void TearDown() override { ResetVoices(TestPlayer().mixer); }

    // The next block of 884 frames into the test's own buffers.
    BlockInfo RenderBlock() {
        const BlockInfo info = RenderSongBlock(TestPlayer(), mix.data(), pcm.data(), RenderBlockFrames);
        ++BlocksRendered;
        return info;
    }

    std::vector<uint32_t> TickFrames() const {
        std::vector<uint32_t> frames;
        for (const auto& t : Ticks) frames.push_back(t.frame);
        return frames;
    }

    std::vector<float> mix = std::vector<float>(2 * RenderBlockFrames);
    std::vector<uint32_t> pcm = std::vector<uint32_t>(RenderBlockFrames);
    Song song{};
    OwnedSample clock{std::vector<int16_t>(200000), 1};
};

TEST_F(RenderBlockTest, TicksAt125BpmFallAtTheirExactFrameAcrossBlocks) {
    RenderBlock();
    EXPECT_EQ(TickFrames(), (std::vector<uint32_t>{0, 882}));  // tick, 882 frames, tick, 2 frames
    EXPECT_EQ(TestPlayer().samplesToTick, 880);
    RenderBlock();
    EXPECT_EQ(TickFrames(), (std::vector<uint32_t>{0, 882, 1764}));  // 880 frames, tick, 4 frames
    EXPECT_EQ(TestPlayer().samplesToTick, 878);
    RenderBlock();
    EXPECT_EQ(TickFrames(), (std::vector<uint32_t>{0, 882, 1764, 2646}));
    EXPECT_EQ(TestPlayer().mixer.voices[0].posInt, 3u * 884);
}

TEST_F(RenderBlockTest, TickDueAtABlockBoundaryRunsAtTheStartOfTheNextBlock) {
    TestPlayer().samplesPerTick = 884;
    RenderBlock();
    ASSERT_EQ(Ticks.size(), 1u);
    EXPECT_EQ(TestPlayer().samplesToTick, 0);
    RenderBlock();
    ASSERT_EQ(Ticks.size(), 2u);
    EXPECT_EQ(Ticks[1].frame, 884u);
    EXPECT_EQ(Ticks[1].block, 1);
}

TEST_F(RenderBlockTest, TempoSetByATickGovernsThatVeryTick) {
    TickLengthFromFirstTick = 300;
    RenderBlock();
    EXPECT_EQ(TickFrames(), (std::vector<uint32_t>{0, 300, 600}));
    EXPECT_EQ(TestPlayer().samplesToTick, 16);
}

TEST_F(RenderBlockTest, CountdownCarriedInFromThePreviousBlockIsHonoured) {
    TestPlayer().samplesToTick = 500;
    RenderBlock();
    EXPECT_EQ(TickFrames(), (std::vector<uint32_t>{500}));
    EXPECT_EQ(TestPlayer().samplesToTick, 882 - 384);
}

TEST_F(RenderBlockTest, TickLengthBelowOneFrameTicksEveryFrame) {
    for (int32_t length : {0, -5}) {
        Ticks.clear();
        TestPlayer().samplesPerTick = length;
        TestPlayer().samplesToTick = 0;
        RenderBlock();
        EXPECT_EQ(Ticks.size(), 884u) << length;
    }
}

struct TimeCase {
    int32_t samplesPerTick;
    int32_t blocks;
    int32_t expectedMs;
};

class PlayTime : public RenderBlockTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(PlayTime, GrowsByEachStretchRoundedByItself) {
    TestPlayer().samplesPerTick = GetParam().samplesPerTick;
    for (int32_t b = 0; b < GetParam().blocks; ++b) RenderBlock();
    EXPECT_EQ(TestPlayer().playTimeMs, GetParam().expectedMs);
}

INSTANTIATE_TEST_SUITE_P(RenderBlock, PlayTime,
                         ::testing::Values(TimeCase{882, 1, 20},   // 882 → 20, 2 → 0
                                           TimeCase{882, 2, 40},   // 880 → 20, 4 → 0
                                           TimeCase{884, 1, 20},   // one stretch of the whole block
                                           TimeCase{22, 1, 0},     // 40 stretches of 22 add nothing
                                           TimeCase{23, 1, 38},    // 38 × 1 ms, then 10 frames → 0
                                           TimeCase{66, 1, 14},    // 13 × 1 ms, then 26 frames → 1
                                           TimeCase{67, 1, 26}));  // 13 × 2 ms, then 13 frames → 0

TEST_F(RenderBlockTest, PlayTimeIsHeldAtTheLargestValue) {
    TestPlayer().playTimeMs = INT32_MAX - 5;
    RenderBlock();
    EXPECT_EQ(TestPlayer().playTimeMs, INT32_MAX);
}

TEST_F(RenderBlockTest, GivesOrderAndRowCutTo8BitsAndThePlayTime) {
    TestPlayer().order = 0x1234;
    TestPlayer().row = 0x1FE;  // the two ticks of the block make it 0x200
    TestPlayer().playTimeMs = 1000;
    const BlockInfo info = RenderBlock();
    EXPECT_EQ(info.order, 0x34);
    EXPECT_EQ(info.row, 0x00);
    EXPECT_EQ(info.timeMs, 1020);
}

TEST_F(RenderBlockTest, ClearsTheBlockBeforeMixingAndConvertsItTo16Bits) {
    OwnedSample tone(std::vector<int16_t>(16, -1000), 2, 0, 16);
    StartVoice(1, tone.sample, Fixed(1, 0), 255, 255);
    std::vector<float> wide(2 * RenderBlockFrames + 8, 9.0f);
    std::fill(wide.begin(), wide.begin() + 2 * RenderBlockFrames, 5.0f);
    RenderSongBlock(TestPlayer(), wide.data(), pcm.data(), RenderBlockFrames);
    for (int32_t f = 0; f < 884; ++f) {
        ASSERT_EQ(wide[2 * f], -1000.0f);
        ASSERT_EQ(pcm[f], 0xFC18FC18u) << f;
    }
    EXPECT_EQ(wide[2 * RenderBlockFrames], 9.0f);  // nothing past the block is touched
}

TEST_F(RenderBlockTest, SilentSongGivesZeros) {
    std::fill(pcm.begin(), pcm.end(), 0xDEADBEEFu);
    RenderBlock();
    for (int32_t f = 0; f < 884; ++f) ASSERT_EQ(pcm[f], 0u) << f;
}

TEST_F(RenderBlockTest, NoFramesRenderNothingAndGiveWhereTheSongStands) {
    TestPlayer().order = 3;
    TestPlayer().row = 9;
    TestPlayer().samplesToTick = 17;
    for (int32_t frames : {0, -4}) {
        const BlockInfo info = RenderSongBlock(TestPlayer(), mix.data(), pcm.data(), frames);
        EXPECT_EQ(info.order, 3);
        EXPECT_EQ(info.row, 9);
        EXPECT_TRUE(Ticks.empty());
        EXPECT_EQ(TestPlayer().samplesToTick, 17);
    }
}

TEST(BlockInfoWord, PacksAndUnpacksEveryField) {
    for (const BlockInfo& info : {BlockInfo{0, 0, 0}, BlockInfo{255, 63, 123456}, BlockInfo{1, 255, -1},
                                  BlockInfo{17, 4, INT32_MAX}, BlockInfo{0, 0, INT32_MIN}}) {
        const BlockInfo back = UnpackBlockInfo(PackBlockInfo(info));
        EXPECT_EQ(back.order, info.order);
        EXPECT_EQ(back.row, info.row);
        EXPECT_EQ(back.timeMs, info.timeMs);
    }
    EXPECT_EQ(PackBlockInfo(BlockInfo{0x12, 0x34, 0x56}), 0x0000005600003412u);
}

// --- FloatToPcm16 ------------------------------------------------------------------

struct Conversion {
    float in;
    int16_t out;
};

TEST(FloatToPcm16, RoundsHalvesToEvenAndClipsOnlyThere) {
    const std::vector<Conversion> cases = {
        {32767.4f, 32767}, {32767.5f, 32767}, {2.5f, 2},      {-2.5f, -2},       {-40000.0f, -32768},
        {0.5f, 0},         {1.5f, 2},         {-0.5f, 0},     {-1.5f, -2},       {-32768.5f, -32768},
        {-32767.5f, -32768}, {40000.0f, 32767}, {0.0f, 0},    {-0.0f, 0},        {1234.49f, 1234},
        {-1234.51f, -1235}, {1e9f, 32767},    {-1e9f, -32768}, {32768.0f, 32767}, {-32769.0f, -32768},
    };
    // Every case on the left and on the right, through the paired and the odd-frame paths.
    for (size_t n : {cases.size(), cases.size() - 1}) {
        std::vector<float> source;
        for (size_t i = 0; i < n; ++i) {
            source.push_back(cases[i].in);
            source.push_back(cases[n - 1 - i].in);
        }
        std::vector<uint32_t> pcm(n, 0xAAAAAAAAu);
        FloatToPcm16(pcm.data(), source.data(), static_cast<int32_t>(n));
        for (size_t i = 0; i < n; ++i) {
            int16_t lr[2];
            std::memcpy(lr, &pcm[i], 4);
            EXPECT_EQ(lr[0], cases[i].out) << cases[i].in;
            EXPECT_EQ(lr[1], cases[n - 1 - i].out) << cases[n - 1 - i].in;
        }
    }
}

TEST(FloatToPcm16, NullOrEmptyCallWritesNothing) {
    const float source[2] = {100.0f, 200.0f};
    uint32_t pcm[1] = {0x12345678u};
    FloatToPcm16(nullptr, source, 1);
    FloatToPcm16(pcm, nullptr, 1);
    FloatToPcm16(pcm, source, 0);
    FloatToPcm16(pcm, source, -1);
    EXPECT_EQ(pcm[0], 0x12345678u);
    FloatToPcm16(pcm, source, 1);
    EXPECT_EQ(pcm[0], 100u | 200u << 16);
}

}  // namespace
