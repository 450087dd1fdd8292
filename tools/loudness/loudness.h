// Loudness and width of a rendered tune: integrated loudness by the K-weighted,
// gated measure of broadcast loudness meters, the side-to-mid energy of the stereo
// image, the sample peak and the clipped samples. Frames are stereo, in the units
// of a 16-bit sample (full scale 32768), as the mixer and a 16-bit WAV hold them.
// The composer's tools report with it and the command-line renderer normalizes by it.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace loudness {

struct BiquadCoefficients {
    double b0, b1, b2, a1, a2;  // a0 normalised to 1
};

// The two stages of the K-weighting for a sample rate: a high shelf of about +4 dB
// above 1.5 kHz (the head's effect), then a high-pass near 38 Hz.
BiquadCoefficients KWeightingShelf(double rate);
BiquadCoefficients KWeightingHighPass(double rate);

struct LoudnessFigures {
    int64_t frames = 0;
    double seconds = 0.0;
    double integratedLufs = -HUGE_VAL;  // -inf when every block is gated out
    double sideToMidDb = -HUGE_VAL;     // 10 log10(sum side^2 / sum mid^2); -inf for a mono signal
    double peakDbfs = -HUGE_VAL;        // the largest |sample| against 32768
    int64_t clipped = 0;                // samples at or beyond 16-bit full scale (>= 32767 or <= -32768)
};

class LoudnessMeter {
public:
    explicit LoudnessMeter(double rate);
    // Interleaved left, right.
    void Add(const float* frames, size_t count);
    void Add(const int16_t* frames, size_t count);
    LoudnessFigures Result() const;
    // The K-weighted energy (left^2 + right^2, full scale 1.0) of each whole 100 ms
    // step so far, and the frames of a step: the gating blocks are four steps long.
    const std::vector<double>& StepEnergies() const { return steps_; }
    size_t StepFrames() const { return stepFrames_; }

private:
    struct Stage {
        BiquadCoefficients c;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double Run(double x);
    };
    void AddFrame(double left, double right);

    double rate_;
    Stage weighting_[2][2];  // [channel][shelf, high-pass]
    size_t stepFrames_;      // 100 ms: the gating blocks are four steps long and overlap by three
    size_t inStep_ = 0;
    double stepEnergy_ = 0.0;
    std::vector<double> steps_;  // sum over the step of the weighted left^2 + right^2
    int64_t frames_ = 0;
    double mid_ = 0.0, side_ = 0.0, peak_ = 0.0;
    int64_t clipped_ = 0;
};

// Reads a 16-bit PCM WAV file, mono or stereo (mono counts as both sides).
bool MeasureWavFile(const std::string& path, LoudnessFigures& figures, std::string& error);

// One line: "-16.1 LUFS, side/mid -14.3 dB, peak -2.0 dBFS, 0 clipped, 1:57.2".
std::string FormatFigures(const LoudnessFigures& figures);

}  // namespace loudness
