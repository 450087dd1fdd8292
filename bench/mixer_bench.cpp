// Speed of MixVoices, in nanoseconds per voice-frame (one voice advancing one
// output frame), reported as the counter ns_per_voice_frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mixer.h"
#include "song.h"

namespace {

constexpr int32_t Frames = 884;  // one output block

// A looping 16-bit sample stored as the loader stores it (front guard frame, guard
// frame at the loop end, zeros after).
struct BenchSample {
    BenchSample(uint32_t length, uint8_t loopMode, uint32_t seed) {
        sample.length = length;
        sample.loopStart = length / 4;
        sample.loopLength = length - length / 4;
        sample.loopMode = loopMode;
        sample.bits = 16;
        sample.data = AllocSampleFrames(length);
        std::mt19937 random(seed);
        for (uint32_t i = 0; i < length; ++i) {
            sample.data[i] = static_cast<int16_t>(20000.0 * std::sin(i * 0.05) + static_cast<int>(random() % 2001) - 1000);
        }
        sample.data[-1] = sample.data[0];
        const uint32_t end = sample.loopStart + sample.loopLength;
        sample.data[end] = loopMode == 2 ? sample.data[sample.loopStart] : sample.data[end - 1];
    }
    ~BenchSample() { FreeSampleFrames(sample.data); }
    Sample sample{};
};

// The voices under test, with the constants of the mix rate.
Mixer& BenchMixer() {
    static const auto mixer = std::make_unique<Mixer>();
    return *mixer;
}

void ClearVoices() {
    ResetVoices(BenchMixer());
    ComputeMixerConstants(BenchMixer());
}

void Start(Voice& v, const Sample& s, double step, int32_t left, int32_t right) {
    const auto fixed = static_cast<uint64_t>(step * 4294967296.0);
    v.sample = &s;
    v.stepInt = static_cast<uint32_t>(fixed >> 32);
    v.stepFrac = static_cast<uint32_t>(fixed);
    v.posInt = s.loopStart;
    v.direction = 1;
    v.leftVolume = v.rampLeftTarget = left;
    v.rightVolume = v.rampRightTarget = right;
    v.rampLeft = left * 256;
    v.rampRight = right * 256;
}

// Time per voice-frame in ns: the rate of (voice-frames × 10^-9) per second, inverted.
void Report(benchmark::State& state, int64_t voiceFramesPerIteration) {
    state.counters["ns_per_voice_frame"] = benchmark::Counter(
        static_cast<double>(voiceFramesPerIteration) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The mix buffer is not cleared between passes: the sums only grow, and clearing
// would be timed with the mixer.
void ConstantGain(benchmark::State& state, uint8_t loopMode) {
    ClearVoices();
    BenchSample s(3000, loopMode, 1);
    Start(BenchMixer().voices[0], s.sample, 0.7371, 180, 90);
    std::vector<float> mix(2 * Frames);
    for (auto _ : state) {
        MixVoices(BenchMixer(), mix.data(), Frames);
        benchmark::DoNotOptimize(mix.data());
    }
    Report(state, Frames);
    ClearVoices();
}

void BM_ConstantGainForwardLoop(benchmark::State& state) { ConstantGain(state, 2); }
void BM_ConstantGainPingPongLoop(benchmark::State& state) { ConstantGain(state, 4); }

// A ramp of RampLength frames per pass, alternately up to full gain and down to silence.
void BM_RampInProgress(benchmark::State& state) {
    ClearVoices();
    BenchSample s(3000, 2, 2);
    Start(BenchMixer().voices[0], s.sample, 0.7371, 0, 0);
    std::vector<float> mix(2 * 128);
    int32_t target = 255;
    for (auto _ : state) {
        BenchMixer().voices[0].leftVolume = target;
        BenchMixer().voices[0].rightVolume = 255 - target;
        MixVoices(BenchMixer(), mix.data(), 128);
        target = 255 - target;
        benchmark::DoNotOptimize(mix.data());
    }
    Report(state, 128);
    ClearVoices();
}

// 32 voices with steps between 0.2 and 2.0 over looping 16-bit samples, forward
// and ping-pong, at assorted gains.
void ThirtyTwoVoices(benchmark::State& state, Interpolation interpolation) {
    ClearVoices();
    BenchMixer().interpolation = interpolation;
    std::vector<std::unique_ptr<BenchSample>> samples;
    for (uint32_t i = 0; i < 8; ++i) samples.push_back(std::make_unique<BenchSample>(2000 + 700 * i, i % 2 ? 4 : 2, i));
    for (int v = 0; v < 32; ++v) {
        Start(BenchMixer().voices[v], samples[v % 8]->sample, 0.2 + 1.8 * v / 31.0, 40 + 6 * v, 230 - 6 * v);
    }
    std::vector<float> mix(2 * Frames);
    for (auto _ : state) {
        MixVoices(BenchMixer(), mix.data(), Frames);
        benchmark::DoNotOptimize(mix.data());
    }
    Report(state, int64_t{Frames} * 32);
    ClearVoices();
    BenchMixer().interpolation = Interpolation::Linear;
}

void BM_ThirtyTwoVoices(benchmark::State& state) { ThirtyTwoVoices(state, Interpolation::Linear); }

// The same through each interpolation: 0 nearest, 1 linear, 2 cubic, 3 sinc.
void BM_ThirtyTwoVoicesInterpolated(benchmark::State& state) {
    static const char* const names[] = {"nearest", "linear", "cubic", "sinc"};
    state.SetLabel(names[state.range(0)]);
    ThirtyTwoVoices(state, static_cast<Interpolation>(state.range(0)));
}

// One voice at constant gains, plain (0) or through the resonant filter (1), by
// interpolation (second argument, as above): what a filtered voice costs beside a plain one.
void BM_FilteredVoice(benchmark::State& state) {
    static const char* const names[] = {"nearest", "linear", "cubic", "sinc"};
    const bool filtered = state.range(0) != 0;
    state.SetLabel(std::string(filtered ? "filtered " : "plain ") + names[state.range(1)]);
    ClearVoices();
    BenchMixer().interpolation = static_cast<Interpolation>(state.range(1));
    BenchSample s(3000, 2, 3);
    Voice& v = BenchMixer().voices[0];
    Start(v, s.sample, 0.7371, 180, 90);
    v.filterOn = filtered ? 1 : 0;
    SetResonantFilter(v.filter, 100, 60, MixRate);
    std::vector<float> mix(2 * Frames);
    for (auto _ : state) {
        MixVoices(BenchMixer(), mix.data(), Frames);
        benchmark::DoNotOptimize(mix.data());
    }
    Report(state, Frames);
    ClearVoices();
    BenchMixer().interpolation = Interpolation::Linear;
}

}  // namespace

BENCHMARK(BM_FilteredVoice)->ArgsProduct({{0, 1}, {0, 1, 2, 3}});
BENCHMARK(BM_ConstantGainForwardLoop);
BENCHMARK(BM_ConstantGainPingPongLoop);
BENCHMARK(BM_RampInProgress);
BENCHMARK(BM_ThirtyTwoVoices);
BENCHMARK(BM_ThirtyTwoVoicesInterpolated)->DenseRange(0, 3);
