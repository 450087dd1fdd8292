// Writes the modules that bench/render_speed.sh times `tunecrate-cli render` on:
//   render_speed_module OUT.xm CHANNELS
// Every channel is busy: a note every few rows on looped 16-bit instruments with
// volume envelopes, with vibrato, volume slides and portamento mixed in, so that
// most voices sound at once and notes hand over to their twins as they retrigger.
// Four instruments of about 25000 frames make a module of about 200 KB.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "xmwriter.h"

namespace {

xmw::InstrumentData MakeInstrument(int index) {
    xmw::SampleData sample;
    sample.name = "tone";
    sample.sixteenBit = true;
    const int length = 24000 + 700 * index;
    const double pi = 3.14159265358979;
    for (int i = 0; i < length; ++i) {
        // A few harmonics that fade in and out along the sample, so the loop is not a plain cycle.
        const double t = double(i) / length;
        const double phase = 2 * pi * i * (index + 1) / 97.0;
        const double value = std::sin(phase) + 0.4 * std::sin(3 * phase + t * 5) + 0.2 * std::sin(7 * phase) * t;
        sample.frames.push_back(int16_t(std::lround(value * 9000)));
    }
    sample.loopType = index == 3 ? xmw::PingPongLoop : xmw::ForwardLoop;
    sample.loopStart = uint32_t(length / 3);
    sample.loopLength = uint32_t(length - length / 3);
    sample.volume = 48;
    sample.relativeNote = int8_t(index * 2 - 3);

    xmw::InstrumentData instrument;
    instrument.name = "bench";
    instrument.samples.push_back(sample);
    instrument.volumeEnvelope.points = {{0, 64}, {6, 50}, {20, 40}, {60, 20}, {120, 0}};
    instrument.volumeEnvelope.sustain = 2;
    instrument.volumeEnvelope.flags = 1 | 2;
    instrument.panningEnvelope.points = {{0, 20}, {30, 44}, {60, 32}};
    instrument.panningEnvelope.flags = 1;
    instrument.fadeout = 800;
    instrument.vibratoType = 0;
    instrument.vibratoSweep = 10;
    instrument.vibratoDepth = 4;
    instrument.vibratoRate = 20;
    return instrument;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: render_speed_module OUT.xm CHANNELS\n", stderr);
        return 2;
    }
    const int channels = std::atoi(argv[2]);
    if (channels < 1 || channels > 32) {
        std::fputs("render_speed_module: CHANNELS is 1 to 32\n", stderr);
        return 2;
    }

    xmw::ModuleData module;
    module.name = "render speed";
    module.channels = uint16_t(channels);
    module.speed = 5;
    module.bpm = 130;
    for (int i = 0; i < 4; ++i) module.instruments.push_back(MakeInstrument(i));

    for (int p = 0; p < 4; ++p) {
        xmw::PatternData pattern = xmw::EmptyPattern(64, module.channels);
        for (int row = 0; row < 64; ++row) {
            for (int c = 0; c < channels; ++c) {
                xmw::Cell& cell = xmw::At(pattern, module.channels, row, c);
                const int beat = (row + c) % 4;
                if (beat == 0) {
                    cell.note = uint8_t(36 + (row * 5 + c * 7 + p * 2) % 36);
                    cell.instrument = uint8_t(1 + (c + p) % 4);
                    cell.volume = uint8_t(0x10 + 30 + (c * 3) % 34);
                } else if (beat == 2 && row % 16 == 6) {
                    cell.note = 97;  // key off: the envelope leaves its sustain and the fade-out runs
                }
                switch ((row / 4 + c) % 5) {
                    case 1: cell.effect = 4; cell.param = 0x46; break;    // vibrato
                    case 2: cell.effect = 0x0A; cell.param = 0x02; break; // volume slide down
                    case 3: cell.effect = 1; cell.param = 0x03; break;    // portamento up
                    default: break;
                }
            }
        }
        module.patterns.push_back(pattern);
        module.orders.push_back(uint8_t(p));
    }

    const std::vector<uint8_t> bytes = xmw::WriteXM(module);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
