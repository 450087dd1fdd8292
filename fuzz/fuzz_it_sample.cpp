// libFuzzer target of the IT compressed-sample decoder. The first byte chooses: 8 or 16
// bits, 2.14 or 2.15, and whether the rest is decoded as it is (into a buffer of exactly
// the frames the next two bytes ask for) or taken as frames, packed by our packer and
// decoded, which must give them back exactly.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "it_sample_unpack.h"
#include "itpack.h"

namespace {

template <typename Frame>
void RoundTrip(const uint8_t* data, size_t size, uint32_t frames, bool it215) {
    std::vector<Frame> want(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        // The bytes repeat to fill the frames, so short inputs still cross blocks.
        const size_t at = i * sizeof(Frame) % size;
        want[i] = static_cast<Frame>(data[at] | (sizeof(Frame) == 2 ? data[(at + 1) % size] << 8 : 0));
    }
    const std::vector<uint8_t> bytes = sizeof(Frame) == 1
        ? PackItSample8(reinterpret_cast<const int8_t*>(want.data()), frames, it215)
        : PackItSample16(reinterpret_cast<const int16_t*>(want.data()), frames, it215);
    std::vector<Frame> got(frames);
    bool complete;
    if constexpr (sizeof(Frame) == 1) {
        complete = UnpackItSample8(bytes.data(), bytes.size(), it215, got.data(), frames);
    } else {
        complete = UnpackItSample16(bytes.data(), bytes.size(), it215, got.data(), frames);
    }
    if (!complete || got != want) {
        std::fprintf(stderr, "packed frames do not come back (%zu-bit, %u frames)\n", sizeof(Frame) * 8, frames);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t setting = data[0];
    const bool sixteen = setting & 1, it215 = setting & 2, roundTrip = setting & 4;
    // Up to 0x8FFF frames: past the first block of 8-bit frames and the second of 16-bit
    // ones, and few enough to keep each run short.
    const uint32_t frames = (data[1] | data[2] << 8) % 0x9000;
    data += 3;
    size -= 3;
    if (roundTrip) {
        // Packing is the slow part: round trips stop just past the first 16-bit block.
        if (sixteen) RoundTrip<int16_t>(data, size, frames % 0x4100, it215);
        else RoundTrip<int8_t>(data, size, frames % 0x4100, it215);
        return 0;
    }
    // Exact sizes, so the sanitizers see a read or write beyond either buffer.
    const std::vector<uint8_t> bytes(data, data + size);
    if (sixteen) {
        std::vector<int16_t> out(frames);
        UnpackItSample16(bytes.data(), bytes.size(), it215, out.data(), frames);
    } else {
        std::vector<int8_t> out(frames);
        UnpackItSample8(bytes.data(), bytes.size(), it215, out.data(), frames);
    }
    return 0;
}
