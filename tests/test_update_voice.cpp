// The hand-over of a channel's requests to its mixer voice: trigger and twin,
// volume chain, pan room, frequency and step, rewind.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "mixer.h"
#include "modulation.h"
#include "output.h"
#include "sequencer.h"
#include "song.h"
#include "test_player.h"

namespace {

// Each test drives UpdateVoice through Update, on the TestPlayer() that all tests share. SetUp
// rebuilds the voices, global volume, song and sample because of that sharing. The table tests
// call SetUp again before every row.
class UpdateVoiceTest : public testing::Test {
protected:
    void SetUp() override {
        // The voices as playback set-up leaves them.
        for (int i = 0; i < VoiceCount; ++i) {
            TestPlayer().mixer.voices[i] = Voice{};
            // A voice's index names its own slot. After a hand-over copies a whole voice, the
            // trigger tests check that the index still matches the slot.
            TestPlayer().mixer.voices[i].index = i;
            TestPlayer().mixer.voices[i].stepInt = 1;
        }
        song = Song{};
        // flags 1 selects the linear frequency table. The frequency rows set 0 for Amiga periods.
        song.flags = 1;
        TestPlayer().globalVolume = 64;
        sample = Sample{};
        // The loop ends at frame 200 + 300 = 500. The start-offset rows test against that bound.
        sample.length = 1000;
        sample.loopStart = 200;
        sample.loopLength = 300;
        sample.loopMode = 2;
    }

    // A channel on voice `c` at full volume, centre pan, period 4608.
    static Channel MakeChannel(int c) {
        // The channel is value-initialised, so volumeDelta and periodDelta start at 0. envPan 32
        // leaves the pan unmoved, and full volume, envelope and fade make the volume chain give
        // its maximum.
        Channel channel{};
        channel.voice = &TestPlayer().mixer.voices[c];
        channel.volume = 64;
        channel.envVolume = 64;
        channel.fadeVolume = 65536;
        channel.envPan = 32;
        channel.pan = 128;
        channel.period = 4608;
        return channel;
    }

    // Flags are overwritten, not merged, so each call carries exactly the given requests.
    // UpdateVoice can clear bits from them, as the zero period test shows.
    void Update(Channel& channel, uint8_t flags) {
        channel.flags = flags;
        // The song is bound before every call because the shared player may still point at another
        // test's song.
        TestPlayer().song = &song;
        UpdateVoice(TestPlayer(), channel, sample);
    }

    // These are owned by the fixture and lent to the player by address, so they must outlive each
    // Update call.
    Song song{};
    Sample sample{};
};

// ---------------------------------------------------------------- volume

struct VolumeCase {
    int32_t volume, volumeDelta, envVolume, fadeVolume, globalVolume;
    int32_t voiceVolume;
};

// The four levels multiply so that all of them at full give 127.5. The result is rounded half to
// even and held to 0..255, after volume + volumeDelta is held to 0..64. Example: 48/64 × 50/64 ×
// 30000/65536 × 40/64 × 127.5 ≈ 21.4, so 21. Envelope and fade above full are not held, so they
// can reach 255.
TEST_F(UpdateVoiceTest, VolumeChainScalesEveryLevelIntoTheVoiceVolume) {
    const VolumeCase cases[] = {
        {64, 0, 64, 65536, 64, 128},  // 127.5, ties to even
        {64, 0, 64, 65536, 32, 64},   {64, 0, 64, 0, 64, 0},   {64, 0, 32, 65536, 64, 64},
        {32, 0, 64, 65536, 64, 64},   {40, 24, 64, 65536, 64, 128}, {40, -40, 64, 65536, 64, 0},
        {1, 0, 1, 65536, 64, 0},      // 0.0311...
        {48, 0, 50, 30000, 40, 21},   {64, 0, 64, 32768, 64, 64}, {17, 0, 64, 65536, 64, 34},
        // Outside the format: a stored channel volume above 64 plays as 64, an
        // overshoot below 0 as silence, and no level drives the voice past 255.
        {255, 0, 64, 65536, 64, 128}, {100, -20, 64, 65536, 64, 128}, {70, -10, 64, 65536, 64, 120},
        {10, -30, 64, 65536, 64, 0},  {64, 0, -64, 65536, 64, 0}, {64, 0, 65535, 65536, 64, 255},
        {64, 0, 64, 1 << 30, 64, 255}, {INT32_MAX, INT32_MAX, 64, 65536, 64, 128},
        {INT32_MIN, -1, 64, 65536, 64, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << "+" << c.volumeDelta << " env " << c.envVolume
                                        << " fade " << c.fadeVolume << " global " << c.globalVolume);
        // Resetting for each row keeps voice state from leaking between rows.
        SetUp();
        Channel channel = MakeChannel(0);
        channel.volume = c.volume;
        channel.volumeDelta = c.volumeDelta;
        channel.envVolume = c.envVolume;
        channel.fadeVolume = c.fadeVolume;
        TestPlayer().globalVolume = c.globalVolume;
        // A centre pan makes the expected gains voiceVolume × 128 / 255 on the left and × 127 /
        // 255 on the right, both integer-divided.
        TestPlayer().mixer.voices[0].pan = 128;
        Update(channel, FlagVolume);
        EXPECT_EQ(TestPlayer().mixer.voices[0].volume, c.voiceVolume);
        EXPECT_EQ(TestPlayer().mixer.voices[0].lastVolume, c.voiceVolume);
        EXPECT_EQ(TestPlayer().mixer.voices[0].leftVolume, c.voiceVolume * 128 / 255);
        EXPECT_EQ(TestPlayer().mixer.voices[0].rightVolume, c.voiceVolume * 127 / 255);
    }
}

// 128 × 128 / 255 = 64 and 128 × 127 / 255 = 63 after truncation, so the centre leans one step to
// the left.
TEST_F(UpdateVoiceTest, FullVolumeAtCentreGivesGainsSixtyFourAndSixtyThree) {
    Channel channel = MakeChannel(5);
    Update(channel, FlagVolume | FlagPan);
    EXPECT_EQ(TestPlayer().mixer.voices[5].volume, 128);
    EXPECT_EQ(TestPlayer().mixer.voices[5].pan, 128);
    EXPECT_EQ(TestPlayer().mixer.voices[5].leftVolume, 64);
    EXPECT_EQ(TestPlayer().mixer.voices[5].rightVolume, 63);
}

// ---------------------------------------------------------------- pan

struct PanCase {
    int32_t pan, envPan;
    int32_t voicePan;
};

// envPan 32 leaves the pan where it is. Away from 32, the envelope moves the pan less the nearer
// it sits to an end. At 128 it swings the full 0 to 255, at 200 only 32 either way, and at 240 or
// 16 not at all. The result is held to 0..255 even for a pan already out of range.
TEST_F(UpdateVoiceTest, EnvelopeMovesThePanOnlyAsFarAsThereIsRoom) {
    const PanCase cases[] = {
        {128, 32, 128}, {128, 64, 255}, {128, 0, 0},    {0, 64, 0},     {0, 0, 0},
        {255, 0, 255},  {255, 64, 255}, {240, 0, 240},  {200, 0, 168},  {200, 64, 232},
        {100, 40, 124}, {64, 16, 32},   {96, 0, 0},     {16, 64, 16},   {48, 64, 80},
        // Slid beyond the ends by the volume column: the result is limited.
        {-5, 64, 0},    {-1000, 0, 0},  {300, 0, 255},  {4000, 64, 255}, {256, 32, 255},
        {INT32_MIN, 64, 0}, {INT32_MAX, 0, 255}, {128, INT32_MAX, 255}, {128, INT32_MIN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pan " << c.pan << " envPan " << c.envPan);
        SetUp();
        Channel channel = MakeChannel(0);
        channel.pan = c.pan;
        channel.envPan = c.envPan;
        // The volume is preset and only FlagPan is sent, so the gains are recomputed from the
        // voice's existing volume: 200 × pan / 255 on the left and 200 × (255 − pan) / 255 on the
        // right.
        TestPlayer().mixer.voices[0].volume = 200;
        Update(channel, FlagPan);
        EXPECT_EQ(TestPlayer().mixer.voices[0].pan, c.voicePan);
        EXPECT_EQ(TestPlayer().mixer.voices[0].lastPan, c.voicePan);
        EXPECT_EQ(TestPlayer().mixer.voices[0].leftVolume, 200 * c.voicePan / 255);
        EXPECT_EQ(TestPlayer().mixer.voices[0].rightVolume, 200 * (255 - c.voicePan) / 255);
    }
}

TEST_F(UpdateVoiceTest, PanAndVolumeTogetherUseTheNewVolume) {
    Channel channel = MakeChannel(2);
    channel.pan = 255;
    TestPlayer().mixer.voices[2].volume = 10;
    // With both requests the volume is set first. The new 128 at pan 255 gives 128 × 255 / 255 =
    // 128 on the left, not a figure based on the old 10.
    Update(channel, FlagVolume | FlagPan);
    EXPECT_EQ(TestPlayer().mixer.voices[2].leftVolume, 128);
    EXPECT_EQ(TestPlayer().mixer.voices[2].rightVolume, 0);
}

// ---------------------------------------------------------------- frequency

struct FrequencyCase {
    bool linear;
    int32_t period, periodDelta;
    // lastFrequency keeps the frequency before the floor, so it can be below 100, zero or
    // negative.
    int32_t lastFrequency;
    // The step a voice advances per output frame, in 32.32 fixed point: whole frames in stepInt,
    // the fraction of 2^32 in stepFrac.
    uint32_t stepInt, stepFrac;
};

// The step is frequency × 2^32 / 44100, so 8363 Hz gives 0 and 814485521. Any frequency under 100
// Hz steps as 100 Hz, which is 9739154. On the linear table, 768 fewer period units double the
// frequency (4608 → 3840 gives 8363 → 16726). periodDelta is added to the period first, so 4672 +
// 64 plays as 4608.
TEST_F(UpdateVoiceTest, FrequencyBecomesA32Dot32StepWithAHundredHertzFloor) {
    const FrequencyCase cases[] = {
        {true, 4608, 0, 8363, 0, 814485521},
        {true, 3840, 0, 16726, 0, 1628971042},
        {true, 4672, 64, 8363, 0, 814485521},  // the offset raises the pitch back
        {false, 1712, 0, 8362, 0, 814388129},
        {false, 1612, 100, 8362, 0, 814388129},
        {false, 349190, 0, 41, 0, 9739154},    // plays at 100 Hz
        {true, 10500, 0, 41, 0, 9739154},
        {false, -1712, 0, -8362, 0, 9739154},  // a negative Amiga period
        {false, 100, 0, 143170, 3, 1058646133},
        {true, -8640, 0, 1303555487, 29559, 349343485},  // wrapped note, above 10^9 Hz
        {true, -9300, 0, INT32_MIN, 0, 9739154},          // beyond int32: saturated, then floored
        {true, INT32_MIN, INT32_MAX, INT32_MIN, 0, 9739154},
        {false, INT32_MAX, 1, 0, 0, 9739154},
        {false, 1, 0, 14317056, 324, 2790852218u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.linear ? "linear " : "amiga ") << c.period << " + " << c.periodDelta);
        SetUp();
        song.flags = c.linear ? 1 : 0;
        Channel channel = MakeChannel(0);
        channel.period = c.period;
        channel.periodDelta = c.periodDelta;
        Update(channel, FlagFrequency);
        EXPECT_EQ(TestPlayer().mixer.voices[0].lastFrequency, c.lastFrequency);
        EXPECT_EQ(TestPlayer().mixer.voices[0].stepInt, c.stepInt);
        EXPECT_EQ(TestPlayer().mixer.voices[0].stepFrac, c.stepFrac);
        // A non-zero period sum leaves the frequency request standing on the channel.
        EXPECT_EQ(channel.flags, FlagFrequency);
    }
}

// When period + periodDelta is 0, the step and lastFrequency stay as they were and FlagFrequency
// is cleared from the channel. The other requests still run, so the volume still becomes 128.
TEST_F(UpdateVoiceTest, ZeroPeriodSumKeepsTheRateAndWithdrawsTheRequest) {
    for (bool linear : {true, false}) {
        SCOPED_TRACE(linear);
        SetUp();
        song.flags = linear ? 1 : 0;
        TestPlayer().mixer.voices[0].stepInt = 2;
        TestPlayer().mixer.voices[0].stepFrac = 12345;
        TestPlayer().mixer.voices[0].lastFrequency = 777;
        Channel channel = MakeChannel(0);
        channel.period = 300;
        channel.periodDelta = -300;
        Update(channel, FlagFrequency | FlagVolume);
        EXPECT_EQ(channel.flags, FlagVolume);
        EXPECT_EQ(TestPlayer().mixer.voices[0].stepInt, 2u);
        EXPECT_EQ(TestPlayer().mixer.voices[0].stepFrac, 12345u);
        EXPECT_EQ(TestPlayer().mixer.voices[0].lastFrequency, 777);
        EXPECT_EQ(TestPlayer().mixer.voices[0].volume, 128);
    }
}

// ---------------------------------------------------------------- trigger

TEST_F(UpdateVoiceTest, NoteOnASoundingVoiceMovesToTheTwinAndBack) {
    Channel channel = MakeChannel(3);
    // Voice 3 is idle at the first note, so the channel stays on it. After that the bound voice is
    // always sounding, so each note alternates between 3 and its twin 3 + 32 = 35.
    const int expectedVoices[] = {3, 35, 3, 35};
    bool firstNote = true;
    for (int expected : expectedVoices) {
        Voice* before = channel.voice;
        Update(channel, FlagTrigger | FlagVolume | FlagPan | FlagFrequency);
        EXPECT_EQ(channel.voice, &TestPlayer().mixer.voices[expected]);
        EXPECT_EQ(channel.voice->index, expected);
        EXPECT_EQ(channel.voice->sample, &sample);
        EXPECT_EQ(channel.voice->leftVolume, 64);
        if (!firstNote) {
            // The voice left behind keeps playing its sample but aims at silence.
            EXPECT_NE(before, channel.voice);
            EXPECT_EQ(before->sample, &sample);
            EXPECT_EQ(before->volume, 0);
            EXPECT_EQ(before->lastVolume, 0);
            EXPECT_EQ(before->leftVolume, 0);
            EXPECT_EQ(before->rightVolume, 0);
            EXPECT_EQ(before->index, expected == 3 ? 35 : 3);
        }
        firstNote = false;
    }
}

TEST_F(UpdateVoiceTest, NoteOnAnIdleVoiceStaysOnIt) {
    // This call only sets up the levels. The next line rebinds the channel to voice 40.
    Channel channel = MakeChannel(40 - 32);
    channel.voice = &TestPlayer().mixer.voices[40];  // the channel currently sits on the upper twin
    // Voice 40 is idle, so the channel stays on it even though it is the upper twin. Once 40 holds
    // a sample, the next note moves to 40 − 32 = 8.
    Update(channel, FlagTrigger);
    EXPECT_EQ(channel.voice, &TestPlayer().mixer.voices[40]);
    EXPECT_EQ(TestPlayer().mixer.voices[8].sample, nullptr);
    Update(channel, FlagTrigger);
    EXPECT_EQ(channel.voice, &TestPlayer().mixer.voices[8]);
    EXPECT_EQ(TestPlayer().mixer.voices[8].index, 8);
}

TEST_F(UpdateVoiceTest, HandOverCopiesTheWholeVoiceIntoTheTwin) {
    Channel channel = MakeChannel(1);
    Voice& old = TestPlayer().mixer.voices[1];
    old.sample = &EmptySample;
    old.volume = 99;
    old.pan = 17;
    old.leftVolume = 6;
    old.rightVolume = 93;
    old.posInt = 150;
    old.posFrac = 0x1234;
    old.stepInt = 3;
    old.stepFrac = 0x5678;
    old.direction = 2;
    old.startOffset = 250;
    old.rampLeft = 5000;
    old.rampRight = 6000;
    old.rampLeftTarget = 20;
    old.rampFramesLeft = 77;
    old.rampLeftStep = 0.25f;
    old.lastFrequency = 4444;
    // The twin holds an earlier note that is still fading out: it is overwritten at once.
    TestPlayer().mixer.voices[33].sample = &sample;
    TestPlayer().mixer.voices[33].posInt = 999;
    TestPlayer().mixer.voices[33].rampLeft = 1234;
    // The trigger copies old voice 1 whole into twin 33, then overwrites what is left of the
    // earlier note there. On the twin it sets index, sample and a position taken from the copied
    // startOffset, and clears the ramp values and frame count. The old voice is left playing with
    // its volume and gains at 0.
    Update(channel, FlagTrigger);

    // 1 + 32 = 33.
    const Voice& twin = TestPlayer().mixer.voices[33];
    EXPECT_EQ(channel.voice, &twin);
    EXPECT_EQ(twin.index, 33);
    EXPECT_EQ(twin.sample, &sample);
    EXPECT_EQ(twin.posInt, 250u);  // the start offset came along with the copy
    EXPECT_EQ(twin.posFrac, 0u);
    EXPECT_EQ(twin.startOffset, 0u);
    EXPECT_EQ(twin.direction, 1);
    EXPECT_EQ(twin.rampLeft, 0);
    EXPECT_EQ(twin.rampRight, 0);
    EXPECT_EQ(twin.rampFramesLeft, 0);
    // Carried over until other requests replace them.
    EXPECT_EQ(twin.volume, 99);
    EXPECT_EQ(twin.pan, 17);
    EXPECT_EQ(twin.leftVolume, 6);
    EXPECT_EQ(twin.stepInt, 3u);
    EXPECT_EQ(twin.stepFrac, 0x5678u);
    EXPECT_EQ(twin.rampLeftTarget, 20);
    EXPECT_EQ(twin.rampLeftStep, 0.25f);
    EXPECT_EQ(twin.lastFrequency, 4444);

    // The old voice goes on where it was, its targets at 0.
    EXPECT_EQ(old.index, 1);
    EXPECT_EQ(old.sample, &EmptySample);
    EXPECT_EQ(old.posInt, 150u);
    EXPECT_EQ(old.posFrac, 0x1234u);
    EXPECT_EQ(old.direction, 2);
    EXPECT_EQ(old.rampLeft, 5000);
    EXPECT_EQ(old.rampFramesLeft, 77);
    EXPECT_EQ(old.pan, 17);
    EXPECT_EQ(old.volume, 0);
    EXPECT_EQ(old.leftVolume, 0);
    EXPECT_EQ(old.rightVolume, 0);
}

// The offset is compared with loopStart + loopLength: 499 is kept, while 500 and above restart at
// 0. An empty loop (0 + 0) sends any offset to 0.
TEST_F(UpdateVoiceTest, StartOffsetAtOrBeyondTheLoopEndStartsFromFrameZero) {
    struct Case {
        uint32_t loopStart, loopLength, startOffset, posInt;
    };
    const Case cases[] = {
        {200, 300, 500, 0},   {200, 300, 499, 499}, {200, 300, 0, 0},     {200, 300, 4000000000u, 0},
        {0, 0, 0, 0},         {0, 0, 5, 0},  // a sample without frames
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.loopStart << "+" << c.loopLength << " offset " << c.startOffset);
        SetUp();
        sample.loopStart = c.loopStart;
        sample.loopLength = c.loopLength;
        Channel channel = MakeChannel(0);
        TestPlayer().mixer.voices[0].startOffset = c.startOffset;
        // These stale values must be cleared by every trigger, whatever the offset.
        TestPlayer().mixer.voices[0].posFrac = 77;
        TestPlayer().mixer.voices[0].direction = 2;
        Update(channel, FlagTrigger);
        EXPECT_EQ(TestPlayer().mixer.voices[0].posInt, c.posInt);
        EXPECT_EQ(TestPlayer().mixer.voices[0].posFrac, 0u);
        EXPECT_EQ(TestPlayer().mixer.voices[0].startOffset, 0u);
        EXPECT_EQ(TestPlayer().mixer.voices[0].direction, 1);
    }
}

TEST_F(UpdateVoiceTest, TriggerOnAnUnusedTwinIndexStaysOnTheSameVoice) {
    // A voice record whose index is not one of the 64 mixed voices has no twin.
    Channel channel = MakeChannel(0);
    // Index 100 has no twin, so even though voice 100 is sounding, the trigger reuses it and only
    // loads the new sample.
    channel.voice = &TestPlayer().mixer.voices[100];
    TestPlayer().mixer.voices[100].index = 100;
    TestPlayer().mixer.voices[100].sample = &EmptySample;
    Update(channel, FlagTrigger);
    EXPECT_EQ(channel.voice, &TestPlayer().mixer.voices[100]);
    EXPECT_EQ(TestPlayer().mixer.voices[100].sample, &sample);
}

// ---------------------------------------------------------------- rewind

TEST_F(UpdateVoiceTest, RewindRestartsTheSampleForwardAndKeepsEverythingElse) {
    Channel channel = MakeChannel(4);
    Voice& voice = TestPlayer().mixer.voices[4];
    voice.sample = &sample;
    voice.posInt = 300;
    voice.posFrac = 99;
    voice.startOffset = 400;
    voice.direction = 2;  // moving backward in a ping-pong loop
    voice.stepInt = 1;
    voice.stepFrac = 5;
    voice.leftVolume = 30;
    voice.rampLeft = 700;
    // Rewind sets position and fraction to 0, drops startOffset and plays forward. It keeps
    // sample, step, gains and ramps, and unlike a trigger it never moves to the twin.
    Update(channel, FlagRewind);
    EXPECT_EQ(channel.voice, &voice);
    EXPECT_EQ(voice.sample, &sample);
    EXPECT_EQ(voice.posInt, 0u);
    EXPECT_EQ(voice.posFrac, 0u);
    EXPECT_EQ(voice.startOffset, 0u);
    EXPECT_EQ(voice.direction, 1);
    EXPECT_EQ(voice.stepFrac, 5u);
    EXPECT_EQ(voice.leftVolume, 30);
    EXPECT_EQ(voice.rampLeft, 700);
}

TEST_F(UpdateVoiceTest, RewindOnAnIdleVoiceLeavesItIdle) {
    Channel channel = MakeChannel(6);
    // With no sample bound, rewind loads nothing and leaves twin 38 alone.
    Update(channel, FlagRewind);
    EXPECT_EQ(TestPlayer().mixer.voices[6].sample, nullptr);
    EXPECT_EQ(TestPlayer().mixer.voices[6].leftVolume, 0);
    EXPECT_EQ(TestPlayer().mixer.voices[38].sample, nullptr);
}

TEST_F(UpdateVoiceTest, NoRequestsLeaveTheVoiceAlone) {
    Channel channel = MakeChannel(7);
    const Voice before = TestPlayer().mixer.voices[7];
    // With no request bits, no field of voice 7 changes and the channel stays bound to it.
    Update(channel, 0);
    EXPECT_EQ(TestPlayer().mixer.voices[7].volume, before.volume);
    EXPECT_EQ(TestPlayer().mixer.voices[7].stepInt, before.stepInt);
    EXPECT_EQ(TestPlayer().mixer.voices[7].sample, nullptr);
    EXPECT_EQ(channel.voice, &TestPlayer().mixer.voices[7]);
}

TEST_F(UpdateVoiceTest, UnboundChannelIsIgnored) {
    Channel channel{};
    // With channel.voice null, every request is ignored and no voice receives a sample.
    Update(channel, FlagTrigger | FlagVolume | FlagPan | FlagFrequency | FlagRewind);
    EXPECT_EQ(channel.voice, nullptr);
    for (int i = 0; i < VoiceCount; ++i) EXPECT_EQ(TestPlayer().mixer.voices[i].sample, nullptr);
}

}  // namespace
