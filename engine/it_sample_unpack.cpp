// The coding. A sample is cut into blocks of 0x8000 frames (8-bit) or 0x4000 frames
// (16-bit), the last one shorter; each block is a 16-bit little-endian byte count and that
// many bytes of a bit stream read from the lowest bit of each byte up. Every block starts
// afresh: field width 9 (8-bit) or 17 (16-bit) and both running sums at zero.
//
// Each field is either a frame's difference or an order to change the width. Which field
// values are orders depends on the width in force:
//   - 1..6 bits: the single value with only its top bit set; a 3-bit (8-bit) or 4-bit
//     (16-bit) field follows, whose value plus one names the new width;
//   - 7..8 (16) bits: eight (sixteen) values in a row where the largest positive numbers
//     turn into the most negative ones, from (0xFF >> (9 - width)) - 3 (16-bit:
//     (0xFFFF >> (17 - width)) - 7) on; their place in the row, 1..8 (16), names the new
//     width;
//   - 9 (17) bits: any value with the top bit set; its low byte plus one is the new width,
//     and a width above 9 (17) makes the data malformed.
// In the first two kinds the named width skips the one in force (a name at or above it
// means one more), so the order always changes something. Any other value is a difference:
// its lowest `width` bits (8 or 16 bits at the widest) taken as a signed number. It adds
// to the first running sum, which is the frame in 2.14 data; in 2.15 data the first sum
// adds to a second, and the second is the frame. Both sums wrap at the frame's width.
#include "it_sample_unpack.h"

#include <bit>
#include <cstring>

#include "support.h"

namespace {

// LSB-first fields of 1..17 bits from one block's bytes, never past its end.
class BitReader {
public:
    BitReader(const uint8_t* bytes, size_t count) : next_(bytes), end_(bytes + count) {}

    bool Read(uint32_t width, uint32_t& value) {
        if (count_ < width) {
            Refill();
            if (count_ < width) return false;
        }
        value = static_cast<uint32_t>(bits_) & ((1u << width) - 1);
        bits_ >>= width;
        count_ -= width;
        return true;
    }

private:
    void Refill() {
        if constexpr (std::endian::native == std::endian::little) {
            if (end_ - next_ >= 8) {
                // Loads whole bytes up to 56..63 bits held; the bits above the count repeat
                // the next bytes, so loading those bytes again ORs in the same bits.
                uint64_t word;
                std::memcpy(&word, next_, sizeof word);
                bits_ |= word << count_;
                next_ += (63 - count_) >> 3;
                count_ |= 56;
                return;
            }
        }
        while (count_ <= 56 && next_ < end_) {
            bits_ |= uint64_t{*next_++} << count_;
            count_ += 8;
        }
    }

    const uint8_t* next_;
    const uint8_t* end_;
    uint64_t bits_ = 0;
    uint32_t count_ = 0;
};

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

// The width an order of the first two kinds names: `name` 1.. skips the width in force.
inline uint32_t NamedWidth(uint32_t name, uint32_t width) { return name < width ? name : name + 1; }

// Decodes up to `frames` frames of one block; returns how many it decoded.
template <typename Frame>
uint32_t DecodeBlock(BitReader& reader, bool it215, Frame* out, uint32_t frames) {
    using C = Coding<Frame>;
    constexpr uint32_t Widest = C::Bits + 1;
    constexpr uint32_t AllOnes = (1u << C::Bits) - 1;
    uint32_t width = Widest;
    uint32_t first = 0, second = 0;
    uint32_t done = 0;
    while (done < frames) {
        uint32_t value;
        if (!reader.Read(width, value)) break;
        if (width < 7) {
            if (value == 1u << (width - 1)) {
                uint32_t name;
                if (!reader.Read(C::NameBits, name)) break;
                width = NamedWidth(name + 1, width);
                continue;
            }
        } else if (width < Widest) {
            const uint32_t below = (AllOnes >> (Widest - width)) - C::Orders / 2;
            if (value > below && value <= below + C::Orders) {
                width = NamedWidth(value - below, width);
                continue;
            }
        } else if (value & (1u << C::Bits)) {
            const uint32_t next = (value & 0xFF) + 1;
            if (next > Widest) break;
            width = next;
            continue;
        }
        const uint32_t shift = 32 - (width < C::Bits ? width : C::Bits);
        first += static_cast<uint32_t>(static_cast<int32_t>(value << shift) >> shift);
        second += first;
        out[done++] = static_cast<Frame>(it215 ? second : first);
    }
    return done;
}

template <typename Frame>
bool Unpack(const uint8_t* data, size_t size, bool it215, Frame* out, uint32_t frames) {
    size_t position = 0;
    uint32_t done = 0;
    while (done < frames) {
        if (size - position < 2) break;
        size_t length = data[position] | size_t{data[position + 1]} << 8;
        position += 2;
        if (length > size - position) length = size - position;  // decode what is there
        BitReader reader(data + position, length);
        const uint32_t want = frames - done < Coding<Frame>::BlockFrames ? frames - done : Coding<Frame>::BlockFrames;
        const uint32_t got = DecodeBlock(reader, it215, out + done, want);
        done += got;
        if (got < want) break;
        position += length;
    }
    if (done == frames) return true;
    MemFill(out + done, 0, (size_t{frames} - done) * sizeof(Frame));
    return false;
}

}  // namespace

bool UnpackItSample8(const uint8_t* data, size_t size, bool it215, int8_t* out, uint32_t frames) {
    return Unpack(data, size, it215, out, frames);
}

bool UnpackItSample16(const uint8_t* data, size_t size, bool it215, int16_t* out, uint32_t frames) {
    return Unpack(data, size, it215, out, frames);
}

size_t ItSampleBlockBytes(const uint8_t* data, size_t size, bool sixteenBit, uint32_t frames) {
    const uint32_t blockFrames = sixteenBit ? Coding<int16_t>::BlockFrames : Coding<int8_t>::BlockFrames;
    size_t position = 0;
    for (uint32_t done = 0; done < frames && size - position >= 2; done += blockFrames) {
        const size_t length = data[position] | size_t{data[position + 1]} << 8;
        position += 2 + (length < size - position - 2 ? length : size - position - 2);
    }
    return position;
}
