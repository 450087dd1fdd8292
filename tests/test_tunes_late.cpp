// Tunes 7, 8 and 9 change tempo or speed along the way (a closing ritardando, a
// half-time break) and open with an intro that the loop skips. Their loop must
// come back at the opening tempo and without a gap in the sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "mixer.h"
#include "output.h"
#include "loader_fixtures.h"
#include "output_fixtures.h"
#include "sequencer.h"
#include "song.h"
#include "playlength.h"
#include "render.h"
#include "render_fixtures.h"
#include "tempo.h"
#include "player.h"

namespace {

struct LateTune {
    int number;
    int introRows;  // rows before the restart position, all at the opening speed and tempo
    int speed;
    int bpm;
};

const LateTune LateTunes[] = {
    {7, 48, 6, 77},   // "Memories": its last verse slows down
    {8, 64, 6, 107},  // "Flip my friend": a half-time break, a looped tag
    {9, 64, 6, 92},   // "next2me"
};

void PrintTo(const LateTune& t, std::ostream* os) { *os << "MUSIC" << t.number; }

std::string ModulePath(int n) { return std::string(TUNECRATE_TUNE_DIR) + "/music" + std::to_string(n) + ".xm"; }

class LateTuneTest : public ::testing::TestWithParam<LateTune> {
protected:
    void SetUp() override {
        bytes_ = ReadWholeFile(ModulePath(GetParam().number));
        song_ = LoadModuleBytes(bytes_).release();
        ASSERT_NE(song_, nullptr);
    }
    void TearDown() override {
        if (song_ != nullptr) FreeSong(song_);
    }
    std::vector<uint8_t> bytes_;
    Song* song_ = nullptr;
};

TEST_P(LateTuneTest, EveryPassAfterTheFirstRunsAtTheOpeningTempo) {
    const LateTune& t = GetParam();
    const int64_t limit = int64_t(44100) * 1200;
    int64_t one = MeasurePlayLength(*song_, 1, limit);
    int64_t two = MeasurePlayLength(*song_, 2, limit);
    int64_t three = MeasurePlayLength(*song_, 3, limit);
    const auto player = std::make_unique<Player>();
    SetBPM(*player, t.bpm);
    int64_t intro = int64_t(t.introRows) * t.speed * player->samplesPerTick;
    EXPECT_EQ(two - one, one - intro);
    EXPECT_EQ(three - two, two - one);
}

TEST_P(LateTuneTest, KeepsSoundingAcrossTheWrapToTheRestart) {
    const int64_t pass = MeasurePlayLength(*song_, 1, int64_t(44100) * 1200);
    const int64_t from = pass - 44100, to = pass + 44100;
    constexpr int64_t Window = 2048;  // about 46 ms
    std::vector<float> peaks(static_cast<size_t>((to - from) / Window + 1), 0.0f);
    ForEachRenderedBlock(*song_, to, [&](const float* block, int64_t done) {
        for (int32_t i = 0; i < RenderBlockFrames; ++i) {
            int64_t frame = done + i;
            if (frame < from || frame >= to) continue;
            float& peak = peaks[static_cast<size_t>((frame - from) / Window)];
            peak = std::max({peak, std::fabs(block[2 * i]), std::fabs(block[2 * i + 1])});
        }
    });
    for (size_t w = 0; w + 1 < peaks.size(); ++w)
        EXPECT_GT(peaks[w], 16.0f) << "silent window " << w << " from " << (from + int64_t(w) * Window) << " frames";
}

INSTANTIATE_TEST_SUITE_P(Catalogue, LateTuneTest, ::testing::ValuesIn(LateTunes),
                         [](const ::testing::TestParamInfo<LateTune>& test) {
                             return "Music" + std::to_string(test.param.number);
                         });

}  // namespace
