// The output stage's wide paths against their one-frame models: FloatToPcm16 against the
// conversion done one sample at a time (any float, in range or far out of it, halves,
// infinities and NaNs, at every count), so that no path or tail may round or clip
// differently; the stereo separation against ShapeOneFrame.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "mixer.h"
#include "mixer_kernels.h"
#include "render.h"

namespace {

// 1.5 × 2^52 added in double rounds to an integer held in the low 32 bits; that
// value clipped to 16 bits.
uint16_t Convert(float x) {
    const double shifted = static_cast<double>(x) + 6755399441055744.0;
    auto value = static_cast<int32_t>(static_cast<uint32_t>(std::bit_cast<uint64_t>(shifted)));
    if (value > 32767) value = 32767;
    if (value < -32768) value = -32768;
    return static_cast<uint16_t>(value);
}

TEST(FloatToPcm16Model, EveryCountAndEveryKindOfFloatConvertAsOneSampleAtATime) {
    std::mt19937 random(4711);
    auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    auto anyFloat = [&]() -> float {
        switch (below(4)) {
            case 0: return static_cast<float>(static_cast<int32_t>(below(90001)) - 45000) + 0.5f;  // halves
            case 1: return std::bit_cast<float>(static_cast<uint32_t>(random()));  // anything, NaN included
            default: return (static_cast<float>(below(1u << 24)) / (1u << 24) - 0.5f) * 80000.0f;
        }
    };
    for (int32_t count = 0; count <= 70; ++count) {
        for (int round = 0; round < 20; ++round) {
            std::vector<float> source(2 * size_t(count) + 2);
            for (auto& x : source) x = anyFloat();
            std::vector<uint32_t> words(size_t(count) + 1, 0xDEADBEEF);
            FloatToPcm16(words.data(), source.data(), count);
            for (int32_t k = 0; k < count; ++k) {
                const uint32_t expected = Convert(source[2 * k]) | uint32_t{Convert(source[2 * k + 1])} << 16;
                ASSERT_EQ(words[k], expected) << "count " << count << ", frame " << k << ": " << source[2 * k]
                                              << ", " << source[2 * k + 1];
            }
            ASSERT_EQ(words[count], 0xDEADBEEFu) << "count " << count;  // nothing written past the frames
        }
    }
}

TEST(StereoShapeModel, WidePathGivesTheFrameModelsBitsAtEverySeparationAndLevel) {
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> level(-70000.0f, 70000.0f);
    for (const double side : {0.0, 0.25, 0.5, 0.73, 1.0}) {
        for (const double scale : {1.0, 0.5011872336272722, 3.1622776601683795}) {
            std::vector<float> wide(2 * 301);  // an odd count leaves a frame past the widest path
            for (auto& x : wide) x = level(random);
            wide[0] = 0.5f, wide[1] = -0.5f;  // exact halves of the mid and side
            wide[2] = 1e-40f, wide[3] = -1e-40f;  // denormals
            std::vector<float> model = wide;
            const auto frames = static_cast<int32_t>(wide.size() / 2);
            int32_t k = ShapeFramesWide(wide.data(), frames, side, scale);
            for (; k < frames; ++k) ShapeOneFrame(wide.data(), k, side, scale);
            for (int32_t j = 0; j < frames; ++j) ShapeOneFrame(model.data(), j, side, scale);
            for (size_t i = 0; i < wide.size(); ++i) {
                ASSERT_EQ(std::bit_cast<uint32_t>(wide[i]), std::bit_cast<uint32_t>(model[i]))
                    << "side " << side << ", scale " << scale << ", sample " << i;
            }
        }
    }
}

}  // namespace
