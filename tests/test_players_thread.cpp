// Players are independent: songs rendered side by side, block by block in one thread
// or in threads of their own, and one song on two players, give exactly the bytes of
// each rendered alone. Under ThreadSanitizer this also shows that two players share no
// state.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "loader_fixtures.h"
#include "output_fixtures.h"
#include "player.h"
#include "render.h"

namespace {

constexpr int Blocks = 150;  // three seconds

std::vector<uint32_t> RenderAlone(const Song& song) {
    const auto player = std::make_unique<Player>();
    StartRender(*player, song);
    std::vector<float> mix(2 * static_cast<size_t>(RenderBlockFrames));
    std::vector<uint32_t> pcm(RenderBlockFrames);
    std::vector<uint32_t> frames;
    for (int b = 0; b < Blocks; ++b) {
        RenderSongBlock(*player, mix.data(), pcm.data(), RenderBlockFrames);
        frames.insert(frames.end(), pcm.begin(), pcm.end());
    }
    EndRender(*player);
    return frames;
}

// Two different songs, one by the engine's own rules and one by FT2's, so that the
// players' rules must stay apart as well.
struct TwoSongs : ::testing::Test {
    void SetUp() override {
        demo = LoadModuleBytes(xmw::WriteXM(DemoModule()));
        melody = LoadModuleBytes(xmw::WriteXM(MelodyModule(8)));
        ASSERT_TRUE(demo && melody);
        melody->rules = Ft2Rules;
        demoAlone = RenderAlone(*demo);
        melodyAlone = RenderAlone(*melody);
        ASSERT_NE(demoAlone, melodyAlone);
    }
    SongPtr demo, melody;
    std::vector<uint32_t> demoAlone, melodyAlone;
};

TEST_F(TwoSongs, InterleavedBlockByBlockInOneThreadEachGivesItsOwnBytes) {
    const auto first = std::make_unique<Player>();
    const auto second = std::make_unique<Player>();
    StartRender(*first, *demo);
    StartRender(*second, *melody);
    std::vector<float> mix(2 * static_cast<size_t>(RenderBlockFrames));
    std::vector<uint32_t> pcm(RenderBlockFrames);
    std::vector<uint32_t> demoFrames, melodyFrames;
    for (int b = 0; b < Blocks; ++b) {
        RenderSongBlock(*first, mix.data(), pcm.data(), RenderBlockFrames);
        demoFrames.insert(demoFrames.end(), pcm.begin(), pcm.end());
        RenderSongBlock(*second, mix.data(), pcm.data(), RenderBlockFrames);
        melodyFrames.insert(melodyFrames.end(), pcm.begin(), pcm.end());
    }
    EXPECT_EQ(demoFrames, demoAlone);
    EXPECT_EQ(melodyFrames, melodyAlone);
}

TEST_F(TwoSongs, RenderedInTwoThreadsAtOnceEachGivesItsOwnBytes) {
    std::vector<uint32_t> demoFrames, melodyFrames;
    std::thread one([&] { demoFrames = RenderAlone(*demo); });
    std::thread two([&] { melodyFrames = RenderAlone(*melody); });
    one.join();
    two.join();
    EXPECT_EQ(demoFrames, demoAlone);
    EXPECT_EQ(melodyFrames, melodyAlone);
}

TEST_F(TwoSongs, OneSongOnTwoPlayersInTwoThreadsPlaysAlikeAndStaysUnchanged) {
    const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(demo.get()),
                                      reinterpret_cast<const uint8_t*>(demo.get()) + sizeof(Song));
    std::vector<uint32_t> a, b;
    std::thread one([&] { a = RenderAlone(*demo); });
    std::thread two([&] { b = RenderAlone(*demo); });
    one.join();
    two.join();
    EXPECT_EQ(a, demoAlone);
    EXPECT_EQ(b, demoAlone);
    EXPECT_EQ(std::memcmp(before.data(), demo.get(), sizeof(Song)), 0);
}

}  // namespace
