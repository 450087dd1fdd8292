// A voice left behind by a trigger is released once it has faded out, and only
// then; a channel's own voice is kept whatever its volume, so that its loop
// position is still right when the volume comes back.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mixer.h"
#include "mixer_fixtures.h"
#include "modulation.h"
#include "sequencer.h"
#include "song.h"
#include "test_player.h"

namespace {

class VoiceRelease : public testing::Test {
protected:
    void SetUp() override {
        ResetVoices(TestPlayer().mixer);
        song.flags = 1;
        TestPlayer().globalVolume = 64;
    }
    void TearDown() override { ResetVoices(TestPlayer().mixer); }

    // A channel on voice `c` at full volume, centre pan.
    static Channel MakeChannel(int c, int32_t volume) {
        Channel channel{};
        channel.voice = &TestPlayer().mixer.voices[c];
        channel.volume = volume;
        channel.envVolume = 64;
        channel.fadeVolume = 65536;
        channel.envPan = 32;
        channel.pan = 128;
        channel.period = 4608;
        return channel;
    }

    void Tick(Channel& channel, uint8_t flags, int32_t frames) {
        channel.flags = flags;
        TestPlayer().song = &song;
        UpdateVoice(TestPlayer(), channel, sound.sample);
        std::vector<float> mix(2 * size_t(frames));
        MixVoices(TestPlayer().mixer, mix.data(), frames);
    }

    OwnedSample sound{std::vector<int16_t>(3000, 1000), 2, 0, 3000};
    Song song{};
};

struct ReleaseCase {
    const char* what;
    int32_t framesAfterTrigger;  // mixed after the hand-over, before the next update
    bool released;
};

TEST_F(VoiceRelease, LeftBehindVoiceIsReleasedOnlyOnceItsRampHasEnded) {
    const ReleaseCase cases[] = {
        {"ramp still running", 127, false},
        {"ramp just ended", 128, true},
        {"long silent", 2000, true},
    };
    for (const ReleaseCase& c : cases) {
        ResetVoices(TestPlayer().mixer);
        Channel channel = MakeChannel(5, 64);
        Tick(channel, FlagTrigger | FlagVolume | FlagPan | FlagFrequency, 500);
        Tick(channel, FlagTrigger | FlagVolume | FlagPan | FlagFrequency, c.framesAfterTrigger);
        ASSERT_EQ(channel.voice, &TestPlayer().mixer.voices[37]) << c.what;
        EXPECT_NE(TestPlayer().mixer.voices[5].sample, nullptr) << c.what;  // the update that hands over keeps it
        Tick(channel, FlagVolume, 1);
        EXPECT_EQ(TestPlayer().mixer.voices[5].sample == nullptr, c.released) << c.what;
        EXPECT_EQ(TestPlayer().mixer.voices[37].sample, &sound.sample) << c.what;
    }
}

TEST_F(VoiceRelease, SilentChannelVoiceKeepsPlayingItsLoop) {
    Channel channel = MakeChannel(2, 0);
    Tick(channel, FlagTrigger | FlagVolume | FlagPan | FlagFrequency, 2000);
    Tick(channel, FlagVolume, 2000);
    EXPECT_EQ(channel.voice, &TestPlayer().mixer.voices[2]);
    EXPECT_EQ(TestPlayer().mixer.voices[2].sample, &sound.sample);
    EXPECT_EQ(TestPlayer().mixer.voices[2].leftVolume, 0);
    EXPECT_GT(VoicePosition(TestPlayer().mixer.voices[2]), Fixed(700, 0));  // 4000 frames at 8363 Hz, silent but moving
}

}  // namespace
