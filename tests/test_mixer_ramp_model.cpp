// Voices in the middle of a volume ramp, mixed through whatever wide paths the
// processor offers, against the same arithmetic done one frame at a time: every
// float of the mix must agree bit for bit, at steps on both sides of 4 frames,
// moving forward and backward, and up to the very end of the sample's storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "mixer.h"
#include "mixer_fixtures.h"
#include "test_player.h"

namespace {

// Frames a voice plays before its position reaches the boundary it is heading for
// (the loop end forward, the loop start backward), counted up to `limit`.
int32_t FramesBeforeBoundary(const Voice& v, int32_t limit) {
    const Sample& s = *v.sample;
    const bool backward = v.direction == 2;
    const int64_t boundary = (backward ? int64_t{s.loopStart} : int64_t{s.loopStart} + s.loopLength) << 32;
    const uint64_t step = uint64_t{v.stepInt} << 32 | v.stepFrac;
    auto p = static_cast<int64_t>(VoicePosition(v));
    for (int32_t k = 0; k < limit; ++k) {
        if (backward ? p <= boundary : p >= boundary) return k;
        p = backward ? (p & ~int64_t{1}) - static_cast<int64_t>(step) : (p & ~int64_t{1}) + static_cast<int64_t>(step);
    }
    return limit;
}

// The ramp frame by frame: frame k plays at the audible gain plus k ramp steps.
void MixRampModel(const Voice& start, float leftStep, float rightStep, float* out, int32_t count) {
    const double left = static_cast<float>(start.rampLeft / 65280.0);
    const double right = static_cast<float>(start.rampRight / 65280.0);
    const uint64_t step = uint64_t{start.stepInt} << 32 | start.stepFrac;
    uint64_t p = VoicePosition(start);
    for (int32_t k = 0; k < count; ++k) {
        const int64_t i = static_cast<int64_t>(p) >> 32;
        const double w = static_cast<double>(static_cast<uint32_t>(p) >> 1) / 2147483648.0;
        const int16_t* data = start.sample->data;
        const double s = data[i] + w * (data[i + 1] - data[i]);
        const double gl = left + k * static_cast<double>(leftStep);
        const double gr = right + k * static_cast<double>(rightStep);
        out[2 * k] = static_cast<float>(out[2 * k] + s * gl);
        out[2 * k + 1] = static_cast<float>(out[2 * k + 1] + s * gr);
        p = start.direction == 2 ? (p & ~uint64_t{1}) - step : (p & ~uint64_t{1}) + step;
    }
}

TEST(MixerRampModel, RampedVoicesMatchTheFrameByFrameArithmeticBitForBit) {
    std::mt19937_64 random(7151);
    auto below = [&](uint64_t n) { return static_cast<uint64_t>(random() % n); };
    int checked = 0;
    for (int round = 0; round < 3000; ++round) {
        ResetVoices(TestPlayer().mixer);
        std::vector<int16_t> frames(2 + below(below(2) ? 60 : 2500));
        for (auto& f : frames) f = static_cast<int16_t>(random());
        const auto length = static_cast<uint32_t>(frames.size());
        const uint8_t mode = below(2) ? 2 : 4;
        const auto loopStart = static_cast<uint32_t>(below(length / 2));
        OwnedSample owned(frames, mode, loopStart, length - loopStart);  // the loop runs to the last frame
        Sample& s = owned.sample;

        // Steps up to 6 frames, often close to 4 and to whole frames. (A voice at step 0
        // is left out: its boundary prediction cuts the ramp into pieces.)
        const std::array<uint64_t, 5> steps = {1 + below(Fixed(6, 0)), Fixed(4, 0) - below(64), Fixed(4, 0) + below(64),
                                                Fixed(1 + static_cast<uint32_t>(below(4)), 0), Fixed(0, 0x8000000)};
        const uint64_t step = steps[below(steps.size())];
        const int32_t direction = mode == 4 && below(2) ? 2 : 1;
        const uint64_t lowest = direction == 2 ? Fixed(loopStart + 1, 0) : 0;
        const uint64_t position = lowest + below(Fixed(length, 0) - lowest);
        Voice& v = StartVoice(static_cast<int>(below(MixedVoiceCount)), s, step, static_cast<int32_t>(below(256)),
                              static_cast<int32_t>(below(256)), position, direction);
        v.rampLeft = static_cast<int32_t>(below(256)) * 256;
        v.rampRight = static_cast<int32_t>(below(256)) * 256;
        const int32_t count = FramesBeforeBoundary(v, 1 + static_cast<int32_t>(below(127)));
        if (count == 0) continue;

        const Voice before = v;
        std::vector<float> mix(2 * size_t(count));
        for (auto& x : mix) x = static_cast<float>(static_cast<int32_t>(below(20001)) - 10000);
        std::vector<float> expected = mix;
        MixVoices(TestPlayer().mixer, mix.data(), count);
        if (before.leftVolume * 256 == before.rampLeft && before.rightVolume * 256 == before.rampRight) continue;
        ASSERT_EQ(v.rampFramesLeft, 128 - count) << "round " << round;
        MixRampModel(before, v.rampLeftStep, v.rampRightStep, expected.data(), count);
        ++checked;
        for (size_t i = 0; i < mix.size(); ++i) {
            ASSERT_EQ(std::memcmp(&mix[i], &expected[i], sizeof(float)), 0)
                << "round " << round << ", float " << i << ": " << mix[i] << " vs " << expected[i];
        }
    }
    EXPECT_GT(checked, 2000);
}

}  // namespace
