/*
 * Walks a module's order list one row at a time to time one pass. Each row's cells are scanned for
 * speed, tempo, delay, loop, break and jump effects, and the row's ticks are multiplied by
 * FramesPerTick of the current tempo before the next position is chosen. The walk stops when the
 * order list runs off its end, or when a position repeats with the same loop counters.
 */
#include "playlength.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <vector>

namespace compose {

int32_t FramesPerTick(int32_t bpm) {
    // Tempos below 1 count as 1. Worked: bpm 125 gives 50 ticks per second, which is 20 ms per
    // tick, or 882 frames.
    if (bpm < 1) bpm = 1;
    // Ticks per second in single precision, then the tick length in extended precision.
    float ticksPerSecond = static_cast<float>(bpm * 2 * 0.2);
    long double frames = (1000.0L / static_cast<long double>(ticksPerSecond)) * 44100.0L * 0.001L;
    return static_cast<int32_t>(std::nearbyint(frames));
}

PassLength MeasurePass(const xmw::ModuleData& module) {
    PassLength length;
    const int songLength = static_cast<int>(module.orders.size());
    const int channels = module.channels;
    if (songLength == 0) return length;
    int order = 0, row = 0;
    int speed = module.speed, bpm = module.bpm;
    std::vector<int> loopRow(channels, 0), loopCount(channels, 0);
    // The loop counters are part of the key, so rows replayed by a pattern loop do not end the
    // pass.
    std::set<std::tuple<int, int, std::vector<int>>> seen;
    const xmw::Cell empty{};
    for (;;) {
        if (!seen.insert({order, row, loopCount}).second) break;
        int patternIndex = module.orders[order];
        const xmw::PatternData* pattern =
            patternIndex < static_cast<int>(module.patterns.size()) ? &module.patterns[patternIndex] : nullptr;
        int rows = pattern ? pattern->rows : 64;
        int nextRow = -1, nextOrder = -1, delay = 0;
        bool jumped = false;
        for (int c = 0; c < channels && pattern; ++c) {
            size_t at = static_cast<size_t>(row) * channels + c;
            const xmw::Cell& cell = at < pattern->cells.size() ? pattern->cells[at] : empty;
            int p = cell.param, x = p >> 4, y = p & 15;
            switch (cell.effect) {
            case 0x0B:
                nextOrder = p >= songLength ? 0 : p;
                nextRow = 0;
                jumped = true;
                break;
            case 0x0D:
                nextRow = 10 * x + y;
                if (nextRow > 63) nextRow = 0;
                // A break keeps the order chosen by a jump earlier in the same row.
                if (!jumped) nextOrder = order + 1;
                if (nextOrder >= songLength) nextOrder = 0;
                break;
            case 0x0E:
                if (x == 6) {
                    if (y == 0) {
                        loopRow[c] = row;
                    } else {
                        // The first E6y arms the counter with y and later ones count it down, so
                        // E62 plays the looped rows three times.
                        loopCount[c] = loopCount[c] == 0 ? y : loopCount[c] - 1;
                        if (loopCount[c] != 0) nextRow = loopRow[c];
                    }
                } else if (x == 14) {
                    delay = y * speed;
                }
                break;
            case 0x0F:
                if (p < 32) speed = p;
                else bpm = p;
                break;
            default: break;
            }
        }
        // F00 sets speed 0, so a row is held to at least one tick.
        int ticks = std::max(speed + delay, 1);
        length.frames += static_cast<int64_t>(ticks) * FramesPerTick(bpm);
        ++length.rows;
        bool wrapped = false;
        if (nextRow == -1) {
            nextRow = row + 1;
            if (nextRow >= rows) {
                nextOrder = order + 1;
                if (nextOrder >= songLength) {
                    nextOrder = module.restartPosition;
                    wrapped = true;
                }
                nextRow = 0;
            }
        }
        // The restart position itself is not played; a jump or break back to a position already
        // played ends the pass through the seen set instead.
        if (wrapped) break;
        if (nextOrder >= 0) order = nextOrder;
        row = nextRow;
        if (order >= songLength) break;
    }
    return length;
}

}  // namespace compose
