#include "s3mwriter.h"

#include <algorithm>
#include <cstring>

namespace s3mw {

namespace {

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    Put16(out, at, v & 0xFFFF);
    Put16(out, at + 2, v >> 16);
}
// Pads to the next 16-byte paragraph and gives its number.
uint16_t Paragraph(std::vector<uint8_t>& out) {
    out.resize((out.size() + 15) / 16 * 16);
    return static_cast<uint16_t>(out.size() / 16);
}
void PutText(std::vector<uint8_t>& out, size_t at, const std::string& text, size_t bytes) {
    std::memcpy(out.data() + at, text.data(), std::min(text.size(), bytes));
}

std::vector<uint8_t> Pack(const Pattern& pattern) {
    std::vector<uint8_t> data{0, 0};
    for (int row = 0; row < 64; ++row) {
        for (int c = 0; c < 32; ++c) {
            const Cell& cell = pattern.cells[static_cast<size_t>(row) * 32 + c];
            uint8_t what = static_cast<uint8_t>(c);
            if (cell.note != 255 || cell.instrument != 0) what |= 0x20;
            if (cell.volume != 255) what |= 0x40;
            if (cell.effect != 0) what |= 0x80;
            if (what == c) continue;
            data.push_back(what);
            if (what & 0x20) {
                data.push_back(cell.note);
                data.push_back(cell.instrument);
            }
            if (what & 0x40) data.push_back(cell.volume);
            if (what & 0x80) {
                data.push_back(cell.effect);
                data.push_back(cell.param);
            }
        }
        data.push_back(0);
    }
    Put16(data, 0, static_cast<uint32_t>(data.size()));
    return data;
}

void PutFrames(std::vector<uint8_t>& out, const std::vector<int16_t>& frames, const Module& module, bool wide) {
    for (int16_t f : frames) {
        const uint16_t v = static_cast<uint16_t>(f) ^ (module.unsignedSamples ? 0x8000 : 0);
        if (wide) {
            out.push_back(static_cast<uint8_t>(v));
            out.push_back(static_cast<uint8_t>(v >> 8));
        } else {
            out.push_back(static_cast<uint8_t>(v >> 8));
        }
    }
}

}  // namespace

Cell Note(int octave, int semitone, int instrument, int volume) {
    return Cell{static_cast<uint8_t>(octave << 4 | semitone), static_cast<uint8_t>(instrument),
                static_cast<uint8_t>(volume), 0, 0};
}

Cell Effect(char letter, uint8_t param) { return Cell{255, 0, 255, static_cast<uint8_t>(letter - 'A' + 1), param}; }

std::vector<uint8_t> WriteS3M(const Module& module) {
    std::vector<uint8_t> out(96, 0);
    PutText(out, 0, module.title, 27);
    out[28] = 0x1A;
    out[29] = 16;
    const size_t orders = module.orders.size() + (module.orders.size() % 2);  // ST3 keeps the count even
    Put16(out, 32, static_cast<uint32_t>(orders));
    Put16(out, 34, static_cast<uint32_t>(module.instruments.size()));
    Put16(out, 36, static_cast<uint32_t>(module.patterns.size()));
    Put16(out, 38, module.flags);
    Put16(out, 40, module.version);
    Put16(out, 42, module.unsignedSamples ? 2 : 1);
    std::memcpy(out.data() + 44, "SCRM", 4);
    out[48] = module.globalVolume;
    out[49] = module.speed;
    out[50] = module.tempo;
    out[51] = module.masterVolume;
    out[53] = module.pans.empty() ? 0 : 252;
    for (int c = 0; c < 32; ++c) out[64 + c] = c < static_cast<int>(module.channelSettings.size()) ? module.channelSettings[c] : 255;
    for (uint8_t order : module.orders) out.push_back(order);
    if (orders != module.orders.size()) out.push_back(255);
    const size_t instrumentPointers = out.size();
    out.resize(out.size() + 2 * module.instruments.size());
    const size_t patternPointers = out.size();
    out.resize(out.size() + 2 * module.patterns.size());
    if (!module.pans.empty()) {
        for (int c = 0; c < 32; ++c) out.push_back(c < static_cast<int>(module.pans.size()) ? module.pans[c] : 0);
    }
    std::vector<size_t> headers;
    for (size_t i = 0; i < module.instruments.size(); ++i) {
        const Instrument& instrument = module.instruments[i];
        const uint16_t at = Paragraph(out);
        Put16(out, instrumentPointers + 2 * i, at);
        headers.push_back(out.size());
        out.resize(out.size() + 80);
        uint8_t* h = out.data() + headers.back();
        h[0] = instrument.type;
        PutText(out, headers.back() + 48, instrument.name, 27);
        std::memcpy(h + 76, instrument.type == 1 ? "SCRS" : "SCRI", 4);
        Put32(out, headers.back() + 16, static_cast<uint32_t>(instrument.frames.size()));
        Put32(out, headers.back() + 20, instrument.loopStart);
        Put32(out, headers.back() + 24, instrument.loopEnd);
        h[28] = instrument.volume;
        h[31] = static_cast<uint8_t>((instrument.loopEnd > instrument.loopStart ? 1 : 0) | (instrument.right.empty() ? 0 : 2) |
                                     (instrument.sixteenBit ? 4 : 0));
        Put32(out, headers.back() + 32, instrument.c2spd);
    }
    for (size_t p = 0; p < module.patterns.size(); ++p) {
        Put16(out, patternPointers + 2 * p, Paragraph(out));
        const std::vector<uint8_t> packed = Pack(module.patterns[p]);
        out.insert(out.end(), packed.begin(), packed.end());
    }
    for (size_t i = 0; i < module.instruments.size(); ++i) {
        const Instrument& instrument = module.instruments[i];
        if (instrument.type != 1) continue;
        const uint32_t at = Paragraph(out);
        out[headers[i] + 13] = static_cast<uint8_t>(at >> 16);
        Put16(out, headers[i] + 14, at & 0xFFFF);
        PutFrames(out, instrument.frames, module, instrument.sixteenBit);
        PutFrames(out, instrument.right, module, instrument.sixteenBit);
    }
    return out;
}

}  // namespace s3mw
