#include "itwriter.h"

#include <algorithm>
#include <cstring>

namespace itw {

namespace {

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    Put16(out, at, v & 0xFFFF);
    Put16(out, at + 2, v >> 16);
}
void PutText(std::vector<uint8_t>& out, size_t at, const std::string& text, size_t bytes) {
    std::memcpy(out.data() + at, text.data(), std::min(text.size(), bytes));
}

// Every cell with its full mask: no memories, so each cell reads as written.
std::vector<uint8_t> Pack(const Pattern& pattern) {
    std::vector<uint8_t> data(8, 0);
    for (int row = 0; row < pattern.rows; ++row) {
        for (int c = 0; c < 64; ++c) {
            const Cell& cell = pattern.cells[static_cast<size_t>(row) * 64 + c];
            uint8_t mask = 0;
            if (cell.note != NoNote) mask |= 1;
            if (cell.instrument != 0) mask |= 2;
            if (cell.volume != NoVolume) mask |= 4;
            if (cell.effect != 0) mask |= 8;
            if (mask == 0) continue;
            data.push_back(static_cast<uint8_t>((c + 1) | 0x80));
            data.push_back(mask);
            if (mask & 1) data.push_back(static_cast<uint8_t>(cell.note));
            if (mask & 2) data.push_back(cell.instrument);
            if (mask & 4) data.push_back(static_cast<uint8_t>(cell.volume));
            if (mask & 8) {
                data.push_back(cell.effect);
                data.push_back(cell.param);
            }
        }
        data.push_back(0);
    }
    Put16(data, 0, static_cast<uint32_t>(data.size() - 8));
    Put16(data, 2, static_cast<uint32_t>(pattern.rows));
    return data;
}

void PutEnvelope(std::vector<uint8_t>& out, size_t at, const Envelope& envelope) {
    out[at] = envelope.flags;
    out[at + 1] = static_cast<uint8_t>(std::min<size_t>(envelope.nodes.size(), 25));
    out[at + 2] = envelope.loopStart;
    out[at + 3] = envelope.loopEnd;
    out[at + 4] = envelope.sustainStart;
    out[at + 5] = envelope.sustainEnd;
    for (size_t k = 0; k < envelope.nodes.size() && k < 25; ++k) {
        out[at + 6 + 3 * k] = static_cast<uint8_t>(envelope.nodes[k].first);
        Put16(out, at + 7 + 3 * k, envelope.nodes[k].second);
    }
}

std::vector<uint8_t> InstrumentBytes(const Instrument& instrument, bool old) {
    std::vector<uint8_t> out(554, 0);
    std::memcpy(out.data(), "IMPI", 4);
    PutText(out, 0x20, instrument.name, 25);
    for (int n = 0; n < 120; ++n) {
        const bool given = static_cast<size_t>(n) < instrument.keyboard.size();
        out[0x40 + 2 * n] = given ? instrument.keyboard[n].first : static_cast<uint8_t>(n);
        out[0x41 + 2 * n] = given ? instrument.keyboard[n].second : instrument.sample;
    }
    if (old) {
        out[0x11] = instrument.volume.flags & 7;
        out[0x12] = instrument.volume.loopStart;
        out[0x13] = instrument.volume.loopEnd;
        out[0x14] = instrument.volume.sustainStart;
        out[0x15] = instrument.volume.sustainEnd;
        Put16(out, 0x18, instrument.fadeout);
        out[0x1A] = instrument.newNoteAction;
        size_t k = 0;
        for (; k < instrument.volume.nodes.size() && k < 25; ++k) {
            out[0x1F8 + 2 * k] = static_cast<uint8_t>(instrument.volume.nodes[k].second);
            out[0x1F9 + 2 * k] = static_cast<uint8_t>(instrument.volume.nodes[k].first);
        }
        if (k < 25) out[0x1F8 + 2 * k] = 0xFF;
        return out;
    }
    out[0x11] = instrument.newNoteAction;
    out[0x12] = instrument.duplicateCheckType;
    out[0x13] = instrument.duplicateCheckAction;
    Put16(out, 0x14, instrument.fadeout);
    out[0x17] = 60;
    out[0x18] = instrument.globalVolume;
    out[0x19] = instrument.defaultPan;
    out[0x3A] = instrument.filterCutoff;
    out[0x3B] = instrument.filterResonance;
    PutEnvelope(out, 0x130, instrument.volume);
    PutEnvelope(out, 0x182, instrument.panning);
    PutEnvelope(out, 0x1D4, instrument.pitch);
    return out;
}

void PutFrames(std::vector<uint8_t>& out, const std::vector<int16_t>& frames, const Sample& sample) {
    for (int16_t f : frames) {
        const uint16_t v = static_cast<uint16_t>(f) ^ (sample.isSigned ? 0 : 0x8000);
        if (sample.sixteenBit) {
            out.push_back(static_cast<uint8_t>(v));
            out.push_back(static_cast<uint8_t>(v >> 8));
        } else {
            out.push_back(static_cast<uint8_t>(v >> 8));
        }
    }
}

}  // namespace

Cell Note(int note, int instrument, int volume) {
    Cell cell;
    cell.note = note;
    cell.instrument = static_cast<uint8_t>(instrument);
    cell.volume = volume;
    return cell;
}

Cell Effect(char letter, uint8_t param) {
    Cell cell;
    cell.effect = static_cast<uint8_t>(letter - 'A' + 1);
    cell.param = param;
    return cell;
}

std::vector<uint8_t> WriteIT(const Module& module) {
    std::vector<uint8_t> out(0xC0, 0);
    std::memcpy(out.data(), "IMPM", 4);
    PutText(out, 4, module.title, 25);
    Put16(out, 0x20, static_cast<uint32_t>(module.orders.size()));
    Put16(out, 0x22, static_cast<uint32_t>(module.instruments.size()));
    Put16(out, 0x24, static_cast<uint32_t>(module.samples.size()));
    Put16(out, 0x26, static_cast<uint32_t>(module.patterns.size()));
    Put16(out, 0x28, module.version);
    Put16(out, 0x2A, module.oldInstruments ? 0x100 : module.compatible);
    Put16(out, 0x2C, module.flags);
    Put16(out, 0x2E, (module.message.empty() ? 0 : 1) | (module.editHistoryEntries > 0 ? 2 : 0) |
                         (module.midiConfiguration ? 8 : 0));
    out[0x30] = module.globalVolume;
    out[0x31] = module.mixVolume;
    out[0x32] = module.speed;
    out[0x33] = module.tempo;
    out[0x34] = module.separation;
    for (size_t c = 0; c < 64; ++c) {
        out[0x40 + c] = c < module.channelPans.size() ? module.channelPans[c] : 32;
        out[0x80 + c] = c < module.channelVolumes.size() ? module.channelVolumes[c] : 64;
    }
    out.insert(out.end(), module.orders.begin(), module.orders.end());
    const size_t pointers = out.size();
    out.resize(out.size() + 4 * (module.instruments.size() + module.samples.size() + module.patterns.size()));
    size_t slot = pointers;
    const auto pointTo = [&](size_t at) {
        Put32(out, slot, static_cast<uint32_t>(at));
        slot += 4;
    };
    if (module.editHistoryEntries > 0) {
        out.push_back(static_cast<uint8_t>(module.editHistoryEntries));
        out.push_back(static_cast<uint8_t>(module.editHistoryEntries >> 8));
        out.resize(out.size() + 8 * size_t{module.editHistoryEntries}, 0);
    }
    if (module.midiConfiguration) {
        std::vector<uint8_t> configuration((9 + 16 + 128) * 32, 0);
        for (size_t k = 0; k < module.parameteredMacros.size() && k < 16; ++k)
            PutText(configuration, (9 + k) * 32, module.parameteredMacros[k], 31);
        for (size_t k = 0; k < module.fixedMacros.size() && k < 128; ++k)
            PutText(configuration, (25 + k) * 32, module.fixedMacros[k], 31);
        out.insert(out.end(), configuration.begin(), configuration.end());
    }
    if (!module.message.empty()) {
        Put16(out, 0x36, static_cast<uint32_t>(module.message.size() + 1));
        Put32(out, 0x38, static_cast<uint32_t>(out.size()));
        for (char ch : module.message) out.push_back(static_cast<uint8_t>(ch == '\n' ? '\r' : ch));
        out.push_back(0);
    }
    for (const Instrument& instrument : module.instruments) {
        pointTo(out.size());
        const std::vector<uint8_t> bytes = InstrumentBytes(instrument, module.oldInstruments);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    std::vector<size_t> headers;
    for (const Sample& sample : module.samples) {
        pointTo(out.size());
        headers.push_back(out.size());
        std::vector<uint8_t> h(80, 0);
        std::memcpy(h.data(), "IMPS", 4);
        PutText(h, 0x14, sample.name, 25);
        h[0x11] = sample.globalVolume;
        uint8_t flags = sample.frames.empty() ? 0 : 0x01;
        if (sample.sixteenBit) flags |= 0x02;
        if (!sample.right.empty()) flags |= 0x04;
        if (sample.compressed) flags |= 0x08;
        if (sample.loopEnd > sample.loopStart) flags |= 0x10;
        if (sample.sustainEnd > sample.sustainStart) flags |= 0x20;
        if (sample.pingPong) flags |= 0x40;
        if (sample.sustainPingPong) flags |= 0x80;
        h[0x12] = flags;
        h[0x13] = sample.volume;
        h[0x2E] = static_cast<uint8_t>((sample.isSigned ? 1 : 0) | (sample.compressed && sample.it215 ? 4 : 0));
        h[0x2F] = static_cast<uint8_t>(sample.pan | (sample.panUsed ? 0x80 : 0));
        Put32(h, 0x30, static_cast<uint32_t>(sample.frames.size()));
        Put32(h, 0x34, sample.loopStart);
        Put32(h, 0x38, sample.loopEnd);
        Put32(h, 0x3C, sample.c5speed);
        Put32(h, 0x40, sample.sustainStart);
        Put32(h, 0x44, sample.sustainEnd);
        out.insert(out.end(), h.begin(), h.end());
    }
    for (const Pattern& pattern : module.patterns) {
        pointTo(out.size());
        const std::vector<uint8_t> bytes = Pack(pattern);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    for (size_t k = 0; k < module.samples.size(); ++k) {
        const Sample& sample = module.samples[k];
        Put32(out, headers[k] + 0x48, static_cast<uint32_t>(out.size()));
        if (sample.compressed) {
            out.insert(out.end(), sample.compressedBytes.begin(), sample.compressedBytes.end());
            continue;
        }
        PutFrames(out, sample.frames, sample);
        PutFrames(out, sample.right, sample);
    }
    if (module.cutTo != 0 && module.cutTo < out.size()) out.resize(module.cutTo);
    return out;
}

}  // namespace itw
