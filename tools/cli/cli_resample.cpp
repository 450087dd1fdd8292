#include "cli_resample.h"

#include <array>
#include <cmath>

namespace {

constexpr int Up = 160;   // 48000 / 300
constexpr int Down = 147; // 44100 / 300
constexpr int HalfTaps = 16;
constexpr int Taps = 2 * HalfTaps;
constexpr double CutoffHz = 20000.0;
constexpr double KaiserBeta = 8.0;

double BesselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 30; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// Tap k of phase p weighs input frame base - HalfTaps + 1 + k for the output frame at
// input time base + p / Up. Each phase sums to 1, so a constant passes unchanged.
using Filter = std::array<std::array<float, Taps>, Up>;

const Filter& Coefficients() {
    static const Filter filter = [] {
        Filter f{};
        const double pi = std::acos(-1.0);
        const double band = 2.0 * CutoffHz / 44100.0;  // of the input's sampling rate
        for (int p = 0; p < Up; ++p) {
            double sum = 0;
            std::array<double, Taps> taps{};
            for (int k = 0; k < Taps; ++k) {
                const double d = double(k - HalfTaps + 1) - double(p) / Up;  // input frames from the output's time
                const double x = band * d;
                const double sinc = x == 0 ? 1.0 : std::sin(pi * x) / (pi * x);
                const double r = d / HalfTaps;
                const double window = r * r < 1 ? BesselI0(KaiserBeta * std::sqrt(1 - r * r)) / BesselI0(KaiserBeta) : 0;
                taps[k] = band * sinc * window;
                sum += taps[k];
            }
            for (int k = 0; k < Taps; ++k) f[p][k] = float(taps[k] / sum);
        }
        return f;
    }();
    return filter;
}

int16_t ToPcm(double value) {
    const double rounded = std::nearbyint(value);
    if (rounded > 32767) return 32767;
    if (rounded < -32768) return -32768;
    return int16_t(rounded);
}

}  // namespace

Resampler48k::Resampler48k() {
    // Silence before the first frame, so the first output frames have their history.
    input_.assign(2 * (HalfTaps - 1), 0.0f);
    inputStart_ = -(HalfTaps - 1);
}

void Resampler48k::Push(const uint32_t* frames, int32_t count, std::vector<int16_t>* out) {
    for (int32_t i = 0; i < count; ++i) {
        input_.push_back(float(int16_t(frames[i] & 0xFFFF)));
        input_.push_back(float(int16_t(frames[i] >> 16)));
    }
    inputFrames_ += count;
    Produce(inputFrames_, out);
}

void Resampler48k::Finish(std::vector<int16_t>* out) {
    // Silence after the last frame for the filters' far side.
    input_.insert(input_.end(), 2 * HalfTaps, 0.0f);
    Produce(inputFrames_ + HalfTaps, out);
}

void Resampler48k::Produce(int64_t available, std::vector<int16_t>* out) {
    const Filter& filter = Coefficients();
    const int64_t total = (inputFrames_ * Up + Down - 1) / Down;  // the output's length, rounded up
    while (produced_ < total) {
        const int64_t base = produced_ * Down / Up;
        const int phase = int(produced_ * Down % Up);
        const int64_t last = base + HalfTaps;  // the newest frame this output frame needs
        if (last >= available) break;
        const float* at = input_.data() + 2 * (base - HalfTaps + 1 - inputStart_);
        double left = 0;
        double right = 0;
        for (int k = 0; k < Taps; ++k) {
            left += double(filter[phase][k]) * at[2 * k];
            right += double(filter[phase][k]) * at[2 * k + 1];
        }
        out->push_back(ToPcm(left));
        out->push_back(ToPcm(right));
        ++produced_;
    }
    // Forget what no later output frame reaches.
    const int64_t keepFrom = produced_ * Down / Up - HalfTaps + 1;
    if (keepFrom - inputStart_ > 4096) {
        input_.erase(input_.begin(), input_.begin() + 2 * (keepFrom - inputStart_));
        inputStart_ = keepFrom;
    }
}
