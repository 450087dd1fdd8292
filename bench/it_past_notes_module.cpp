// Writes a busy IT song for the past-note render timing (it_past_notes_speed.sh): 16
// channels each strike a note every row at speed 3 on instruments whose notes play on
// after the next one (new note action "continue") and fade slowly, so that the pool of
// past notes stays full: about 190 voices sound at once besides the channels' own.
//   it_past_notes_module OUT.it
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "itwriter.h"

namespace {

constexpr int Channels = 16;
constexpr int Patterns = 40;
constexpr int Instruments = 4;

std::vector<int16_t> Tone(int k, int frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames));
    for (int n = 0; n < frames; ++n) {
        const double t = n / 8363.0;
        const double v = std::sin(2 * M_PI * 261.6 * t) + 0.3 * std::sin(2 * M_PI * 261.6 * (k + 2) * t);
        out[static_cast<size_t>(n)] = static_cast<int16_t>(v * 6000);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: it_past_notes_module OUT.it\n");
        return 2;
    }
    itw::Module module;
    module.title = "past notes speed";
    module.speed = 3;
    module.tempo = 125;
    for (int k = 0; k < Instruments; ++k) {
        itw::Sample sample;
        sample.frames = Tone(k, 16000);
        sample.sixteenBit = true;
        sample.loopStart = 8000;
        sample.loopEnd = 16000;
        module.samples.push_back(sample);
        itw::Instrument instrument;
        instrument.newNoteAction = 1 + k % 3;  // continue, note off, note fade
        instrument.fadeout = 6;
        instrument.sample = static_cast<uint8_t>(k + 1);
        instrument.volume.flags = 0x05;  // on, with a sustain loop
        instrument.volume.nodes = {{64, 0}, {48, 20}, {40, 40}, {0, 400}};
        instrument.volume.sustainStart = 1;
        instrument.volume.sustainEnd = 2;
        module.instruments.push_back(instrument);
    }
    for (int p = 0; p < Patterns; ++p) {
        itw::Pattern pattern;
        for (int r = 0; r < 64; ++r) {
            for (int c = 0; c < Channels; ++c) {
                const int step = p * 64 + r + c * 5;
                pattern.At(r, c) = itw::Note(36 + (step * 7) % 48, 1 + (step + c) % Instruments, 24 + step % 40);
            }
        }
        module.patterns.push_back(pattern);
        module.orders.push_back(static_cast<uint8_t>(p));
    }
    module.orders.push_back(255);
    const std::vector<uint8_t> bytes = itw::WriteIT(module);
    FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 1;
    return std::fclose(f) == 0 ? 0 : 1;
}
