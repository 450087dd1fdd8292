// Packs sample frames in Impulse Tracker's compressed coding (2.14, or 2.15 with its second
// integration), for tests and fuzz seeds. Valid rather than small: a greedy choice of field
// widths that changes width in all three ways the coding has.
#pragma once
#include <cstdint>
#include <vector>

// How many width changes of each kind a packing wrote: from a width of 1..6 bits, from
// 7..8 (16) bits, and from the widest 9 (17) bits.
struct ItPackCounts {
    uint32_t fromNarrow = 0;
    uint32_t fromMiddle = 0;
    uint32_t fromWidest = 0;
    uint32_t blocks = 0;
};

std::vector<uint8_t> PackItSample8(const int8_t* frames, uint32_t count, bool it215, ItPackCounts* counts = nullptr);
std::vector<uint8_t> PackItSample16(const int16_t* frames, uint32_t count, bool it215, ItPackCounts* counts = nullptr);
