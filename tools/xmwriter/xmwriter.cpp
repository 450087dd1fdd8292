#include "xmwriter.h"

#include <algorithm>
#include <cstdlib>

namespace xmw {
namespace {

void Put8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    Put8(out, v);
    Put8(out, v >> 8);
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v);
    Put16(out, v >> 16);
}
void PutText(std::vector<uint8_t>& out, const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) Put8(out, i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}
void Patch16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void PutCell(std::vector<uint8_t>& out, const Cell& c, Packing packing) {
    bool full = c.note && c.instrument && c.volume && c.effect && c.param && c.note < 0x80;
    if (packing == Packing::Plain || (packing == Packing::Best && full)) {
        Put8(out, c.note);
        Put8(out, c.instrument);
        Put8(out, c.volume);
        Put8(out, c.effect);
        Put8(out, c.param);
        return;
    }
    uint8_t mask = 0x80;
    if (c.note) mask |= 0x01;
    if (c.instrument) mask |= 0x02;
    if (c.volume) mask |= 0x04;
    if (c.effect) mask |= 0x08;
    if (c.param) mask |= 0x10;
    Put8(out, mask);
    if (c.note) Put8(out, c.note);
    if (c.instrument) Put8(out, c.instrument);
    if (c.volume) Put8(out, c.volume);
    if (c.effect) Put8(out, c.effect);
    if (c.param) Put8(out, c.param);
}

bool OldLayout(const ModuleData& m) { return m.version == 0x0102 || m.version == 0x0103; }

// Version 1.02 stores the row count in one byte, as rows - 1.
bool ShortPatternHeaders(const ModuleData& m) { return m.version == 0x0102; }

void PutPattern(std::vector<uint8_t>& out, const PatternData& p, uint16_t channels, bool shortHeader) {
    std::vector<Cell> cells = p.cells;
    cells.resize(static_cast<size_t>(p.rows) * channels);
    bool empty = std::all_of(cells.begin(), cells.end(), [](const Cell& c) {
        return !c.note && !c.instrument && !c.volume && !c.effect && !c.param;
    });
    const uint32_t usual = shortHeader ? 8 : 9;
    const uint32_t length = p.headerLength.value_or(usual);
    const size_t headerStart = out.size();
    Put32(out, length);
    Put8(out, 0);
    if (shortHeader) {
        Put8(out, p.rows - 1u);
    } else {
        Put16(out, p.rows);
    }
    size_t sizeAt = out.size();
    Put16(out, 0);
    if (length > usual) out.resize(headerStart + length, 0);
    if (empty && p.emptyAsZeroSize) return;
    size_t start = out.size();
    for (const Cell& c : cells) PutCell(out, c, p.packing);
    Patch16(out, sizeAt, static_cast<uint32_t>(out.size() - start));
}

void PutEnvelopePoints(std::vector<uint8_t>& out, const EnvelopeData& e) {
    for (size_t i = 0; i < 12; ++i) {
        Put16(out, i < e.points.size() ? e.points[i][0] : 0);
        Put16(out, i < e.points.size() ? e.points[i][1] : 0);
    }
}

uint8_t PointCount(const EnvelopeData& e) {
    return static_cast<uint8_t>(e.pointCountOverride >= 0 ? e.pointCountOverride
                                                          : std::min<size_t>(e.points.size(), 255));
}

// The step table holds the first 16 different differences between frames, in the order
// they come; a difference not in it takes the step that lands nearest.
void PutAdpcmData(std::vector<uint8_t>& out, const SampleData& s) {
    std::vector<int8_t> steps;
    int8_t previous = 0;
    for (int16_t frame : s.frames) {
        const auto step = static_cast<int8_t>(frame - previous);
        if (steps.size() < 16 && std::find(steps.begin(), steps.end(), step) == steps.end()) steps.push_back(step);
        previous = static_cast<int8_t>(frame);
    }
    steps.resize(16, 0);
    for (int8_t step : steps) Put8(out, static_cast<uint8_t>(step));
    int8_t value = 0;
    uint8_t pending = 0;
    for (size_t k = 0; k < s.frames.size(); ++k) {
        uint8_t best = 0;
        int bestMiss = 1 << 16;
        for (uint8_t index = 0; index < 16; ++index) {
            const int miss = std::abs(s.frames[k] - static_cast<int8_t>(value + steps[index]));
            if (miss < bestMiss) {
                best = index;
                bestMiss = miss;
            }
        }
        value = static_cast<int8_t>(value + steps[best]);
        if (k % 2 == 0) {
            pending = best;  // the low nibble comes first
        } else {
            Put8(out, pending | best << 4);
        }
    }
    if (s.frames.size() % 2 == 1) Put8(out, pending);
}

void PutSampleData(std::vector<uint8_t>& out, const SampleData& s) {
    if (s.adpcm && !s.sixteenBit) {
        PutAdpcmData(out, s);
        return;
    }
    int32_t previous = 0;
    for (int16_t frame : s.frames) {
        if (s.sixteenBit) {
            Put16(out, static_cast<uint16_t>(frame - previous));
        } else {
            Put8(out, static_cast<uint8_t>(frame - previous));
        }
        previous = frame;
    }
}

// The instrument header and its sample headers; the sample data is written apart.
void PutInstrumentHeaders(std::vector<uint8_t>& out, const InstrumentData& ins, bool old, Layout& l) {
    size_t start = out.size();
    l.instrumentOffsets.push_back(start);
    l.sampleHeaderOffsets.emplace_back();
    const uint32_t headerSize = ins.headerSize.value_or(!old ? 263 : ins.samples.empty() ? 33 : 243);
    Put32(out, headerSize);
    PutText(out, ins.name, 22);
    Put8(out, 0);
    uint32_t sampleCount = ins.sampleCountOverride >= 0 ? ins.sampleCountOverride
                                                        : static_cast<uint32_t>(ins.samples.size());
    Put16(out, sampleCount);
    Put32(out, ins.sampleHeaderSize);
    for (uint8_t v : ins.noteSampleMap) Put8(out, v);
    PutEnvelopePoints(out, ins.volumeEnvelope);
    PutEnvelopePoints(out, ins.panningEnvelope);
    Put8(out, PointCount(ins.volumeEnvelope));
    Put8(out, PointCount(ins.panningEnvelope));
    Put8(out, ins.volumeEnvelope.sustain);
    Put8(out, ins.volumeEnvelope.loopStart);
    Put8(out, ins.volumeEnvelope.loopEnd);
    Put8(out, ins.panningEnvelope.sustain);
    Put8(out, ins.panningEnvelope.loopStart);
    Put8(out, ins.panningEnvelope.loopEnd);
    Put8(out, ins.volumeEnvelope.flags);
    Put8(out, ins.panningEnvelope.flags);
    Put8(out, ins.vibratoType);
    Put8(out, ins.vibratoSweep);
    Put8(out, ins.vibratoDepth);
    Put8(out, ins.vibratoRate);
    Put16(out, ins.fadeout);
    out.resize(start + headerSize, 0);
    for (const SampleData& s : ins.samples) {
        l.sampleHeaderOffsets.back().push_back(out.size());
        uint32_t unit = s.sixteenBit ? 2 : 1;
        Put32(out, static_cast<uint32_t>(s.frames.size()) * unit);
        Put32(out, s.loopStart * unit);
        Put32(out, s.loopLength * unit);
        Put8(out, s.volume);
        Put8(out, static_cast<uint8_t>(s.finetune));
        Put8(out, s.loopType | (s.sixteenBit ? 0x10 : 0) | s.extraTypeBits);
        Put8(out, s.panning);
        Put8(out, static_cast<uint8_t>(s.relativeNote));
        Put8(out, s.adpcm && !s.sixteenBit ? 0xAD : 0);
        PutText(out, s.name, 22);
    }
}

void PutInstrumentData(std::vector<uint8_t>& out, const InstrumentData& ins, Layout& l) {
    l.sampleDataOffsets.emplace_back();
    for (const SampleData& s : ins.samples) {
        l.sampleDataOffsets.back().push_back(out.size());
        PutSampleData(out, s);
    }
}

}  // namespace

std::vector<uint8_t> WriteXM(const ModuleData& m, Layout* layout) {
    std::vector<uint8_t> out;
    PutText(out, "Extended Module: ", 17);
    PutText(out, m.name, 20);
    Put8(out, 0x1A);
    PutText(out, m.tracker, 20);
    Put16(out, m.version);
    Put32(out, m.headerSize);
    Put16(out, m.songLengthOverride >= 0 ? m.songLengthOverride : static_cast<uint32_t>(m.orders.size()));
    Put16(out, m.restartPosition);
    Put16(out, m.channels);
    Put16(out, m.patternCountOverride >= 0 ? m.patternCountOverride : static_cast<uint32_t>(m.patterns.size()));
    Put16(out, static_cast<uint32_t>(m.instruments.size()));
    Put16(out, m.linearFrequencies ? 1 : 0);
    Put16(out, m.speed);
    Put16(out, m.bpm);
    for (size_t i = 0; i < 256; ++i) Put8(out, i < m.orders.size() ? m.orders[i] : 0);
    // A header size other than 276 moves the patterns; pad or cut to match.
    out.resize(60 + static_cast<size_t>(m.headerSize), 0);

    Layout local;
    Layout& l = layout ? *layout : local;
    l = Layout{};
    const bool old = OldLayout(m);
    if (old) {
        for (const InstrumentData& ins : m.instruments) PutInstrumentHeaders(out, ins, old, l);
    }
    for (const PatternData& p : m.patterns) {
        l.patternOffsets.push_back(out.size());
        PutPattern(out, p, m.channels, ShortPatternHeaders(m));
    }
    for (const InstrumentData& ins : m.instruments) {
        if (!old) PutInstrumentHeaders(out, ins, old, l);
        PutInstrumentData(out, ins, l);
    }
    return out;
}

PatternData EmptyPattern(uint16_t rows, uint16_t channels) {
    PatternData p;
    p.rows = rows;
    p.cells.resize(static_cast<size_t>(rows) * channels);
    return p;
}

Cell& At(PatternData& pattern, uint16_t channels, int row, int channel) {
    size_t need = static_cast<size_t>(pattern.rows) * channels;
    if (pattern.cells.size() < need) pattern.cells.resize(need);
    return pattern.cells[static_cast<size_t>(row) * channels + channel];
}

}  // namespace xmw
