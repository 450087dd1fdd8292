// Decoding speed of IT compressed samples, as bytes_per_second of decoded frames: a
// second of a tone with soft noise (widths move as they do in real samples) and of
// full-scale noise (every field at the widest width), packed by our packer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "it_sample_unpack.h"
#include "itpack.h"

namespace {

constexpr uint32_t Frames = 1 << 18;

template <typename Frame>
std::vector<Frame> Signal(bool noise) {
    constexpr double Full = sizeof(Frame) == 1 ? 100.0 : 25000.0;
    std::mt19937 random(1);
    std::vector<Frame> frames(Frames);
    for (uint32_t i = 0; i < Frames; ++i) {
        if (noise) {
            frames[i] = static_cast<Frame>(random());
            continue;
        }
        // Notes of 20000 frames that die away, over a faint hiss.
        const double tone = Full * std::sin(i * 0.031) * std::exp(-static_cast<double>(i % 20000) / 6000.0);
        frames[i] = static_cast<Frame>(std::lround(tone + Full / 100 * static_cast<double>(random() % 200) / 100.0));
    }
    return frames;
}

template <typename Frame>
void BM_UnpackItSample(benchmark::State& state) {
    const bool it215 = state.range(0) != 0, noise = state.range(1) != 0;
    const std::vector<Frame> frames = Signal<Frame>(noise);
    std::vector<uint8_t> bytes;
    if constexpr (sizeof(Frame) == 1) bytes = PackItSample8(frames.data(), Frames, it215);
    else bytes = PackItSample16(frames.data(), Frames, it215);
    std::vector<Frame> out(Frames);
    const auto unpack = [&] {
        if constexpr (sizeof(Frame) == 1) return UnpackItSample8(bytes.data(), bytes.size(), it215, out.data(), Frames);
        else return UnpackItSample16(bytes.data(), bytes.size(), it215, out.data(), Frames);
    };
    if (!unpack() || out != frames) state.SkipWithError("packed frames do not come back");
    for (auto _ : state) {
        benchmark::DoNotOptimize(unpack());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Frames * static_cast<int64_t>(sizeof(Frame)));
    state.counters["packed_ratio"] = static_cast<double>(bytes.size()) / (Frames * sizeof(Frame));
}

}  // namespace

// Arguments: 2.15 coding, full-scale noise.
BENCHMARK(BM_UnpackItSample<int8_t>)->ArgNames({"it215", "noise"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnpackItSample<int16_t>)->ArgNames({"it215", "noise"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
