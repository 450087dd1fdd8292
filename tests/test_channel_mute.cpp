// Channels left out of the mix (AudibleChannels): their voices run on exactly, so a
// channel heard alone is its share of the full mix, and the rest of the song is the
// same whether a channel was silent before or not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "loader_fixtures.h"
#include "mixer.h"
#include "render.h"
#include "test_player.h"

namespace {

constexpr int Blocks = 300;  // six seconds

// The 16-bit frames of the song's first blocks, with `audible` until block
// `switchBlock` and every channel from there on.
std::vector<uint32_t> Render(Song& song, uint32_t audible, int switchBlock = Blocks) {
    std::vector<float> mix(2 * static_cast<size_t>(RenderBlockFrames));
    std::vector<uint32_t> pcm(RenderBlockFrames);
    std::vector<uint32_t> frames;
    FreshTestPlayer().mixer.audibleChannels.store(audible);
    StartRender(TestPlayer(), song);
    for (int block = 0; block < Blocks; ++block) {
        if (block == switchBlock) TestPlayer().mixer.audibleChannels.store(AllChannelsAudible);
        RenderSongBlock(TestPlayer(), mix.data(), pcm.data(), RenderBlockFrames);
        frames.insert(frames.end(), pcm.begin(), pcm.end());
    }
    EndRender(TestPlayer());
    TestPlayer().mixer.audibleChannels.store(AllChannelsAudible);
    return frames;
}

int Side(uint32_t frame, int side) { return static_cast<int16_t>(frame >> (16 * side)); }

class ChannelMute : public ::testing::Test {
protected:
    void SetUp() override {
        song = LoadModuleBytes(xmw::WriteXM(DemoModule()));
        ASSERT_NE(song, nullptr);
        full = Render(*song, AllChannelsAudible);
    }
    SongPtr song;
    std::vector<uint32_t> full;
};

TEST_F(ChannelMute, SolosOfAllChannelsAddUpToTheFullMixWithinOneStepEach) {
    const int channels = song->channelCount;
    std::vector<std::vector<uint32_t>> solos;
    for (int c = 0; c < channels; ++c) solos.push_back(Render(*song, uint32_t{1} << c));
    int worst = 0;
    for (size_t k = 0; k < full.size(); ++k)
        for (int side = 0; side < 2; ++side) {
            int sum = 0;
            for (const std::vector<uint32_t>& solo : solos) sum += Side(solo[k], side);
            worst = std::max(worst, std::abs(sum - Side(full[k], side)));
        }
    EXPECT_LE(worst, channels);
    for (int c = 0; c < channels; ++c) EXPECT_NE(solos[c], full) << "channel " << c + 1 << " alone";
}

TEST_F(ChannelMute, WhatIsHeardAfterAChannelComesBackIsTheFullMix) {
    // Channel 1 (the lead) and channel 3 silent for two seconds: from then on the
    // blocks are the full mix's, because their voices went on moving all along.
    const int switchBlock = 100;
    const std::vector<uint32_t> muted = Render(*song, ~uint32_t{0b101}, switchBlock);
    const size_t from = static_cast<size_t>(switchBlock) * RenderBlockFrames;
    EXPECT_NE(std::vector<uint32_t>(muted.begin(), muted.begin() + from),
              std::vector<uint32_t>(full.begin(), full.begin() + from));
    EXPECT_EQ(std::vector<uint32_t>(muted.begin() + from, muted.end()),
              std::vector<uint32_t>(full.begin() + from, full.end()));
}

TEST_F(ChannelMute, NoChannelHeardIsSilenceAndChannelsBeyondTheSongChangeNothing) {
    const std::vector<uint32_t> none = Render(*song, 0);
    EXPECT_EQ(none, std::vector<uint32_t>(full.size(), 0u));
    const uint32_t songChannels = (uint32_t{1} << song->channelCount) - 1;
    EXPECT_EQ(Render(*song, songChannels), full);
}

}  // namespace
