#include "feel.h"

#include <algorithm>
#include <cmath>

#include "synth.h"

namespace compose {
namespace {

xmw::Cell& At(xmw::ModuleData& m, xmw::PatternData& p, int row, int channel) {
    size_t at = static_cast<size_t>(row) * m.channels + static_cast<size_t>(channel);
    if (p.cells.size() < static_cast<size_t>(p.rows) * m.channels) p.cells.resize(static_cast<size_t>(p.rows) * m.channels);
    return p.cells[at];
}

bool IsEmpty(const xmw::Cell& c) { return c.note == 0 && c.instrument == 0 && c.volume == 0 && c.effect == 0 && c.param == 0; }
bool IsNote(const xmw::Cell& c) { return c.note >= 1 && c.note <= 96; }
bool IsSetVolume(uint8_t v) { return v >= 0x10 && v <= 0x50; }

// The default volume of the sample a note plays, 64 when there is none.
int SampleVolume(const xmw::ModuleData& m, int instrument, int note) {
    if (instrument < 1 || instrument > static_cast<int>(m.instruments.size()) || note < 1 || note > 96) return 64;
    const xmw::InstrumentData& ins = m.instruments[instrument - 1];
    size_t sample = ins.noteSampleMap[note - 1];
    return sample < ins.samples.size() ? ins.samples[sample].volume : 64;
}

// Effects that act on their own channel only: an echo may repeat them. Flow, speed,
// global volume and panning stay with the source.
bool CarriesOver(uint8_t effect, uint8_t param) {
    switch (effect) {
    case 0x00: return param != 0;
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x09: case 0x0A: case 0x0C:
    case 20: case 21: case 27: case 29: case 33:
        return true;
    case 0x0E: {
        int x = param >> 4;
        return x == 1 || x == 2 || x == 9 || x == 10 || x == 11 || x == 12 || x == 13;
    }
    default: return false;
    }
}

int Scaled(int volume, int percent) { return std::clamp(static_cast<int>(std::lround(volume * percent / 100.0)), 0, 64); }

uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

int FewestTicksPerRow(const xmw::ModuleData& m) {
    int fewest = m.speed;
    for (const xmw::PatternData& p : m.patterns)
        for (const xmw::Cell& c : p.cells)
            if (c.effect == 0x0F && c.param > 0 && c.param < 32) fewest = std::min<int>(fewest, c.param);
    return std::max(fewest, 1);
}

bool ApplyEcho(xmw::ModuleData& m, const EchoSpec& e, const std::vector<std::string>& names, std::string& error) {
    if (e.from < 0 || e.to < 0 || e.from >= m.channels || e.to >= m.channels)
        return error = "the echo's channels lie outside the song's channels", false;
    if (e.from == e.to) return error = "an echo goes to another channel", false;
    for (size_t pi = 0; pi < m.patterns.size(); ++pi) {
        xmw::PatternData& p = m.patterns[pi];
        for (int r = 0; r < p.rows; ++r)
            if (!IsEmpty(At(m, p, r, e.to)))
                return error = "channel " + std::to_string(e.to + 1) + " carries the echo of channel " +
                               std::to_string(e.from + 1) + ", but pattern \"" + (pi < names.size() ? names[pi] : "") +
                               "\" writes in it",
                       false;
    }
    for (xmw::PatternData& p : m.patterns) {
        int instrument = 0;  // the source channel's instrument so far in this pattern
        bool endsPastEnd = false;
        for (int r = 0; r < p.rows; ++r) {
            const xmw::Cell src = At(m, p, r, e.from);
            if (src.instrument) instrument = src.instrument;
            xmw::Cell echo;
            bool ends = src.note == 97 || (src.effect == 0x0E && (src.param >> 4) == 12) || src.effect == 20;
            if (IsNote(src)) {
                echo.note = src.note;
                echo.instrument = static_cast<uint8_t>(e.instrument ? e.instrument : instrument);
                int base = IsSetVolume(src.volume) ? src.volume - 0x10
                           : src.effect == 0x0C    ? std::min<int>(src.param, 64)
                                                   : SampleVolume(m, instrument, src.note);
                echo.volume = static_cast<uint8_t>(0x10 + Scaled(base, e.volumePercent));
            } else {
                echo.note = src.note == 97 ? 97 : 0;
                if (IsSetVolume(src.volume)) echo.volume = static_cast<uint8_t>(0x10 + Scaled(src.volume - 0x10, e.volumePercent));
                else if (src.volume >= 0x60 && src.volume < 0xC0) echo.volume = src.volume;  // slides and vibrato
            }
            if (CarriesOver(src.effect, src.param)) {
                echo.effect = src.effect;
                echo.param = src.effect == 0x0C ? static_cast<uint8_t>(Scaled(src.param, e.volumePercent)) : src.param;
            } else if (IsNote(src) && e.pan >= 0) {
                echo.effect = 0x08;
                echo.param = static_cast<uint8_t>(EnginePan(e.pan));
            }
            if (IsEmpty(echo)) continue;
            int target = r + e.rows;
            if (target >= p.rows) {
                // The source's note ends here (key-off, cut or a new note), but its echo would
                // end in whatever pattern comes next: end the echo on the last row instead.
                endsPastEnd = endsPastEnd || ends || IsNote(src);
                continue;
            }
            xmw::Cell& slot = At(m, p, target, e.to);
            if (IsEmpty(slot)) slot = echo;
        }
        if (endsPastEnd) {
            xmw::Cell& last = At(m, p, p.rows - 1, e.to);
            if (IsNote(last)) last = xmw::Cell{};  // a one-row echo note would outlast its source
            last.note = 97;
            last.instrument = 0;
        }
    }
    return true;
}

namespace {

bool EndsNote(const xmw::Cell& c) { return c.note == 97 || (c.effect == 0x0E && (c.param >> 4) == 12) || c.effect == 20; }

bool SetsPan(const xmw::Cell& c) {
    return (c.volume >= 0xC0 && c.volume < 0xF0) || c.effect == 0x08 || c.effect == 25 ||
           (c.effect == 0x0E && (c.param >> 4) == 8);
}

// What a legato line carries from one pattern into the next: the instrument it sounds
// (0: none) and the volume-column pan its notes set (-1: another or unknown).
struct LineState {
    int instrument = 0;
    int pan = -1;
    bool operator==(const LineState&) const = default;
};

// The line's state at the end of a pattern, as written; nothing sounds when the pattern
// holds no note of its own on the channel (then it depends on the patterns before it).
LineState StateAtEnd(xmw::ModuleData& m, xmw::PatternData& p, int c) {
    LineState state;
    for (int r = 0; r < p.rows; ++r) {
        const xmw::Cell& cell = At(m, p, r, c);
        if (EndsNote(cell)) {
            state = {};
        } else if (IsNote(cell)) {
            if (cell.instrument) state = {cell.instrument, -1};
            if (cell.volume >= 0xC0 && cell.volume < 0xD0) state.pan = cell.volume;
            else if (SetsPan(cell)) state.pan = -1;
        } else if (SetsPan(cell)) {
            state.pan = -1;
        }
    }
    return state;
}

// Where the order list plays a pattern after different states, the part they share.
LineState Common(const LineState& a, const LineState& b) {
    if (a.instrument != b.instrument) return {};
    return {a.instrument, a.pan == b.pan ? a.pan : -1};
}

}  // namespace

void ApplyLegato(xmw::ModuleData& m, const std::vector<int>& channels) {
    const size_t count = m.orders.size();
    for (int c : channels) {
        if (c < 0 || c >= m.channels) continue;
        std::vector<LineState> atEnd(m.patterns.size());
        for (size_t pi = 0; pi < m.patterns.size(); ++pi) atEnd[pi] = StateAtEnd(m, m.patterns[pi], c);
        // The state a pattern starts in wherever the order list plays it: after the song's
        // start (nothing), the order before it, and the last order where it is the restart.
        std::vector<LineState> entering(m.patterns.size());
        std::vector<bool> played(m.patterns.size(), false);
        for (size_t k = 0; k < count; ++k) {
            LineState before = k == 0 ? LineState{} : atEnd[m.orders[k - 1]];
            if (k == m.restartPosition && k > 0) before = Common(before, atEnd[m.orders[count - 1]]);
            const size_t pi = m.orders[k];
            entering[pi] = played[pi] ? Common(entering[pi], before) : before;
            played[pi] = true;
        }
        for (size_t pi = 0; pi < m.patterns.size(); ++pi) {
            xmw::PatternData& p = m.patterns[pi];
            int instrument = entering[pi].instrument;
            bool sounding = instrument != 0;
            int pan = entering[pi].pan;  // the volume-column pan the line's notes set, while it stays the same
            for (int r = 0; r < p.rows; ++r) {
                xmw::Cell& cell = At(m, p, r, c);
                if (EndsNote(cell)) sounding = false;
                if (!IsNote(cell) || EndsNote(cell)) {
                    if (SetsPan(cell)) pan = -1;
                    continue;
                }
                // A tied note keeps the channel's volume and pan, where one starting over would
                // take its sample's: so the tie sets that volume, and drops a pan already in force.
                const bool samePan = pan >= 0 && cell.volume == pan;
                const bool volumeFree = cell.volume == 0 || IsSetVolume(cell.volume) || samePan;
                const bool tie = sounding && (cell.instrument == 0 || cell.instrument == instrument) &&
                                 cell.effect == 0 && cell.param == 0 && volumeFree;
                if (tie) {
                    if (!IsSetVolume(cell.volume))
                        cell.volume = static_cast<uint8_t>(0x10 + SampleVolume(m, instrument, cell.note));
                    cell.effect = 0x03;
                    cell.param = 0xFF;
                    cell.instrument = 0;
                } else {
                    pan = cell.volume >= 0xC0 && cell.volume < 0xD0 ? cell.volume : -1;
                }
                if (cell.instrument) instrument = cell.instrument;
                sounding = true;
            }
        }
    }
}

bool ApplyChannelPan(xmw::ModuleData& m, int channel, int pan, std::string& error) {
    if (channel < 0 || channel >= m.channels) return error = "channel " + std::to_string(channel + 1) + " is not one of the song's", false;
    if (pan < 0 || pan > 255) return error = "pan lies between 0 and 255", false;
    const int coarse = EngineCoarsePan(std::min(15, (pan + 8) / 16));
    for (xmw::PatternData& p : m.patterns)
        for (int r = 0; r < p.rows; ++r) {
            xmw::Cell& cell = At(m, p, r, channel);
            if (!IsNote(cell) || cell.instrument == 0) continue;
            if (cell.volume == 0) {
                cell.volume = static_cast<uint8_t>(0xC0 + coarse);
            } else if (cell.effect == 0 && cell.param == 0) {
                cell.effect = 0x08;
                cell.param = static_cast<uint8_t>(EnginePan(pan));
            }
        }
    return true;
}

bool ApplyFeel(xmw::ModuleData& m, const std::vector<int>& channels, const FeelSpec& f, std::string& error) {
    const int most = FewestTicksPerRow(m) - 1;
    if (f.swingTicks > most || f.timingTicks > most)
        return error = "a delay of that many ticks reaches the song's speed of " + std::to_string(most + 1) +
                       " ticks per row, and the note would not play",
               false;
    if (f.swingRows < 2) return error = "a swung pair spans at least 2 rows", false;
    for (int c : channels)
        if (c < 0 || c >= m.channels) return error = "channel " + std::to_string(c + 1) + " is not one of the song's", false;
    for (size_t pi = 0; pi < m.patterns.size(); ++pi) {
        xmw::PatternData& p = m.patterns[pi];
        for (int c : channels) {
            int instrument = 0;
            for (int r = 0; r < p.rows; ++r) {
                xmw::Cell& cell = At(m, p, r, c);
                if (cell.instrument) instrument = cell.instrument;
                if (!IsNote(cell)) continue;
                uint64_t random = Mix(f.seed ^ Mix(pi << 40 ^ static_cast<uint64_t>(c) << 20 ^ static_cast<uint64_t>(r)));
                int delay = f.swingTicks > 0 && r % f.swingRows == f.swingRows / 2 ? f.swingTicks : 0;
                if (f.timingTicks > 0) delay += static_cast<int>(random % static_cast<uint64_t>(f.timingTicks + 1));
                if (delay > 0) {
                    if (cell.effect == 0 && cell.param == 0) {
                        cell.effect = 0x0E;
                        cell.param = static_cast<uint8_t>(0xD0 | std::min(delay, most));
                    } else if (cell.effect == 0x0E && (cell.param >> 4) == 13) {
                        cell.param = static_cast<uint8_t>(0xD0 | std::min((cell.param & 15) + delay, most));
                    }
                }
                if (f.volumeSpread > 0 && (cell.volume == 0 || IsSetVolume(cell.volume))) {
                    int base = cell.volume ? cell.volume - 0x10 : SampleVolume(m, instrument, cell.note);
                    int change = static_cast<int>((random >> 32) % static_cast<uint64_t>(2 * f.volumeSpread + 1)) - f.volumeSpread;
                    cell.volume = static_cast<uint8_t>(0x10 + std::clamp(base + change, 0, 64));
                }
            }
        }
    }
    return true;
}

}  // namespace compose
