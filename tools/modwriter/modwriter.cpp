#include "modwriter.h"

#include <algorithm>

namespace modw {

namespace {

constexpr int Rows = 64;

void PutText(std::vector<uint8_t>& out, const std::string& text, size_t bytes) {
    for (size_t k = 0; k < bytes; ++k) out.push_back(k < text.size() ? static_cast<uint8_t>(text[k]) : 0);
}

void PutBig16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

}  // namespace

Pattern EmptyPattern(int channels) { return Pattern{std::vector<Cell>(static_cast<size_t>(Rows * channels))}; }

Cell& At(Pattern& pattern, int channels, int row, int channel) {
    return pattern.cells[static_cast<size_t>(row * channels + channel)];
}

std::vector<uint8_t> WriteMOD(const Module& module) {
    const bool old = module.signature.empty();
    const size_t sampleCount = old ? 15 : 31;
    std::vector<uint8_t> out;
    PutText(out, module.title, 20);
    for (size_t i = 0; i < sampleCount; ++i) {
        const Sample empty{};
        const Sample& s = i < module.samples.size() ? module.samples[i] : empty;
        PutText(out, s.name, 22);
        PutBig16(out, static_cast<uint32_t>(s.frames.size() / 2));
        out.push_back(s.finetune);
        out.push_back(s.volume);
        PutBig16(out, s.loopStart / 2);
        PutBig16(out, std::max<uint32_t>(s.loopLength / 2, 1));
    }
    out.push_back(static_cast<uint8_t>(module.orders.size()));
    out.push_back(module.restart);
    for (size_t k = 0; k < 128; ++k) out.push_back(k < module.orders.size() ? module.orders[k] : 0);
    if (!old) PutText(out, module.signature, 4);
    for (const Pattern& pattern : module.patterns) {
        for (int k = 0; k < Rows * module.channels; ++k) {
            const Cell c = static_cast<size_t>(k) < pattern.cells.size() ? pattern.cells[static_cast<size_t>(k)] : Cell{};
            out.push_back(static_cast<uint8_t>((c.sample & 0xF0) | ((c.period >> 8) & 0x0F)));
            out.push_back(static_cast<uint8_t>(c.period));
            out.push_back(static_cast<uint8_t>((c.sample & 0x0F) << 4 | (c.effect & 0x0F)));
            out.push_back(c.param);
        }
    }
    for (size_t i = 0; i < std::min(sampleCount, module.samples.size()); ++i) {
        for (int8_t frame : module.samples[i].frames) out.push_back(static_cast<uint8_t>(frame));
    }
    return out;
}

}  // namespace modw
