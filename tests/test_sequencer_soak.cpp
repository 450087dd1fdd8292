// A module that uses every effect, every volume-column byte and every kind of
// note at once, with broken instrument numbers and extreme parameters, played for
// ten simulated minutes through the sequencer and the mixer. Run under
// AddressSanitizer and UndefinedBehaviorSanitizer this finds any read outside a
// pattern, the order table or a sample, and any arithmetic overflow.
#include <gtest/gtest.h>

#include <vector>

#include "mixer.h"
#include "output.h"
#include "sequencer.h"
#include "sequencer_fixtures.h"
#include "playlength.h"
#include "test_player.h"

namespace {

using xmw::Cell;
using xmw::PatternData;

// Deterministic pseudo-random numbers, so a failure can be replayed.
struct Random {
    // Seed and running state; the same seed always yields the same sequence of numbers.
    uint32_t state;
    uint32_t Next(uint32_t bound) {
        // Unsigned 32-bit arithmetic wraps modulo 2^32, so this step never counts as overflow
        // under UndefinedBehaviorSanitizer.
        state = state * 1664525u + 1013904223u;
        // Drops the low eight bits and reduces to 0..bound-1. Every caller passes a nonzero bound.
        return (state >> 8) % bound;
    }
};

// Builds sample 0 as a looped 300-frame sample and sample 1 as a short unlooped copy, then adds
// envelopes, vibrato and a note map that points some notes at samples that do not exist.
xmw::InstrumentData RichInstrument(uint8_t loopType, bool sixteenBit) {
    xmw::InstrumentData instrument = seqfx::Instrument(64, -100, -12);
    xmw::SampleData& sample = instrument.samples[0];
    sample.sixteenBit = sixteenBit;
    sample.frames.resize(300);
    // Frames cover -30000..29999 in sixteen-bit mode and -128..127 otherwise; for example, i = 1
    // gives 977 - 30000 = -29023.
    for (size_t i = 0; i < sample.frames.size(); ++i)
        sample.frames[i] = static_cast<int16_t>(sixteenBit ? (i * 977) % 60000 - 30000 : (i * 37) % 256 - 128);
    sample.loopType = loopType;
    // The loop spans frames 100 to 250, inside the 300 frames.
    sample.loopStart = 100;
    sample.loopLength = 150;
    // The copy keeps loopStart 100 and loopLength 150, which lie past its 40 frames, while its
    // loop type is none.
    xmw::SampleData second = sample;
    second.loopType = xmw::NoLoop;
    second.frames.resize(40);
    second.relativeNote = 50;  // with high notes realNote wraps past 255
    second.finetune = 127;
    instrument.samples.push_back(second);
    // Every third note uses sample 1. Other multiples of seven use 20, past both samples. The rest
    // use 0: n = 0 gives 1, n = 7 gives 20, n = 21 gives 1.
    for (size_t n = 0; n < 96; ++n) instrument.noteSampleMap[n] = n % 3 == 0 ? 1 : n % 7 == 0 ? 20 : 0;
    // Two points share position 3. The sustain and the loop from point 1 to point 4 index into
    // this list.
    instrument.volumeEnvelope.points = {{0, 0}, {3, 64}, {3, 40}, {20, 50}, {40, 10}, {60, 64}};
    instrument.volumeEnvelope.sustain = 3;
    instrument.volumeEnvelope.loopStart = 1;
    instrument.volumeEnvelope.loopEnd = 4;
    instrument.volumeEnvelope.flags = 7;
    instrument.panningEnvelope.points = {{0, 0}, {10, 64}, {30, 32}};
    instrument.panningEnvelope.loopStart = 0;
    instrument.panningEnvelope.loopEnd = 2;
    instrument.panningEnvelope.flags = 5;
    instrument.vibratoType = 0;
    instrument.vibratoSweep = 10;
    instrument.vibratoDepth = 15;
    instrument.vibratoRate = 40;
    instrument.fadeout = 0x7FF;
    return instrument;
}

// Six patterns include a one-row, a zero-row and a 128-row pattern, and every cell is filled from
// the seeded generator.
xmw::ModuleData EveryEffectModule(bool linear, uint32_t seed) {
    constexpr uint16_t Channels = 8;
    Random random{seed};
    std::vector<PatternData> patterns;
    const uint16_t rowCounts[] = {64, 32, 1, 0, 17, 128};
    for (uint16_t rows : rowCounts) {
        PatternData pattern = xmw::EmptyPattern(rows, Channels);
        pattern.packing = xmw::Packing::Mask;
        for (Cell& cell : pattern.cells) {
            // Values 0..3 leave the cell empty and 4..7 give a note of 1..96. Value 8 gives 97,
            // and 9 gives 98..255, which still fits a byte.
            uint32_t noteKind = random.Next(10);
            cell.note = static_cast<uint8_t>(noteKind < 4 ? 0 : noteKind < 8 ? 1 + random.Next(96)
                                                                : noteKind == 8 ? 97 : 98 + random.Next(158));
            cell.instrument = static_cast<uint8_t>(random.Next(6));  // 4 and 5 lie beyond the song
            // About one cell in three carries a random volume-column byte.
            cell.volume = static_cast<uint8_t>(random.Next(3) == 0 ? random.Next(256) : 0);
            cell.effect = static_cast<uint8_t>(random.Next(36));
            cell.param = static_cast<uint8_t>(random.Next(256));
            // Keep most rows long enough to hear the tick effects.
            if (cell.effect == 15 && cell.param < 3) cell.param = 3;
            // For example, param 0xE7 under effect 14 becomes 0xE1, and effect 15 with param 0, 1
            // or 2 becomes 3.
            if (cell.effect == 14 && (cell.param >> 4) == 14) cell.param = 0xE1;
        }
        patterns.push_back(pattern);
    }
    // Order entry 6 names pattern 9, and the module has only patterns 0 to 5.
    xmw::ModuleData module = seqfx::Module(Channels, patterns, {0, 1, 2, 3, 4, 5, 9, 0, 4, 1});
    module.linearFrequencies = linear;
    // The restart position, order entry 3, refers to the zero-row pattern.
    module.restartPosition = 3;
    // Four instruments, the last default-constructed; cell instrument numbers run to 5.
    module.instruments = {RichInstrument(xmw::PingPongLoop, true), RichInstrument(xmw::ForwardLoop, false),
                          seqfx::Instrument(64, 0, 0), xmw::InstrumentData{}};
    return module;
}

// Ticks and mixing as RenderBlock interleaves them, for `seconds` of output.
void PlayFor(Song& song, int64_t seconds) {
    // Room for 4096 stereo frames; longer ticks are mixed in pieces.
    std::vector<float> mix(2 * 4096);
    int64_t framesLeft = seconds * MixRate;
    while (framesLeft > 0) {
        TickUpdate(TestPlayer());
        // A tick of zero samples would never reduce framesLeft, and the loop would not end.
        ASSERT_GE(TestPlayer().samplesPerTick, 1);
        for (int32_t left = TestPlayer().samplesPerTick; left > 0;) {
            // For example, a 10000-sample tick mixes 4096, 4096 and then 1808 frames.
            int32_t n = std::min<int32_t>(left, 4096);
            MixVoices(TestPlayer().mixer, mix.data(), n);
            left -= n;
        }
        framesLeft -= TestPlayer().samplesPerTick;
        ASSERT_GE(TestPlayer().order, 0);
        ASSERT_LT(TestPlayer().order, song.songLength);
        ASSERT_GE(TestPlayer().row, 0);
        // A zero-row pattern still sits at row 0, so the bound is at least 1.
        ASSERT_LT(TestPlayer().row, std::max(1, song.patterns[song.orders[TestPlayer().order]].rowCount));
        ASSERT_GE(TestPlayer().globalVolume, 0);
        ASSERT_LE(TestPlayer().globalVolume, 64);
    }
}

// Each frequency table gets its own seed, so the two runs use different patterns.
TEST(EveryEffect, PlaysTenMinutesOnBothFrequencyTables) {
    for (bool linear : {true, false}) {
        auto song = seqfx::LoadAndStart(EveryEffectModule(linear, linear ? 1u : 2u));
        ASSERT_TRUE(song);
        PlayFor(*song, 600);
        for (int c = 0; c < song->channelCount; ++c) {
            EXPECT_GE(TestPlayer().channels[c].volume, 0);
            EXPECT_LE(TestPlayer().channels[c].volume, 255);
        }
    }
}

// Loaded without starting; the measurement must end by itself within ten minutes of frames.
TEST(EveryEffect, MeasuresItsPlayLengthWithinTheLimit) {
    auto song = seqfx::Load(EveryEffectModule(true, 3));
    ASSERT_TRUE(song);
    int64_t limit = int64_t{600} * MixRate;
    int64_t frames = MeasurePlayLength(*song, 2, limit);
    EXPECT_GT(frames, 0);
    EXPECT_LE(frames, limit);
}

}  // namespace
