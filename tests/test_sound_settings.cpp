// A player's sound settings: its level (the rules' own and the gain on top), stereo
// separation and interpolation, and that the defaults leave the mix as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "loader_fixtures.h"
#include "mod_fixtures.h"
#include "modwriter.h"
#include "output_fixtures.h"
#include "s3m_fixtures.h"
#include "s3mwriter.h"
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

TEST_F(SoundSettingsTest, StereoSeparationNarrowsTheSidesAroundAnUnchangedMiddle) {
    const std::vector<float> full = Mix(*song, NativeRules, SoundSettings{});
    for (const int percent : {0, 50}) {
        SoundSettings sound;
        sound.stereoGiven = true;
        sound.stereoPercent = percent;
        const std::vector<float> narrow = Mix(*song, NativeRules, sound);
        double worstMid = 0, worstSide = 0, side = 0;
        for (size_t k = 0; k + 1 < full.size(); k += 2) {
            const double mid = (double(full[k]) + full[k + 1]) / 2;
            const double difference = (double(full[k]) - full[k + 1]) / 2;
            worstMid = std::max(worstMid, std::fabs((double(narrow[k]) + narrow[k + 1]) / 2 - mid));
            worstSide = std::max(worstSide,
                                 std::fabs((double(narrow[k]) - narrow[k + 1]) / 2 - difference * percent / 100));
            side = std::max(side, std::fabs(difference));
        }
        ASSERT_GT(side, 100.0);  // the song is panned
        EXPECT_LT(worstMid, 0.05) << percent;
        EXPECT_LT(worstSide, 0.05) << percent;
    }
    SoundSettings beyond;  // clamped to 0..100
    beyond.stereoGiven = true;
    beyond.stereoPercent = 250;
    EXPECT_TRUE(Mix(*song, NativeRules, beyond) == full);
}

TEST_F(SoundSettingsTest, InterpolationFollowsTheRulesUnlessGivenAndSettingsOutliveASong) {
    struct Case {
        PlaybackRules rules;
        bool given;
        Interpolation asked;
        Interpolation played;
    };
    const Case cases[] = {
        {NativeRules, false, Interpolation::Sinc, Interpolation::Linear},
        {Ft2Rules, false, Interpolation::Nearest, FileInterpolation},
        {NativeRules, true, Interpolation::Cubic, Interpolation::Cubic},
        {Ft2Rules, true, Interpolation::Nearest, Interpolation::Nearest},
    };
    const auto player = std::make_unique<Player>();
    for (const Case& c : cases) {
        player->sound.interpolationGiven = c.given;
        player->sound.interpolation = c.asked;
        StartRender(*player, *song, c.rules);
        EndRender(*player);
        StartRender(*player, *song, c.rules);  // a second song keeps the player's settings
        EXPECT_EQ(player->mixer.interpolation, c.played);
        EndRender(*player);
    }
}

// A MOD whose channels the song pans hard plays at half separation unless the listener
// sets one; every other song, or the same one under other rules, as written.
TEST(StereoDefault, HardPannedModsPlayAtHalfSeparationUnlessTheListenerSetsOne) {
    SongPtr mod = LoadModuleBytes(modw::WriteMOD(SmallMod("M.K.", 4)));
    SongPtr eight = LoadModuleBytes(modw::WriteMOD(SmallMod("8CHN", 8)));
    SongPtr xm = LoadModuleBytes(xmw::WriteXM(MelodyModule(4)));
    SongPtr s3m = LoadModuleBytes(s3mw::WriteS3M(SmallS3m()));
    SongPtr centred = LoadModuleBytes(modw::WriteMOD(SmallMod("M.K.", 4)));
    ASSERT_TRUE(mod && eight && xm && s3m && centred);
    centred->channelPans[2] = 128;  // one channel the song does not pan hard
    struct Case {
        const char* name;
        const Song* song;
        const PlaybackRules* rules;  // each format's loader chooses these (the fixtures load under the engine's own)
        bool given;
        int32_t percent;
        int32_t played;
    };
    const Case cases[] = {
        {"4-channel MOD", mod.get(), &ProTrackerRules, false, 0, HardPanStereoPercent},
        {"8-channel MOD", eight.get(), &ProTrackerRules, false, 0, HardPanStereoPercent},
        {"MOD, --stereo 100", mod.get(), &ProTrackerRules, true, 100, 100},
        {"MOD, --stereo 20", mod.get(), &ProTrackerRules, true, 20, 20},
        {"MOD by FT2's rules", mod.get(), &Ft2Rules, false, 0, 100},
        {"MOD by the engine's own rules", mod.get(), &NativeRules, false, 0, 100},
        {"MOD with a centred channel", centred.get(), &ProTrackerRules, false, 0, 100},
        {"XM", xm.get(), &Ft2Rules, false, 0, 100},
        {"XM by ProTracker's rules", xm.get(), &ProTrackerRules, false, 0, 100},
        {"S3M", s3m.get(), &ScreamTracker3Rules, false, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlaybackRules& rules = *c.rules;
        const auto player = std::make_unique<Player>();
        player->sound.stereoGiven = c.given;
        player->sound.stereoPercent = c.percent;
        StartRender(*player, *c.song, rules);
        EXPECT_EQ(player->mixer.stereoPercent, c.played);
        EndRender(*player);
    }
    // The default narrows the mix exactly as the same separation chosen does.
    SoundSettings half;
    half.stereoGiven = true;
    half.stereoPercent = HardPanStereoPercent;
    EXPECT_TRUE(Mix(*mod, ProTrackerRules, SoundSettings{}) == Mix(*mod, ProTrackerRules, half));
    SoundSettings full;
    full.stereoGiven = true;
    EXPECT_FALSE(Mix(*mod, ProTrackerRules, SoundSettings{}) == Mix(*mod, ProTrackerRules, full));
    // ProTracker's preset alone narrows.
    EXPECT_TRUE(ProTrackerRules.hardPansNarrowed);
    EXPECT_FALSE(NativeRules.hardPansNarrowed || Ft2Rules.hardPansNarrowed || ScreamTracker3Rules.hardPansNarrowed);
}

}  // namespace
