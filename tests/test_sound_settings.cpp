// A player's sound settings: its level (the rules' own and the gain on top), stereo
// separation and interpolation, and that the defaults leave the mix as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "loader_fixtures.h"
#include "output_fixtures.h"
#include "render.h"

namespace {

constexpr int Blocks = 60;  // 1.2 s

// The float mix of the song's first blocks on a player of its own.
std::vector<float> Mix(const Song& song, const PlaybackRules& rules, const SoundSettings& sound) {
    const auto player = std::make_unique<Player>();
    player->sound = sound;
    StartRender(*player, song, rules);
    std::vector<float> all;
    std::vector<float> mix(2 * static_cast<size_t>(RenderBlockFrames));
    std::vector<uint32_t> pcm(RenderBlockFrames);
    for (int b = 0; b < Blocks; ++b) {
        RenderSongBlock(*player, mix.data(), pcm.data(), RenderBlockFrames);
        all.insert(all.end(), mix.begin(), mix.end());
    }
    EndRender(*player);
    return all;
}

// The largest |a[i] / b[i] - factor| over the samples b holds above a small floor.
double WorstRatioError(const std::vector<float>& a, const std::vector<float>& b, double factor) {
    double worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::fabs(b[i]) > 16) worst = std::max(worst, std::fabs(a[i] / b[i] - factor));
    return worst;
}

class SoundSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        song = LoadModuleBytes(xmw::WriteXM(MelodyModule(4)));
        ASSERT_TRUE(song);
    }
    SongPtr song;
};

TEST_F(SoundSettingsTest, GainScalesTheWholeMixByItsDecibels) {
    const std::vector<float> plain = Mix(*song, NativeRules, SoundSettings{});
    for (const double db : {-12.0, -3.5, 6.0}) {
        SoundSettings sound;
        sound.gainDb = db;
        const std::vector<float> gained = Mix(*song, NativeRules, sound);
        EXPECT_LT(WorstRatioError(gained, plain, std::pow(10.0, db / 20.0)), 1e-6) << db;
    }
}

// The nine tunes' rules keep their exact level; FT2's take the file headroom, and a
// gain of the opposite size gives the unscaled mix back.
TEST_F(SoundSettingsTest, FilesPlayAtTheHeadroomAndTheGainCanTakeItBack) {
    EXPECT_EQ(SongLevelDb(NativeRules), 0.0);
    EXPECT_EQ(SongLevelDb(Ft2Rules), FileHeadroomDb);
    SoundSettings undo;
    undo.gainDb = -FileHeadroomDb;
    const std::vector<float> unscaled = Mix(*song, Ft2Rules, undo);
    const std::vector<float> file = Mix(*song, Ft2Rules, SoundSettings{});
    EXPECT_LT(WorstRatioError(file, unscaled, std::pow(10.0, FileHeadroomDb / 20.0)), 1e-6);
}

}  // namespace
