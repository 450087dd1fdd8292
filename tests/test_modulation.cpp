// Pitch rules, the per-tick modulators (vibrato, tremolo, tremor, tone portamento,
// volume column), envelopes, fade-out, auto-vibrato and the per-instrument reset.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "modulation.h"
#include "sequencer.h"
#include "song.h"
#include "test_player.h"

namespace {

// flags bit 0 selects linear frequencies. globalVolume is set on the shared TestPlayer, so every
// call also leaves it at 64 for the code under test.
Song MakeSong(bool linear) {
    Song song{};
    song.flags = linear ? 1 : 0;
    TestPlayer().globalVolume = 64;
    return song;
}

// ---------------------------------------------------------------- periods

struct LinearCase {
    // One case: a note and finetune in, the expected period and rate out.
    uint8_t realNote;
    int32_t finetune;
    int32_t period;
    int32_t frequency;
};

TEST(LinearPitch, NotePeriodAndFrequencyFollowTheLinearScale) {
    // The cases fit period = 7680 - 64 × note - finetune / 2. Note 48 gives 7680 - 3072 = 4608;
    // finetune 127 takes 63 more off for 4545, and -128 adds 64 for 4672. The rate is 8363 at 4608
    // and doubles every 768 down, so 3840 gives 16726 and 7680 gives 8363 / 16 = 522.7, rounded to
    // 523.
    const LinearCase cases[] = {
        {48, 0, 4608, 8363},   {60, 0, 3840, 16726}, {0, 0, 7680, 523},
        {48, -3, 4609, 8355},  // finetune / 2 truncates toward zero
        {48, 127, 4545, 8852}, {48, -128, 4672, 7894},
    };
    const Song song = MakeSong(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "realNote " << int(c.realNote) << " finetune " << c.finetune);
        const int32_t period = LinearPeriod(c.realNote, c.finetune);
        EXPECT_EQ(period, c.period);
        EXPECT_EQ(PeriodFrequency(song, period, 0), c.frequency);
    }
}

TEST(LinearPitch, WrappedNoteGivesANegativePeriodAndAGigahertzRate) {
    // Note 1 on a sample with relativeNote -1: realNote wraps to 255.
    const auto realNote = static_cast<uint8_t>(1 - 1 + -1);
    ASSERT_EQ(realNote, 255);
    // 7680 - 64 × 255 = -8640, which lies (4608 + 8640) / 768 = 17.25 octaves above 4608.
    const int32_t period = LinearPeriod(realNote, 0);
    EXPECT_EQ(period, -8640);
    EXPECT_GT(PeriodFrequency(MakeSong(true), period, 0), 1000000000);
}

TEST(LinearPitch, PeriodDeltaRaisesThePitch) {
    const Song song = MakeSong(true);
    // The delta is subtracted from the period: 4608 with delta 64 sounds as 4544.
    EXPECT_EQ(PeriodFrequency(song, 4608, 64), PeriodFrequency(song, 4544, 0));
    EXPECT_GT(PeriodFrequency(song, 4608, 64), 8363);
    // Exactly half of 8363: the tie goes to the even neighbour.
    EXPECT_EQ(PeriodFrequency(song, 4608 + 768, 0), 4182);
}

TEST(LinearPitch, RatesBeyondInt32SaturateToTheMostNegativeValue) {
    const Song song = MakeSong(true);
    struct Case {
        int32_t period;
        int32_t periodDelta;
    };
    // Periods whose rate would pass INT32_MAX, and sums that leave int32 themselves, must all come
    // back as INT32_MIN.
    const Case cases[] = {
        {-9300, 0},                // fine slides far above the top note
        {-8640, 1000},             // wrapped note plus a vibrato offset
        {INT32_MIN, INT32_MAX},    // the sum itself leaves int32
        {-2000000000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.period << " + " << c.periodDelta);
        EXPECT_EQ(PeriodFrequency(song, c.period, c.periodDelta), INT32_MIN);
    }
    // Just below the edge the rate is still exact.
    EXPECT_EQ(PeriodFrequency(song, -9000, 0), 1804003320);
    // Very low rates round to 0 rather than misbehaving.
    EXPECT_EQ(PeriodFrequency(song, INT32_MAX, 0), 0);
}

struct AmigaCase {
    int32_t note;
    int32_t finetune;
    int32_t period;
};

TEST(AmigaPitch, PeriodsInterpolateTowardTheNeighbouringNote) {
    // Note 48 is 1712, and each octave halves it: note 60 is 856 and note 0 is 1712 × 16 = 27392.
    // Finetune moves part of the way toward a neighbouring note: 127 gives 1617 and -128 gives
    // 1814. Notes 255 and 270 fall past the table and give 0.
    const AmigaCase cases[] = {
        {48, 0, 1712},    {60, 0, 856},     {0, 0, 27392},   {95, 0, 113},
        {48, 127, 1617},  {48, -128, 1814}, {48, -64, 1763},
        {0, -64, 28160},  // note 0 uses the distance to note 1 and moves away from it
        {108, 0, 54},     // 53.5 exactly: the tie goes to the even neighbour
        {255, 0, 0},      {270, 15, 0},
        {INT32_MAX, 127, 0},             // far notes saturate instead of overflowing
        {INT32_MIN, -128, INT32_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "note " << c.note << " finetune " << c.finetune);
        EXPECT_EQ(AmigaPeriod(c.note, c.finetune), c.period);
    }
}

// FT2's table, as its periods were heard: ProTracker's octave doubled at C-4, the 1/16
// steps between its 1/8 steps summed, higher octaves shifted down with truncation.
TEST(AmigaPitch, Ft2PeriodsComeFromItsTable) {
    // Lower octaves double the C-4 octave, so note 36 is 3424 and note 0 is 27392. Higher octaves
    // shift right, so C#-6 + 8 is 1610 >> 2 = 402. Note -5 gives note 0's period, and note 400
    // gives 0.
    const AmigaCase cases[] = {
        {48, 0, 1712},    {52, 0, 1356},    {76, 0, 339},      {65, 0, 640},  // C-4, E-4, E-6, F-5
        {48, -128, 1814}, {48, -120, 1807}, {48, 8, 1706},     {48, 127, 1622},
        {59, 120, 862},   {59, 127, 862},   // B-4's last step pairs with itself, not with C-5
        {36, 0, 3424},    {0, 0, 27392},    {0, -128, 29024},  // lower octaves doubled
        {73, 8, 402},     // C#-6 + 8: 1610 >> 2
        {-5, 0, 27392},   {400, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "note " << c.note << " finetune " << c.finetune);
        EXPECT_EQ(Ft2AmigaPeriod(c.note, c.finetune), c.period);
    }
}

TEST(AmigaPitch, FrequencyIsTheClockDividedByThePeriodSum) {
    const Song song = MakeSong(false);
    struct Case {
        int32_t period;
        int32_t periodDelta;
        int32_t frequency;
    };
    // The cases fit a fixed clock divided by period + periodDelta, truncated. 1712 gives 8362, 856
    // gives 16725, 1812 gives 7901 and -1712 gives -8362.
    const Case cases[] = {
        {1712, 0, 8362},   {856, 0, 16725},       {27392, 0, 522},
        {1712, 100, 7901},  // a positive offset lowers the pitch
        {-1712, 0, -8362},  // signed division, truncating toward zero
        {INT32_MAX, 1, 0},  // the sum does not wrap to a negative divisor
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.period << " + " << c.periodDelta);
        EXPECT_EQ(PeriodFrequency(song, c.period, c.periodDelta), c.frequency);
    }
}

// ---------------------------------------------------------------- waveforms

struct WaveCase {
    uint8_t shape;
    int8_t phase;
    int32_t vibrato;
    int32_t tremolo;
};

TEST(Waveforms, ShapesGiveTheirValuesAtKeyPhases) {
    // The sine is 256 at phases ±16 and 256·sin 45° ≈ 181 at 8. Both sides of 0 give the same
    // magnitude, and the sign comes in ApplyVibrato and ApplyTremolo. The ramp gives 248 = 31 × 8
    // at 31, 7 at -1 and 255 at -32. Shape 2 is 255 at every phase shown.
    const WaveCase cases[] = {
        {0, 0, 0, 0},       {0, 16, 256, 256},  {0, -16, 256, 256}, {0, 8, 181, 181},
        {0, -32, 0, 0},     {0, 31, 25, 25},
        {1, 0, 0, 0},       {1, 31, 248, 248},  {1, -32, 255, 255}, {1, -1, 7, 7},
        {2, 0, 255, 255},   {2, -20, 255, 255},
        {3, 8, 255, 181},   // vibrato 3 is a square, tremolo 3 a sine
        {3, 0, 255, 0},
        {0x0C, 16, 256, 256},  // only bits 0 and 1 select the shape
        {0x0D, 31, 248, 248},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << int(c.shape) << " phase " << int(c.phase));
        EXPECT_EQ(VibratoWave(c.shape, c.phase), c.vibrato);
        EXPECT_EQ(TremoloWave(c.shape, c.phase), c.tremolo);
    }
}

TEST(Waveforms, PhaseAdvanceWrapsAboveThirtyOne) {
    struct Case {
        int8_t phase;
        uint8_t speed;
        int8_t next;
    };
    // The speed is added and the result wraps by 64 into -32..31: 31 + 4 = 35 becomes -29, 28 + 4
    // = 32 becomes -32, and -32 + 15 = -17 stays.
    const Case cases[] = {{31, 4, -29}, {0, 4, 4}, {27, 4, 31}, {28, 4, -32}, {-32, 15, -17}, {-1, 0, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(AdvanceWavePhase(c.phase, c.speed), c.next) << int(c.phase) << " + " << int(c.speed);
    }
}

TEST(Vibrato, OffsetFollowsPhaseShapeAndDepthWithoutAdvancing) {
    struct Case {
        uint8_t waveControl;
        int8_t phase;
        uint8_t depth;
        int32_t periodDelta;
    };
    // The delta is ((wave × depth) >> 7) × 4, negative for positive phases. Phase 16 at depth 15
    // gives (256 × 15) >> 7 = 30, × 4 = 120, so -120; phase -16 gives +120. The ramp at 31 gives
    // (248 × 15) >> 7 = 29, so -116.
    const Case cases[] = {
        {0x00, 16, 15, -120}, {0x00, -16, 15, 120}, {0x00, 0, 15, 0},
        {0x00, 8, 15, -84},   // (181 × 15) >> 7 = 21, × 4
        {0x01, 31, 15, -116}, {0x02, -5, 15, 116},  {0x03, 5, 15, -116},
        {0xF0, 16, 15, -120}, // the tremolo nibble does not matter
        {0x00, 16, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << int(c.waveControl) << " phase " << int(c.phase));
        Channel channel{};
        channel.waveControl = c.waveControl;
        channel.vibPos = c.phase;
        channel.vibDepth = c.depth;
        channel.periodDelta = 999;  // replaced, not added to
        ApplyVibrato(channel);
        EXPECT_EQ(channel.periodDelta, c.periodDelta);
        // vibPos is left for the caller to advance, and a zeroed channel ends with exactly
        // FlagFrequency.
        EXPECT_EQ(channel.vibPos, c.phase);
        EXPECT_EQ(channel.flags, FlagFrequency);
    }
}

TEST(Tremolo, OffsetKeepsTheVolumeInsideZeroToSixtyFour) {
    struct Case {
        uint8_t waveControl;
        int8_t phase;
        uint8_t depth;
        uint8_t speed;
        int32_t volume;
        int32_t volumeDelta;
        int8_t nextPhase;
    };
    // The delta is (wave × depth) >> 6, positive for positive phases, then limited so volume +
    // delta stays in 0..64. The square of nibble 2 at depth 8 gives (255 × 8) >> 6 = 31: at volume
    // 40 only 24 fits, and at volume 80 the ceiling gives 64 - 80 = -16. The phase advances by the
    // speed, so 5 + 4 = 9 and 30 + 4 wraps to -30.
    const Case cases[] = {
        {0x20, 5, 8, 4, 40, 24, 9},     // 31, capped so that the sum is 64
        {0x20, 5, 8, 4, 20, 31, 9},
        {0x20, -5, 8, 4, 10, -10, -1},  // 31, capped at the volume
        {0x20, -5, 8, 4, 50, -31, -1},
        {0x20, 30, 8, 4, 80, -16, -30}, // a volume above 64 is brought down to 64
        {0x00, 16, 15, 0, 0, 60, 16},   // (256 × 15) >> 6
        {0x30, -16, 15, 1, 64, -60, -15},
        {0x10, 31, 4, 1, 0, 15, -32},   // ramp (248 × 4) >> 6
        {0x02, 31, 8, 1, 0, 3, -32},    // sine: the vibrato nibble does not matter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << int(c.waveControl) << " phase " << int(c.phase)
                                        << " volume " << c.volume);
        Channel channel{};
        channel.waveControl = c.waveControl;
        channel.tremoloPos = c.phase;
        channel.tremoloDepth = c.depth;
        channel.tremoloSpeed = c.speed;
        channel.volume = c.volume;
        ApplyTremolo(NativeRules, channel);
        EXPECT_EQ(channel.volumeDelta, c.volumeDelta);
        EXPECT_EQ(channel.tremoloPos, c.nextPhase);
        // The stored volume is not written; only volumeDelta carries the offset.
        EXPECT_EQ(channel.volume, c.volume);
        EXPECT_EQ(channel.flags, FlagVolume);
    }
}

// Calls ApplyTremor once per tick and records whether each tick was audible.
std::vector<bool> TremorRhythm(uint8_t on, uint8_t off, int ticks) {
    // The volume is nonzero, so a tick counts as silent only when the tremor's delta cancels it.
    Channel channel{};
    channel.volume = 48;
    channel.tremorOn = on;
    channel.tremorOff = off;
    std::vector<bool> audible;
    for (int t = 0; t < ticks; ++t) {
        channel.volumeDelta = 0;
        channel.flags = 0;
        ApplyTremor(channel);
        EXPECT_EQ(channel.flags, FlagVolume);
        audible.push_back(channel.volume + channel.volumeDelta != 0);
    }
    return audible;
}

// On ticks and off ticks alternate with a period of on + off: 2 and 3 give sound, sound, silence
// three times, then repeat.
TEST(Tremor, SoundsForOnTicksThenFallsSilentForOffTicks) {
    // Parameter 0x12: on = 1 + 1, off = 2 + 1.
    EXPECT_EQ(TremorRhythm(2, 3, 11),
              (std::vector<bool>{true, true, false, false, false, true, true, false, false, false, true}));
    EXPECT_EQ(TremorRhythm(1, 1, 4), (std::vector<bool>{true, false, true, false}));
    // A channel that never had a tremor parameter is silent on every call.
    EXPECT_EQ(TremorRhythm(0, 0, 4), (std::vector<bool>(4, false)));
    // Nibble 15 + 1 on both sides: the counter runs up to 32 and starts over.
    const auto longCycle = TremorRhythm(16, 16, 64);
    for (int t = 0; t < 64; ++t) EXPECT_EQ(longCycle[t], t % 32 < 16) << "tick " << t;
}

TEST(TonePortamento, StepsTowardTheTargetAndStopsOnIt) {
    struct Case {
        int32_t from;
        int32_t target;
        uint8_t speed;
        std::vector<int32_t> periods;
    };
    // Each call moves period toward the target by speed × 4 and stops exactly on it. Speed 8 goes
    // 4032, 4064, 4096, then 4100 instead of 4128; speed 0 does not move.
    const std::vector<Case> cases = {
        {4000, 4100, 8, {4032, 4064, 4096, 4100, 4100}},
        {4100, 4000, 8, {4068, 4036, 4004, 4000, 4000}},
        {1712, 1712, 16, {1712, 1712}},
        {4000, 4100, 0, {4000, 4000}},
        {INT32_MAX - 10, INT32_MAX, 255, {INT32_MAX}},  // no overflow past the target
        {INT32_MIN + 10, INT32_MIN, 255, {INT32_MIN}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.target << " speed " << int(c.speed));
        Channel channel{};
        channel.period = c.from;
        channel.portaTarget = c.target;
        channel.portaSpeed = c.speed;
        for (int32_t expected : c.periods) {
            channel.flags = 0;
            StepTonePortamento(NativeRules, channel);
            EXPECT_EQ(channel.period, expected);
            EXPECT_EQ(channel.flags, FlagFrequency);  // also when already on the target
        }
    }
}

// ---------------------------------------------------------------- volume column

struct VolumeColumnCase {
    uint8_t byte;
    int32_t volumeBefore;
    int32_t panBefore;
    int32_t volumeAfter;
    int32_t panAfter;
    uint8_t flags;  // requests raised on a channel that had none
};

TEST(VolumeColumn, EveryRangeActsOnItsField) {
    // 0x10..0x50 set the volume to byte - 0x10 (0x30 is 32). 0x6x and 0x8x subtract x, stopping at
    // 0; 0x7x and 0x9x add x, up to 64. 0xCx sets the pan to x × 16 (0xCF is 240). 0xDx and 0xEx
    // move the pan by -x and +x with no limit. 0x00..0x0F and 0x51..0x5F change nothing and raise
    // no flag. A down-slide from 200 only subtracts, giving 199.
    const VolumeColumnCase cases[] = {
        {0x00, 30, 100, 30, 100, 0},          {0x0F, 30, 100, 30, 100, 0},
        {0x10, 30, 100, 0, 100, FlagVolume},  {0x30, 30, 100, 32, 100, FlagVolume},
        {0x50, 30, 100, 64, 100, FlagVolume}, {0x51, 30, 100, 30, 100, 0},
        {0x5F, 30, 100, 30, 100, 0},
        {0x65, 40, 100, 35, 100, FlagVolume}, {0x65, 3, 100, 0, 100, FlagVolume},
        {0x75, 40, 100, 45, 100, FlagVolume}, {0x75, 62, 100, 64, 100, FlagVolume},
        {0x8F, 40, 100, 25, 100, FlagVolume}, {0x8F, 10, 100, 0, 100, FlagVolume},
        {0x9F, 40, 100, 55, 100, FlagVolume}, {0x9F, 60, 100, 64, 100, FlagVolume},
        {0x71, 200, 100, 64, 100, FlagVolume},  // a stored volume above 64 is limited by an up-slide
        {0x61, 200, 100, 199, 100, FlagVolume},
        {0xC0, 30, 100, 30, 0, FlagPan},      {0xC8, 30, 100, 30, 128, FlagPan},
        {0xCF, 30, 100, 30, 240, FlagPan},
        {0xD5, 30, 100, 30, 95, FlagPan},     {0xD5, 30, 2, 30, -3, FlagPan},   // unlimited
        {0xE5, 30, 100, 30, 105, FlagPan},    {0xEF, 30, 250, 30, 265, FlagPan},
        {0xD1, 30, INT32_MIN, 30, INT32_MAX, FlagPan},  // wraps rather than overflowing
        {0xE1, 30, INT32_MAX, 30, INT32_MIN, FlagPan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "byte 0x" << int(c.byte) << std::dec << " volume "
                                        << c.volumeBefore << " pan " << c.panBefore);
        Channel channel{};
        channel.volume = c.volumeBefore;
        channel.pan = c.panBefore;
        ApplyVolumeColumn(NativeRules, channel, c.byte);
        EXPECT_EQ(channel.volume, c.volumeAfter);
        EXPECT_EQ(channel.pan, c.panAfter);
        EXPECT_EQ(channel.flags, c.flags);
    }
}

TEST(VolumeColumn, VibratoBytesSetSpeedAndDepthOnly) {
    // 0xAx sets vibSpeed to x and 0xBx sets vibDepth to x, each leaving the other. 0xA0 sets the
    // speed to 0. Neither raises a flag or touches periodDelta, so no vibrato is applied by these
    // bytes.
    Channel channel{};
    channel.vibSpeed = 3;
    channel.vibDepth = 4;
    ApplyVolumeColumn(NativeRules, channel, 0xA7);
    EXPECT_EQ(channel.vibSpeed, 7);
    EXPECT_EQ(channel.vibDepth, 4);
    ApplyVolumeColumn(NativeRules, channel, 0xB9);
    EXPECT_EQ(channel.vibSpeed, 7);
    EXPECT_EQ(channel.vibDepth, 9);
    ApplyVolumeColumn(NativeRules, channel, 0xA0);
    EXPECT_EQ(channel.vibSpeed, 0);
    EXPECT_EQ(channel.flags, 0);
    EXPECT_EQ(channel.periodDelta, 0);
}

TEST(VolumeColumn, TonePortamentoRetargetsAndWithdrawsTheTrigger) {
    struct Case {
        uint8_t byte;
        uint8_t speedAfter;
    };
    // 0xFx sets portaSpeed to x × 16 (0xF3 gives 48) and the target to notePeriod. It keeps the
    // period and clears FlagTrigger while keeping the other flags.
    const Case cases[] = {{0xF3, 48}, {0xFF, 240}, {0xF0, 5}};  // 0xF0 keeps the previous speed
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.byte));
        Channel channel{};
        channel.portaSpeed = 5;
        channel.notePeriod = 3840;
        channel.portaTarget = 1;
        channel.period = 4608;
        channel.flags = FlagTrigger | FlagVolume | FlagFrequency;
        ApplyVolumeColumn(NativeRules, channel, c.byte);
        EXPECT_EQ(channel.portaSpeed, c.speedAfter);
        EXPECT_EQ(channel.portaTarget, 3840);
        EXPECT_EQ(channel.period, 4608);
        EXPECT_EQ(channel.flags, FlagVolume | FlagFrequency);
    }
}

// ---------------------------------------------------------------- envelopes

struct EnvelopeDefinition {
    std::vector<EnvelopePoint> points;
    // Flags 1 is the enabled bit; the tests below add 2 for sustain and 4 for the loop.
    uint8_t flags = 1;
    uint8_t sustain = 0;
    uint8_t loopStart = 0;
    uint8_t loopEnd = 0;
};

Instrument MakeVolumeInstrument(const EnvelopeDefinition& definition) {
    Instrument instrument{};
    // The caller must give no more points than the instrument's envelope array holds.
    for (size_t k = 0; k < definition.points.size(); ++k) instrument.volumeEnvelope[k] = definition.points[k];
    instrument.volumePointCount = static_cast<uint8_t>(definition.points.size());
    instrument.volumeEnvelopeFlags = definition.flags;
    instrument.volumeSustain = definition.sustain;
    instrument.volumeLoopStart = definition.loopStart;
    instrument.volumeLoopEnd = definition.loopEnd;
    return instrument;
}

// Steps the volume envelope once per tick, as a freshly reset channel would, and
// records its output after each tick.
std::vector<int32_t> VolumeEnvelopeOutputs(Channel& channel, const Instrument& instrument, int ticks) {
    // Flags are cleared before each step, so after the loop channel.flags holds only the last
    // tick's requests.
    std::vector<int32_t> out;
    for (int t = 0; t < ticks; ++t) {
        channel.flags = 0;
        StepVolumeEnvelope(NativeRules, channel, instrument);
        out.push_back(channel.envVolume);
    }
    return out;
}

Channel FreshChannel() {
    Channel channel{};
    // ResetChannelForSample raises trigger, volume and pan requests. Clearing them lets the tests
    // see only what the stepped code asks for.
    ResetChannelForSample(channel, EmptySample);
    channel.flags = 0;
    return channel;
}

TEST(Envelope, PlainLineReachesItsLastPointAndIsDone) {
    const Instrument instrument = MakeVolumeInstrument({{{0, 64}, {10, 0}}});
    Channel channel = FreshChannel();
    // 64 down to 0 over 10 ticks gives a step of (0 - 64) × 65536 / 10 = -419430.4, truncated to
    // -419430. The output is the whole part of the 16.16 value, so 64 - 6.4 = 57.6 shows as 57.
    EXPECT_EQ(VolumeEnvelopeOutputs(channel, instrument, 11),
              (std::vector<int32_t>{64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0}));
    EXPECT_EQ(channel.volEnvStep, -419430);
    EXPECT_EQ(channel.volEnvDone, 1);
    EXPECT_EQ(channel.flags, FlagVolume);
    // Done: no further steps and no further requests.
    EXPECT_EQ(VolumeEnvelopeOutputs(channel, instrument, 3), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(channel.flags, 0);
}

TEST(Envelope, SustainHoldsUntilTheKeyIsReleased) {
    const Instrument instrument =
        MakeVolumeInstrument({{{0, 0}, {4, 64}, {8, 32}}, /*flags*/ 1 | 2, /*sustain*/ 1});
    Channel channel = FreshChannel();
    // The line rises 16 per tick to point 1 at tick 4 and holds 64 while the key is down. After
    // keyOff it goes on to 32 over 4 ticks, 8 per tick, and stops there.
    EXPECT_EQ(VolumeEnvelopeOutputs(channel, instrument, 9),
              (std::vector<int32_t>{0, 16, 32, 48, 64, 64, 64, 64, 64}));
    EXPECT_EQ(channel.flags, FlagVolume);  // the hold still asks for the volume
    EXPECT_EQ(channel.volEnvDone, 0);
    channel.keyOff = 1;
    EXPECT_EQ(VolumeEnvelopeOutputs(channel, instrument, 6), (std::vector<int32_t>{64, 56, 48, 40, 32, 32}));
    EXPECT_EQ(channel.volEnvDone, 1);
}

TEST(Envelope, LoopJumpsBackBeforeOutputtingTheLoopEnd) {
    const Instrument instrument =
        MakeVolumeInstrument({{{0, 0}, {4, 64}, {8, 32}}, /*flags*/ 1 | 4, 0, /*loop*/ 1, 2});
    Channel channel = FreshChannel();
    // The loop runs from point 1 to point 2, 64 down to 32. Ticks 5 to 7 give 56, 48 and 40; where
    // 32 would sound, the envelope has already jumped back to 64.
    EXPECT_EQ(VolumeEnvelopeOutputs(channel, instrument, 16),
              (std::vector<int32_t>{0, 16, 32, 48, 64, 56, 48, 40, 64, 56, 48, 40, 64, 56, 48, 40}));
    EXPECT_EQ(channel.volEnvDone, 0);
}

TEST(Envelope, SustainOnTheLoopStartHoldsAfterTheJump) {
    const Instrument instrument =
        MakeVolumeInstrument({{{0, 0}, {4, 64}, {8, 32}}, /*flags*/ 1 | 2 | 4, /*sustain*/ 1, 1, 2});
    Channel channel = FreshChannel();
    // Point 1 is both the sustain and the loop start: 64 is held until release, then the 64..40
    // loop repeats.
    EXPECT_EQ(VolumeEnvelopeOutputs(channel, instrument, 7), (std::vector<int32_t>{0, 16, 32, 48, 64, 64, 64}));
    channel.keyOff = 1;
    EXPECT_EQ(VolumeEnvelopeOutputs(channel, instrument, 9),
              (std::vector<int32_t>{64, 56, 48, 40, 64, 56, 48, 40, 64}));
}

TEST(Envelope, LoopEndingOnTheLastPointHoldsThereInsteadOfFinishing) {
    // Loop from point 2 (the last) to itself: the jump lands on the last point.
    const Instrument instrument =
        MakeVolumeInstrument({{{0, 0}, {2, 40}, {4, 20}}, /*flags*/ 1 | 4, 0, 2, 2});
    Channel channel = FreshChannel();
    // 0 to 40 by 20 per tick, then 40 to 20 by 10. The jump from point 2 to itself leaves 20, and
    // the envelope reports done.
    EXPECT_EQ(VolumeEnvelopeOutputs(channel, instrument, 6), (std::vector<int32_t>{0, 20, 40, 30, 20, 20}));
    EXPECT_EQ(channel.volEnvDone, 1);
}

TEST(Envelope, TwoPointsOnTheSameTickHoldTheFirstValueForGood) {
    const Instrument instrument = MakeVolumeInstrument({{{0, 0}, {2, 20}, {2, 40}, {6, 0}}});
    Channel channel = FreshChannel();
    // Points 1 and 2 both sit at tick 2, so that segment has no length. The step becomes 0, the
    // value stays 20, and the envelope never reaches point 3 or reports done.
    EXPECT_EQ(VolumeEnvelopeOutputs(channel, instrument, 8),
              (std::vector<int32_t>{0, 10, 20, 20, 20, 20, 20, 20}));
    EXPECT_EQ(channel.volEnvStep, 0);
    EXPECT_EQ(channel.volEnvDone, 0);
}

TEST(Envelope, OffOrDoneEnvelopesAreNotStepped) {
    Instrument instrument = MakeVolumeInstrument({{{0, 10}, {4, 50}}, /*flags*/ 0});
    Channel channel = FreshChannel();
    // With flags 0 the envelope is off: envVolume keeps the reset's 64, no flag is raised, and the
    // tick counter stays 0.
    EXPECT_EQ(VolumeEnvelopeOutputs(channel, instrument, 2), (std::vector<int32_t>{64, 64}));
    EXPECT_EQ(channel.flags, 0);
    EXPECT_EQ(channel.volEnvTick, 0);
}

TEST(Envelope, PanningEnvelopeWritesEnvPanAndAsksForThePan) {
    Instrument instrument{};
    instrument.panningEnvelope[0] = {0, 0};
    instrument.panningEnvelope[1] = {4, 64};
    instrument.panningPointCount = 2;
    instrument.panningEnvelopeFlags = 1;
    Channel channel = FreshChannel();
    std::vector<int32_t> out;
    for (int t = 0; t < 5; ++t) {
        channel.flags = 0;
        StepPanningEnvelope(NativeRules, channel, instrument);
        out.push_back(channel.envPan);
        EXPECT_EQ(channel.flags, FlagPan);
    }
    // The pan rises 16 per tick from 0 to 64 and is done at the last point. Each tick asks for
    // FlagPan, and envVolume keeps the reset's 64.
    EXPECT_EQ(out, (std::vector<int32_t>{0, 16, 32, 48, 64}));
    EXPECT_EQ(channel.panEnvDone, 1);
    EXPECT_EQ(channel.envVolume, 64);
}

// Out-of-format envelopes: values up to 65535, loop and sustain indices beyond the
// points, a point index that some effect left out of range. The points live in an
// array of exactly their count so that any read past them is caught.
TEST(Envelope, OutOfFormatDefinitionsStayInsideTheirPoints) {
    struct Case {
        std::vector<EnvelopePoint> points;
        uint8_t flags;
        uint8_t sustain, loopStart, loopEnd;
        int32_t startPoint;
    };
    // Each definition is stepped up to 100 times or until done: values and ticks of 65535, a loop
    // start past the points, sustain 200, start points -5 and 7, and ticks going down. No values
    // are checked; each must only step inside its points.
    const std::vector<Case> cases = {
        {{{0, 0}, {1, 65535}, {2, 0}}, 1, 0, 0, 0, 0},
        {{{0, 65535}, {1, 0}, {65535, 65535}}, 1 | 4, 0, 0, 2, 0},
        {{{0, 10}, {3, 20}, {6, 30}}, 1 | 4, 0, /*loopStart*/ 9, /*loopEnd*/ 1, 0},
        {{{0, 10}, {3, 20}}, 1 | 2, /*sustain*/ 200, 0, 0, 0},
        {{{0, 10}, {3, 20}}, 1, 0, 0, 0, /*startPoint*/ -5},
        {{{0, 10}, {3, 20}}, 1, 0, 0, 0, /*startPoint*/ 7},
        {{{5, 10}, {3, 20}, {1, 30}}, 1, 0, 0, 0, 0},  // ticks going backward
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        const auto& c = cases[k];
        // The points live in a heap array of exactly points.size() entries rather than the
        // instrument's fixed array.
        const auto points = std::make_unique<EnvelopePoint[]>(c.points.size());
        for (size_t p = 0; p < c.points.size(); ++p) points[p] = c.points[p];
        Channel channel = FreshChannel();
        channel.volEnvPoint = c.startPoint;
        for (int t = 0; t < 100 && !channel.volEnvDone; ++t) {
            // StepEnvelope is called directly, with the channel's volume-envelope fields passed
            // for it to update.
            StepEnvelope(NativeRules, channel, channel.volEnvPoint, channel.volEnvTick, channel.volEnvValue,
                         channel.volEnvStep, channel.volEnvDone, channel.envVolume, c.flags,
                         static_cast<uint8_t>(c.points.size()), points.get(), c.loopEnd, c.loopStart,
                         c.sustain, FlagVolume);
        }
    }
    // A loop start beyond the points means no loop: the line runs to its end.
    const Instrument instrument =
        MakeVolumeInstrument({{{0, 10}, {3, 40}, {6, 10}}, /*flags*/ 1 | 4, 0, /*loop*/ 9, 1});
    Channel channel = FreshChannel();
    // 10 to 40 over 3 ticks by 10, then 40 to 10 over 3 more, then held at 10.
    EXPECT_EQ(VolumeEnvelopeOutputs(channel, instrument, 8), (std::vector<int32_t>{10, 20, 30, 40, 30, 20, 10, 10}));
}

TEST(Envelope, PointCountBeyondTheStoredPointsIsLimitedToThem) {
    Instrument instrument{};
    for (int k = 0; k < 20; ++k) instrument.volumeEnvelope[k] = {static_cast<uint16_t>(k * 2), 32};
    // Twenty points 2 ticks apart, all at 32, with a count of 255. After 60 ticks the envelope
    // must be done on point 19, the last one stored, at 32.
    instrument.volumePointCount = 255;
    instrument.volumeEnvelopeFlags = 1;
    Channel channel = FreshChannel();
    for (int t = 0; t < 60; ++t) StepVolumeEnvelope(NativeRules, channel, instrument);
    EXPECT_EQ(channel.volEnvDone, 1);
    EXPECT_EQ(channel.volEnvPoint, 19);
    EXPECT_EQ(channel.envVolume, 32);
}

// ---------------------------------------------------------------- fade-out

TEST(FadeOut, FallsByTheDoubledFadeoutPerTickAfterKeyOff) {
    struct Case {
        uint16_t fadeout;  // as stored: twice the file's value
        uint8_t keyOff;
        int ticksToSilence;  // 0: never within 100 ticks
    };
    // fadeVolume starts at 65536 and falls by the stored fadeout each tick after release. 0x0800
    // per tick reaches 0 on tick 65536 / 2048 = 32. 0x1FFE needs 9 ticks, since 8 × 8190 = 65520
    // leaves 16. 65535 needs 2.
    const Case cases[] = {
        {0x0400 * 2, 1, 32},  // the 32nd tick, counting the tick of the release
        {0x0FFF * 2, 1, 9},
        {65535, 1, 2},        // the largest stored value
        {0, 1, 0},            // a fade-out of 0 never fades
        {0x0400 * 2, 0, 0},   // nothing while the key is held
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "fadeout " << c.fadeout << " keyOff " << int(c.keyOff));
        Instrument instrument{};
        instrument.fadeout = c.fadeout;
        Channel channel = FreshChannel();
        channel.keyOff = c.keyOff;
        int silentAt = 0;
        for (int t = 1; t <= 100 && silentAt == 0; ++t) {
            channel.flags = 0;
            StepFadeOut(channel, instrument);
            // A released channel asks for the volume on every tick, even with a fadeout of 0.
            EXPECT_EQ(channel.flags, c.keyOff ? FlagVolume : 0);
            // The volume must stop at 0 and never go below it.
            EXPECT_GE(channel.fadeVolume, 0);
            if (channel.fadeVolume == 0) silentAt = t;
        }
        EXPECT_EQ(silentAt, c.ticksToSilence);
    }
}

// ---------------------------------------------------------------- auto-vibrato

struct AutoVibratoCase {
    uint8_t type, sweep, depth, rate;
    std::vector<int32_t> contributions;  // periodDelta added on successive ticks after the reset
};

TEST(AutoVibrato, SequencesAfterAReset) {
    // The contribution is wave × depth / 64, scaled by the sweep, and the phase advances by the
    // rate after each tick. A sine at rate 64 visits 0, 64, 128 and 192, giving 0, 16, 0, -16 at
    // depth 16. Sweep 4 grows the square's 16 by 4 per tick from 0. With sweep 2, the second tick
    // gives half of 45, which is 22.
    const std::vector<AutoVibratoCase> cases = {
        {0, 0, 16, 64, {0, 16, 0, -16, 0, 16}},
        {1, 4, 16, 0, {0, 4, 8, 12, 16, 16, 16}},
        {1, 0, 16, 128, {16, -16, 16, -16}},
        {0, 2, 64, 32, {0, 22, 64, 45, 0}},  // sweep of 2: half depth on the second tick
        {2, 0, 64, 64, {0, -32, 64, 32, 0}},
        {3, 0, 64, 64, {0, 32, 64, -32, 0}},
        {0, 0, 0, 64, {0, 0, 0}},            // depth 0 still asks for the frequency
        {4, 0, 64, 16, {0, 0, 0}},           // not a waveform of the format
        {255, 0, 64, 16, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " sweep " << int(c.sweep) << " depth "
                                        << int(c.depth) << " rate " << int(c.rate));
        Instrument instrument{};
        instrument.vibratoType = c.type;
        instrument.vibratoSweep = c.sweep;
        instrument.vibratoDepth = c.depth;
        instrument.vibratoRate = c.rate;
        Channel channel = FreshChannel();
        std::vector<int32_t> got;
        for (size_t t = 0; t < c.contributions.size(); ++t) {
            // periodDelta starts at 100, so the test sees what is added rather than a value that
            // was set.
            channel.periodDelta = 100;
            channel.flags = 0;
            ApplyAutoVibrato(channel, instrument);
            got.push_back(channel.periodDelta - 100);
            EXPECT_EQ(channel.flags, FlagFrequency);
        }
        EXPECT_EQ(got, c.contributions);
        // The sweep counter must never pass the instrument's sweep.
        EXPECT_LE(channel.autoVibSweep, c.sweep);
    }
}

TEST(AutoVibrato, WaveformsAtTheirTurningPhases) {
    struct Case {
        uint8_t type;
        int32_t phase;
        int32_t value;  // at depth 64, so the contribution is the waveform value
    };
    // Sine: 0, 64, 0 and -64 at quarter turns, and 45 at 32. Square: 64 for 0..127 and -64 for
    // 128..255. Type 2 gives 0 at 0, -64 at 127, 64 at 128 and 0 at 255. Type 3 gives 0 at 0, 64
    // at 128, -64 at 129 and -1 at 255.
    const Case cases[] = {
        {0, 0, 0},     {0, 64, 64},    {0, 128, 0},   {0, 192, -64}, {0, 32, 45},
        {1, 0, 64},    {1, 127, 64},   {1, 128, -64}, {1, 255, -64},
        {2, 0, 0},     {2, 127, -64},  {2, 128, 64},  {2, 255, 0},
        {3, 0, 0},     {3, 128, 64},   {3, 129, -64}, {3, 255, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " phase " << c.phase);
        Instrument instrument{};
        instrument.vibratoType = c.type;
        instrument.vibratoDepth = 64;
        // Sweep 0 gives the full depth on the first call, as the square case with rate 128 shows
        // in the sequence test.
        Channel channel{};
        channel.autoVibPos = c.phase;
        ApplyAutoVibrato(channel, instrument);
        EXPECT_EQ(channel.periodDelta, c.value);
    }
}

TEST(AutoVibrato, PhaseWrapsAt256) {
    // 200 + 100 = 300 wraps to 44, and 255 + 255 = 510 wraps to 254.
    Instrument instrument{};
    instrument.vibratoRate = 100;
    Channel channel{};
    channel.autoVibPos = 200;
    ApplyAutoVibrato(channel, instrument);
    EXPECT_EQ(channel.autoVibPos, 44);
    instrument.vibratoRate = 255;
    channel.autoVibPos = 255;
    ApplyAutoVibrato(channel, instrument);
    EXPECT_EQ(channel.autoVibPos, 254);
}

// ---------------------------------------------------------------- reset

TEST(ResetForSample, RestartsVolumePanEnvelopesAndFadeOut) {
    Sample sample{};
    sample.volume = 40;
    sample.panning = 200;
    Channel channel{};
    channel.volume = 3;
    channel.pan = 7;
    channel.envVolume = 1;
    channel.volEnvTick = 9;
    channel.volEnvPoint = 2;
    channel.volEnvStep = 5;
    channel.volEnvValue = 12345;
    channel.volEnvDone = 1;
    channel.envPan = 3;
    channel.panEnvTick = 9;
    channel.panEnvPoint = 2;
    channel.panEnvStep = 5;
    channel.panEnvValue = 54321;
    channel.panEnvDone = 1;
    channel.keyOff = 1;
    channel.fadeVolume = 17;
    channel.autoVibSweep = 3;
    channel.autoVibPos = 99;
    channel.tremorCount = 4;
    channel.flags = FlagTrigger;
    // Volume and pan come from the sample; envVolume restarts at 64 and envPan at 32. Every
    // envelope counter and done mark clears, fadeVolume returns to 65536, and the volume and pan
    // requests join the trigger already raised.
    ResetChannelForSample(channel, sample);
    EXPECT_EQ(channel.volume, 40);
    EXPECT_EQ(channel.pan, 200);
    EXPECT_EQ(channel.envVolume, 64);
    EXPECT_EQ(channel.envPan, 32);
    EXPECT_EQ(channel.volEnvTick + channel.volEnvPoint + channel.volEnvStep + channel.volEnvDone, 0);
    EXPECT_EQ(channel.panEnvTick + channel.panEnvPoint + channel.panEnvStep + channel.panEnvDone, 0);
    // The first step sets the values; the reset leaves them.
    EXPECT_EQ(channel.volEnvValue, 12345);
    EXPECT_EQ(channel.panEnvValue, 54321);
    EXPECT_EQ(channel.keyOff, 0);
    EXPECT_EQ(channel.fadeVolume, 65536);
    EXPECT_EQ(channel.autoVibSweep, 0);
    EXPECT_EQ(channel.autoVibPos, 0);
    EXPECT_EQ(channel.tremorCount, 0);
    EXPECT_EQ(channel.flags, FlagTrigger | FlagVolume | FlagPan);
}

TEST(ResetForSample, WaveControlNibblesOfFourOrMoreKeepTheirPhase) {
    struct Case {
        uint8_t waveControl;
        bool keepsVibrato;
        bool keepsTremolo;
    };
    // The low nibble governs vibPos and the high nibble tremoloPos. A nibble of 4 or above keeps
    // that phase (0x04 keeps only the vibrato, 0x40 only the tremolo); 3 or below resets it to 0.
    const Case cases[] = {
        {0x00, false, false}, {0x33, false, false}, {0x04, true, false},
        {0x40, false, true},  {0x44, true, true},   {0xF7, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.waveControl));
        Channel channel{};
        channel.waveControl = c.waveControl;
        channel.vibPos = 12;
        channel.tremoloPos = -7;
        ResetChannelForSample(channel, EmptySample);
        EXPECT_EQ(channel.vibPos, c.keepsVibrato ? 12 : 0);
        EXPECT_EQ(channel.tremoloPos, c.keepsTremolo ? -7 : 0);
    }
}

}  // namespace
