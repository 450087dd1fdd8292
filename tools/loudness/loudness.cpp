#include "loudness.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace loudness {
namespace {

constexpr double Pi = 3.14159265358979323846;

// The K-weighting stages as analogue prototypes (corner, gain, Q), mapped to a rate
// by the bilinear transform; at 48 kHz they give the published coefficient tables.
constexpr double ShelfCorner = 1681.974450955533;
constexpr double ShelfGainDb = 3.999843853973347;
constexpr double ShelfQ = 0.7071752369554196;
constexpr double HighPassCorner = 38.13547087602444;
constexpr double HighPassQ = 0.5003270373238773;

constexpr double BlockGateLufs = -70.0;    // absolute gate
constexpr double RelativeGateLu = -10.0;   // below the mean of the blocks that pass the absolute gate
constexpr double LoudnessOffset = -0.691;  // makes a 997 Hz sine read its level in dB

double Loudness(double meanSquare) { return meanSquare > 0.0 ? LoudnessOffset + 10.0 * std::log10(meanSquare) : -HUGE_VAL; }

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

BiquadCoefficients KWeightingShelf(double rate) {
    double k = std::tan(Pi * ShelfCorner / rate);
    double high = std::pow(10.0, ShelfGainDb / 20.0);
    // The shelf's mid-band gain: close to the square root of the high gain.
    double band = std::pow(high, 0.4996667741545416);
    double a0 = 1.0 + k / ShelfQ + k * k;
    return {(high + band * k / ShelfQ + k * k) / a0, 2.0 * (k * k - high) / a0, (high - band * k / ShelfQ + k * k) / a0,
            2.0 * (k * k - 1.0) / a0, (1.0 - k / ShelfQ + k * k) / a0};
}

BiquadCoefficients KWeightingHighPass(double rate) {
    double k = std::tan(Pi * HighPassCorner / rate);
    double a0 = 1.0 + k / HighPassQ + k * k;
    return {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / HighPassQ + k * k) / a0};
}

double LoudnessMeter::Stage::Run(double x) {
    double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

LoudnessMeter::LoudnessMeter(double rate) : rate_(rate) {
    for (auto& channel : weighting_) {
        channel[0].c = KWeightingShelf(rate);
        channel[1].c = KWeightingHighPass(rate);
    }
    stepFrames_ = static_cast<size_t>(std::max(std::lround(rate * 0.1), 1L));
}

void LoudnessMeter::AddFrame(double left, double right) {
    for (double v : {left, right}) {
        peak_ = std::max(peak_, std::fabs(v));
        clipped_ += v >= 32767.0 || v <= -32768.0;
    }
    double mid = (left + right) / 2.0, side = (left - right) / 2.0;
    mid_ += mid * mid;
    side_ += side * side;
    // Loudness on full scale 1.0.
    double l = weighting_[0][1].Run(weighting_[0][0].Run(left / 32768.0));
    double r = weighting_[1][1].Run(weighting_[1][0].Run(right / 32768.0));
    stepEnergy_ += l * l + r * r;
    ++frames_;
    if (++inStep_ == stepFrames_) {
        steps_.push_back(stepEnergy_);
        stepEnergy_ = 0.0;
        inStep_ = 0;
    }
}

void LoudnessMeter::Add(const float* frames, size_t count) {
    for (size_t i = 0; i < count; ++i) AddFrame(frames[2 * i], frames[2 * i + 1]);
}

void LoudnessMeter::Add(const int16_t* frames, size_t count) {
    for (size_t i = 0; i < count; ++i) AddFrame(frames[2 * i], frames[2 * i + 1]);
}

LoudnessFigures LoudnessMeter::Result() const {
    LoudnessFigures f;
    f.frames = frames_;
    f.seconds = static_cast<double>(frames_) / rate_;
    f.clipped = clipped_;
    if (peak_ > 0.0) f.peakDbfs = 20.0 * std::log10(peak_ / 32768.0);
    if (mid_ > 0.0 && side_ > 0.0) f.sideToMidDb = 10.0 * std::log10(side_ / mid_);
    else if (side_ > 0.0) f.sideToMidDb = HUGE_VAL;
    // 400 ms blocks, one every 100 ms: four steps each; a partial block at the end does not count.
    std::vector<double> blocks;
    const double blockFrames = 4.0 * static_cast<double>(stepFrames_);
    for (size_t i = 0; i + 4 <= steps_.size(); ++i)
        blocks.push_back((steps_[i] + steps_[i + 1] + steps_[i + 2] + steps_[i + 3]) / blockFrames);
    auto gatedMean = [&](double gate, double& mean) {
        double sum = 0.0;
        size_t count = 0;
        for (double z : blocks)
            if (Loudness(z) > gate) {
                sum += z;
                ++count;
            }
        mean = count ? sum / static_cast<double>(count) : 0.0;
        return count;
    };
    double mean = 0.0;
    if (gatedMean(BlockGateLufs, mean) == 0) return f;
    double relative = Loudness(mean) + RelativeGateLu;
    if (gatedMean(std::max(relative, BlockGateLufs), mean) == 0) return f;
    f.integratedLufs = Loudness(mean);
    return f;
}

bool MeasureWavFile(const std::string& path, LoudnessFigures& figures, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return error = path + ": cannot read the file", false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
        std::string(bytes.begin() + 8, bytes.begin() + 12) != "WAVE")
        return error = path + ": not a WAV file", false;
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::string id(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4);
        size_t size = Le32(&bytes[at + 4]);
        size_t body = at + 8;
        size = std::min(size, bytes.size() - body);
        if (id == "fmt " && size >= 16) {
            format = Le16(&bytes[body]);
            channels = Le16(&bytes[body + 2]);
            rate = Le32(&bytes[body + 4]);
            bits = Le16(&bytes[body + 14]);
        } else if (id == "data") {
            if (format != 1 || bits != 16 || (channels != 1 && channels != 2) || rate == 0)
                return error = path + ": only 16-bit PCM WAV files, mono or stereo, are measured", false;
            size_t count = size / (2u * channels);
            std::vector<int16_t> frames(count * 2);
            for (size_t i = 0; i < count; ++i)
                for (size_t c = 0; c < 2; ++c) {
                    size_t from = body + 2 * (i * channels + std::min<size_t>(c, channels - 1u));
                    frames[2 * i + c] = static_cast<int16_t>(Le16(&bytes[from]));
                }
            LoudnessMeter meter(rate);
            meter.Add(frames.data(), count);
            figures = meter.Result();
            return true;
        }
        at = body + size + (size & 1);
    }
    return error = path + ": the WAV file has no data", false;
}

std::string FormatFigures(const LoudnessFigures& f) {
    long tenths = std::lround(f.seconds * 10.0);
    char text[128];
    std::snprintf(text, sizeof text, "%6.1f LUFS, side/mid %6.1f dB, peak %5.1f dBFS, %lld clipped, %ld:%02ld.%ld",
                  f.integratedLufs, f.sideToMidDb, f.peakDbfs, static_cast<long long>(f.clipped), tenths / 600,
                  tenths / 10 % 60, tenths % 10);
    return text;
}

}  // namespace loudness
