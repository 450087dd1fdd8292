// The loudness report: K-weighting, gating, side/mid energy, peak and clipped
// samples, on signals whose figures are known from the loudness meters' test set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "loudness.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// One run of constant level in the test signal; a level of minus infinity silences that channel,
// because pow(10, -inf / 20) is 0.
struct Stretch {
    double seconds;
    double leftDbfs;   // peak level of the sine; -inf: silence
    double rightDbfs;
};

// Stereo sine frames (16-bit units) made of stretches of constant level.
std::vector<float> Sines(double rate, double hz, std::initializer_list<Stretch> stretches) {
    std::vector<float> frames;
    int64_t n = 0;
    for (const Stretch& s : stretches) {
        // Each run is rounded to whole frames, so 0.39 s at 44100 Hz gives 17199 frames.
        int64_t count = std::llround(s.seconds * rate);
        // A dBFS level becomes a peak amplitude in 16-bit units: -20 dBFS gives 32768 × 0.1 =
        // 3276.8.
        double left = 32768.0 * std::pow(10.0, s.leftDbfs / 20.0), right = 32768.0 * std::pow(10.0, s.rightDbfs / 20.0);
        // n keeps counting across all runs, so the sine's phase carries on without a jump where
        // the level changes.
        for (int64_t i = 0; i < count; ++i, ++n) {
            double v = std::sin(2.0 * Pi * hz * static_cast<double>(n) / rate);
            frames.push_back(static_cast<float>(left * v));
            frames.push_back(static_cast<float>(right * v));
        }
    }
    return frames;
}

// Feeds the interleaved stereo samples to a fresh meter in a single call; the frame count is half
// the sample count.
loudness::LoudnessFigures Measure(double rate, const std::vector<float>& frames) {
    loudness::LoudnessMeter meter(rate);
    meter.Add(frames.data(), frames.size() / 2);
    return meter.Result();
}

// Checks the two K-weighting biquads at 48 kHz against fixed reference values; the high-pass
// numerator must come out exactly 1, -2, 1.
TEST(LoudnessWeighting, ReproducesThePublishedCoefficientsAt48kHz) {
    loudness::BiquadCoefficients shelf = loudness::KWeightingShelf(48000.0);
    loudness::BiquadCoefficients high = loudness::KWeightingHighPass(48000.0);
    EXPECT_NEAR(shelf.b0, 1.53512485958697, 1e-8);
    EXPECT_NEAR(shelf.b1, -2.69169618940638, 1e-8);
    EXPECT_NEAR(shelf.b2, 1.19839281085285, 1e-8);
    EXPECT_NEAR(shelf.a1, -1.69065929318241, 1e-8);
    EXPECT_NEAR(shelf.a2, 0.73248077421585, 1e-8);
    EXPECT_EQ(high.b0, 1.0);
    EXPECT_EQ(high.b1, -2.0);
    EXPECT_EQ(high.b2, 1.0);
    EXPECT_NEAR(high.a1, -1.99004745483398, 1e-8);
    EXPECT_NEAR(high.a2, 0.99007225036621, 1e-8);
}

// One integrated-loudness check: a named signal and the reading in LUFS it is expected to give.
struct LevelCase {
    const char* name;
    double hz;
    std::initializer_list<Stretch> signal;
    double lufs;
};

TEST(LoudnessIntegrated, ReadsTheKnownLevelsOfSinesAndGatesQuietPassages) {
    const double Silent = -HUGE_VAL;
    const LevelCase cases[] = {
        // A full-scale 997 Hz sine on one channel reads -3.01; each channel adds its power.
        {"997 Hz at -20 dBFS, one channel", 997, {{20, -20, Silent}}, -23.01},
        {"997 Hz at -20 dBFS, both channels", 997, {{20, -20, -20}}, -20.0},
        {"1 kHz at -23 dBFS, both channels", 1000, {{20, -23, -23}}, -23.0},
        {"1 kHz at -33 dBFS, both channels", 1000, {{20, -33, -33}}, -33.0},
        // Passages 13 dB down fall under the relative gate, those below -70 under the absolute one.
        {"quiet passages around a loud one", 1000, {{10, -36, -36}, {60, -23, -23}, {10, -36, -36}}, -23.0},
        {"near-silence too", 1000, {{10, -72, -72}, {10, -36, -36}, {60, -23, -23}, {10, -36, -36}, {10, -72, -72}},
         -23.0},
    };
    // Every case runs at 44.1 kHz as well as 48 kHz, so the weighting is also checked away from
    // the rate of the reference coefficients.
    for (double rate : {44100.0, 48000.0})
        for (const LevelCase& c : cases)
            EXPECT_NEAR(Measure(rate, Sines(rate, c.hz, c.signal)).integratedLufs, c.lufs, 0.1) << c.name << " @ " << rate;
}

TEST(LoudnessIntegrated, SilenceAndTooShortSignalsHaveNoLoudness) {
    EXPECT_EQ(Measure(44100, Sines(44100, 1000, {{5, -HUGE_VAL, -HUGE_VAL}})).integratedLufs, -HUGE_VAL);
    // A -80 dBFS tone stays under the absolute gate for its whole length, so it reads the same as
    // silence.
    EXPECT_EQ(Measure(44100, Sines(44100, 1000, {{5, -80, -80}})).integratedLufs, -HUGE_VAL);
    EXPECT_EQ(Measure(44100, Sines(44100, 1000, {{0.39, -20, -20}})).integratedLufs, -HUGE_VAL);  // no whole block
}

TEST(LoudnessWidth, SideToMidFollowsTheDifferenceOfTheSides) {
    struct WidthCase {
        double left, right;  // dBFS
        double db;
    };
    // For R = L / 2, mid is (L + R) / 2 = 0.75 L and side is (L − R) / 2 = 0.25 L, which gives a
    // ratio of 1/3, about -9.54 dB.
    const WidthCase cases[] = {
        {-20, -HUGE_VAL, 0.0},                                     // one side only: side = mid
        {-20, -20 + 20 * std::log10(0.5), 20 * std::log10(1.0 / 3.0)},  // R = L / 2: side / mid = 1/3
        {-20, -20, -HUGE_VAL},                                     // mono
    };
    for (const WidthCase& c : cases) {
        double db = Measure(44100, Sines(44100, 440, {{1, c.left, c.right}})).sideToMidDb;
        // Infinite expectations are compared exactly, because EXPECT_NEAR would subtract two
        // infinities and get NaN.
        if (std::isinf(c.db)) EXPECT_EQ(db, c.db) << c.right;
        else EXPECT_NEAR(db, c.db, 0.01) << c.right;
    }
}

TEST(LoudnessPeak, CountsSamplesAtOrBeyondFullScale) {
    // An expected count of 4 means only 32767 and above or -32768 and below clip: 32767, -32768,
    // 40000 and -50000 count, while 32766.4 and -32767 do not.
    const std::vector<float> floats = {0, 0, 32766.4f, -32767.0f, 32767.0f, -32768.0f, 40000.0f, -50000.0f};
    loudness::LoudnessFigures f = Measure(44100, floats);
    EXPECT_EQ(f.clipped, 4);
    // The peak is taken against 32768, so -50000 reads about +3.67 dBFS.
    EXPECT_NEAR(f.peakDbfs, 20 * std::log10(50000.0 / 32768.0), 1e-9);
    const std::vector<int16_t> ints = {16384, 0, 32767, -32768, -32767, 100};
    loudness::LoudnessMeter meter(44100);
    // The 16-bit overload is also given a frame count, so 3 frames take all six samples; -32768
    // then makes the peak exactly 0 dBFS.
    meter.Add(ints.data(), 3);
    EXPECT_EQ(meter.Result().clipped, 2);
    EXPECT_NEAR(meter.Result().peakDbfs, 0.0, 1e-12);
    EXPECT_EQ(meter.Result().frames, 3);
}

// Writes a PCM WAV with a two-byte LIST chunk between fmt and data; the bits field can be set to
// something other than 16 while the data stays 16-bit.
void WriteWav(const std::string& path, const std::vector<int16_t>& samples, int channels, int bits = 16) {
    std::ofstream out(path, std::ios::binary);
    auto put = [&](uint32_t v, int bytes) {
        // Writes little-endian, lowest byte first.
        for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(v >> (8 * i)));
    };
    uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    // 36 covers "WAVE", the fmt chunk (8 + 16) and the data header (8); 10 is the LIST chunk (8 +
    // 2).
    put(36 + 10 + data, 4);
    out.write("WAVEfmt ", 8);
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(44100, 4);
    // Byte rate and block align assume two bytes a sample, whatever bits says.
    put(44100 * 2 * channels, 4);
    put(2 * channels, 2);
    put(bits, 2);
    out.write("LIST", 4);  // a chunk the reader must step over
    put(2, 4);
    out.write("ab", 2);
    out.write("data", 4);
    put(data, 4);
    for (int16_t s : samples) put(static_cast<uint16_t>(s), 2);
}

TEST(LoudnessWavFile, MeasuresStereoAndMonoFilesAsTheirFrames) {
    std::vector<float> frames = Sines(44100, 997, {{3, -20, -26}});
    std::vector<int16_t> stereo, mono;
    for (size_t i = 0; i < frames.size(); ++i) stereo.push_back(static_cast<int16_t>(std::lround(frames[i])));
    // The mono file takes the left channel only, the -20 dBFS one.
    for (size_t i = 0; i < frames.size(); i += 2) mono.push_back(stereo[i]);
    std::string dir = ::testing::TempDir();
    WriteWav(dir + "/stereo.wav", stereo, 2);
    WriteWav(dir + "/mono.wav", mono, 1);
    WriteWav(dir + "/eight.wav", mono, 1, 8);

    loudness::LoudnessFigures file, direct;
    std::string error;
    ASSERT_TRUE(loudness::MeasureWavFile(dir + "/stereo.wav", file, error)) << error;
    loudness::LoudnessMeter meter(44100);
    meter.Add(stereo.data(), stereo.size() / 2);
    direct = meter.Result();
    // Exact equality: reading the file is expected to give the meter the same frames as the direct
    // call.
    EXPECT_EQ(file.integratedLufs, direct.integratedLufs);
    EXPECT_EQ(file.sideToMidDb, direct.sideToMidDb);
    EXPECT_EQ(file.frames, 3 * 44100);

    ASSERT_TRUE(loudness::MeasureWavFile(dir + "/mono.wav", file, error)) << error;
    EXPECT_NEAR(file.integratedLufs, -20.0, 0.1);  // both sides carry it
    EXPECT_EQ(file.sideToMidDb, -HUGE_VAL);

    // This file declares 8 bits, and the error is expected to mention 16-bit.
    EXPECT_FALSE(loudness::MeasureWavFile(dir + "/eight.wav", file, error));
    EXPECT_NE(error.find("16-bit"), std::string::npos) << error;
    EXPECT_FALSE(loudness::MeasureWavFile(dir + "/missing.wav", file, error));
    for (const char* name : {"stereo.wav", "mono.wav", "eight.wav"}) std::filesystem::remove(dir + "/" + name);
}

}  // namespace
