#include "itpack.h"

#include <algorithm>
#include <cstddef>

namespace {

template <typename Frame>
struct Coding;
template <>
struct Coding<int8_t> {
    static constexpr uint32_t Bits = 8, BlockFrames = 0x8000, NameBits = 3, Orders = 8;
};
template <>
struct Coding<int16_t> {
    static constexpr uint32_t Bits = 16, BlockFrames = 0x4000, NameBits = 4, Orders = 16;
};

// How many coming differences a narrower width must hold before the packer steps down.
constexpr uint32_t StepDownRun = 16;

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    void Put(uint32_t value, uint32_t width) {
        bits_ |= uint64_t{value & ((1u << width) - 1)} << count_;
        count_ += width;
        while (count_ >= 8) {
            bytes_.push_back(static_cast<uint8_t>(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    void Flush() {
        if (count_ > 0) bytes_.push_back(static_cast<uint8_t>(bits_));
        bits_ = 0;
        count_ = 0;
    }

private:
    std::vector<uint8_t>& bytes_;
    uint64_t bits_ = 0;
    uint32_t count_ = 0;
};

// Whether `difference` can be written at `width` bits without reading as a width change.
template <typename Frame>
bool Fits(int32_t difference, uint32_t width) {
    using C = Coding<Frame>;
    if (width > C::Bits) return true;
    const int32_t half = 1 << (width - 1);
    if (width < 7) return difference > -half && difference < half;
    return difference >= -half + int32_t{C::Orders / 2} && difference < half - int32_t{C::Orders / 2};
}

template <typename Frame>
uint32_t NarrowestWidth(int32_t difference) {
    uint32_t width = 1;
    while (!Fits<Frame>(difference, width)) ++width;
    return width;
}

template <typename Frame>
void ChangeWidth(BitWriter& writer, uint32_t from, uint32_t to, ItPackCounts& counts) {
    using C = Coding<Frame>;
    constexpr uint32_t Widest = C::Bits + 1;
    if (from < 7) {
        writer.Put(1u << (from - 1), from);
        writer.Put(to < from ? to - 1 : to - 2, C::NameBits);
        ++counts.fromNarrow;
    } else if (from < Widest) {
        const uint32_t below = (((1u << C::Bits) - 1) >> (Widest - from)) - C::Orders / 2;
        writer.Put(below + (to < from ? to : to - 1), from);
        ++counts.fromMiddle;
    } else {
        writer.Put((1u << C::Bits) | (to - 1), Widest);
        ++counts.fromWidest;
    }
}

// One block's differences; `narrow` false keeps every field at the widest width.
template <typename Frame>
void PackBlock(std::vector<uint8_t>& bytes, const std::vector<int32_t>& differences, bool narrow, ItPackCounts& counts) {
    constexpr uint32_t Widest = Coding<Frame>::Bits + 1;
    std::vector<uint32_t> needs(differences.size());
    for (size_t i = 0; i < differences.size(); ++i) needs[i] = narrow ? NarrowestWidth<Frame>(differences[i]) : Widest;
    BitWriter writer(bytes);
    uint32_t width = Widest;
    for (size_t i = 0; i < differences.size(); ++i) {
        uint32_t target = width;
        if (needs[i] > width) {
            target = needs[i];
        } else if (needs[i] < width) {
            const size_t end = std::min(differences.size(), i + StepDownRun);
            target = *std::max_element(needs.begin() + static_cast<std::ptrdiff_t>(i), needs.begin() + static_cast<std::ptrdiff_t>(end));
        }
        if (target != width) {
            ChangeWidth<Frame>(writer, width, target, counts);
            width = target;
        }
        writer.Put(static_cast<uint32_t>(differences[i]), std::min(width, Coding<Frame>::Bits));
        if (width == Widest) writer.Put(0, 1);  // the top bit clear: a difference
    }
    writer.Flush();
}

template <typename Frame>
std::vector<uint8_t> Pack(const Frame* frames, uint32_t count, bool it215, ItPackCounts* counted) {
    using C = Coding<Frame>;
    ItPackCounts counts;
    std::vector<uint8_t> bytes;
    for (uint32_t start = 0; start < count; start += C::BlockFrames) {
        const uint32_t n = std::min(C::BlockFrames, count - start);
        // What the decoder's sums must add, each as a signed number of the frame's width.
        std::vector<int32_t> differences(n);
        Frame previous = 0, previousStep = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const Frame frame = frames[start + i];
            const auto step = static_cast<Frame>(frame - previous);
            differences[i] = it215 ? static_cast<Frame>(step - previousStep) : step;
            previous = frame;
            previousStep = step;
        }
        const size_t head = bytes.size();
        bytes.resize(head + 2);
        ItPackCounts blockCounts;
        PackBlock<Frame>(bytes, differences, true, blockCounts);
        if (bytes.size() - head - 2 > 0xFFFF) {
            // Width changes on nearly every frame can outgrow the 16-bit byte count.
            bytes.resize(head + 2);
            blockCounts = ItPackCounts{};
            PackBlock<Frame>(bytes, differences, false, blockCounts);
        }
        const size_t length = bytes.size() - head - 2;
        bytes[head] = static_cast<uint8_t>(length);
        bytes[head + 1] = static_cast<uint8_t>(length >> 8);
        counts.fromNarrow += blockCounts.fromNarrow;
        counts.fromMiddle += blockCounts.fromMiddle;
        counts.fromWidest += blockCounts.fromWidest;
        ++counts.blocks;
    }
    if (counted != nullptr) *counted = counts;
    return bytes;
}

}  // namespace

std::vector<uint8_t> PackItSample8(const int8_t* frames, uint32_t count, bool it215, ItPackCounts* counts) {
    return Pack(frames, count, it215, counts);
}

std::vector<uint8_t> PackItSample16(const int16_t* frames, uint32_t count, bool it215, ItPackCounts* counts) {
    return Pack(frames, count, it215, counts);
}
