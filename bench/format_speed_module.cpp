// Writes a busy MOD or S3M song for the side-by-side render timing (format_speed.sh):
// every channel plays a note on every other row of 40 patterns, with vibratos, slides and
// volume changes, on long looped samples, about five minutes at speed 6.
//   format_speed_module OUT.mod 4|8       a ProTracker (4) or 8CHN MOD
//   format_speed_module OUT.s3m CHANNELS  an S3M of 1..32 channels
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "modwriter.h"
#include "s3mwriter.h"

namespace {

constexpr int Patterns = 40;
constexpr int Samples = 8;

// A decaying tone of its own colour for each sample, looped over its last half.
std::vector<int16_t> Tone(int k, int frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames));
    for (int n = 0; n < frames; ++n) {
        const double t = n / 8363.0;
        const double v = std::sin(2 * M_PI * 261.6 * t) + 0.4 * std::sin(2 * M_PI * 261.6 * (k + 2) * t);
        out[static_cast<size_t>(n)] = static_cast<int16_t>(v * 9000);
    }
    return out;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return false;
    return std::fclose(f) == 0;
}

std::vector<uint8_t> Mod(int channels) {
    static const uint16_t Periods[] = {428, 381, 339, 320, 285, 254, 226, 214, 190, 170};
    modw::Module module;
    module.title = "format speed";
    module.signature = channels == 4 ? "M.K." : std::to_string(channels) + "CHN";
    module.channels = channels;
    for (int k = 0; k < Samples; ++k) {
        modw::Sample sample;
        for (int16_t v : Tone(k, 16000)) sample.frames.push_back(static_cast<int8_t>(v >> 8));
        sample.loopStart = 8000;
        sample.loopLength = 8000;
        module.samples.push_back(sample);
    }
    for (int p = 0; p < Patterns; ++p) {
        modw::Pattern pattern = modw::EmptyPattern(channels);
        for (int r = 0; r < 64; ++r) {
            for (int c = 0; c < channels; ++c) {
                modw::Cell& cell = modw::At(pattern, channels, r, c);
                const int step = p * 64 + r + c * 3;
                if ((r + c) % 2 == 0) {
                    cell.period = Periods[step % 10];
                    cell.sample = static_cast<uint8_t>(1 + (step % Samples));
                }
                static const uint8_t Effects[][2] = {{4, 0x46}, {0xA, 0x02}, {1, 0x01}, {0xC, 0x30}, {0, 0x37}};
                cell.effect = Effects[step % 5][0];
                cell.param = Effects[step % 5][1];
            }
        }
        module.patterns.push_back(pattern);
        module.orders.push_back(static_cast<uint8_t>(p));
    }
    return modw::WriteMOD(module);
}

std::vector<uint8_t> S3m(int channels) {
    s3mw::Module module;
    module.title = "format speed";
    for (int c = 0; c < channels; ++c) module.channelSettings.push_back(static_cast<uint8_t>(c % 2 == 0 ? c / 2 % 8 : 8 + c / 2 % 8));
    for (int k = 0; k < Samples; ++k) {
        s3mw::Instrument instrument;
        instrument.frames = Tone(k, 16000);
        instrument.sixteenBit = k % 2 == 1;
        instrument.loopStart = 8000;
        instrument.loopEnd = 16000;
        module.instruments.push_back(instrument);
    }
    static const char Letters[] = {'H', 'D', 'F', 'K', 'J'};
    static const uint8_t Params[] = {0x46, 0x02, 0x01, 0x01, 0x37};
    for (int p = 0; p < Patterns; ++p) {
        s3mw::Pattern pattern;
        for (int r = 0; r < 64; ++r) {
            for (int c = 0; c < channels; ++c) {
                const int step = p * 64 + r + c * 3;
                s3mw::Cell cell = (r + c) % 2 == 0 ? s3mw::Note(4 + step % 2, step % 12, 1 + step % Samples) : s3mw::Cell{};
                cell.effect = static_cast<uint8_t>(Letters[step % 5] - 'A' + 1);
                cell.param = Params[step % 5];
                pattern.At(r, c) = cell;
            }
        }
        module.patterns.push_back(pattern);
        module.orders.push_back(static_cast<uint8_t>(p));
    }
    module.orders.push_back(255);
    return s3mw::WriteS3M(module);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: format_speed_module OUT.mod|OUT.s3m CHANNELS\n", stderr);
        return 2;
    }
    const std::string path = argv[1];
    const int channels = std::atoi(argv[2]);
    if (channels < 1 || channels > 32) return 2;
    const bool s3m = path.size() > 4 && path.substr(path.size() - 4) == ".s3m";
    return Write(path, s3m ? S3m(channels) : Mod(channels)) ? 0 : 1;
}
