// Where a seek lands in a stream of a known size; the file, memory and resource
// readers all seek this way.
#pragma once
#include <cstdint>

// origin: 0 from the start, 1 from the current position, 2 from the end; any other
// origin stays put. Positions are unsigned: a target before the start wraps to a huge
// value and, like any target past the end, lands at the end.
inline uint32_t ClampedSeekTarget(uint32_t position, uint32_t size, int32_t offset, uint8_t origin) {
    const uint32_t delta = static_cast<uint32_t>(offset);
    switch (origin) {
        case 0: position = delta; break;
        case 1: position += delta; break;
        case 2: position = size + delta; break;
        default: break;
    }
    return position > size ? size : position;
}
