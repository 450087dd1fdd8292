#include "sample_data.h"

#include "support.h"

namespace {

constexpr uint32_t AdpcmTableBytes = 16;
constexpr uint32_t MaxFrames = 0x7FFFFFFF;  // a sample loader's byte count stays a signed 32-bit number

// Frame storage holds `frames` + 8 frames from data on (see AllocSampleFrames).
uint64_t StorageBytes(uint32_t frames) { return (uint64_t{frames} + 8) * 2; }

void DecodeAdpcm(int16_t* data, uint32_t frames) {
    const uint8_t* stored = StoredBytesPlace(data, frames, 8, SampleCoding::Adpcm);
    int8_t steps[AdpcmTableBytes];
    MemCopy(steps, stored, AdpcmTableBytes);
    const uint8_t* indexes = stored + AdpcmTableBytes;
    // The stored bytes sit at the end of the storage; frame k is written below the index
    // byte of frame k + 1 for every k, so no byte is overwritten before it is read.
    uint8_t value = 0;
    for (uint32_t k = 0; k < frames; ++k) {
        const uint8_t index = (indexes[k / 2] >> ((k & 1) * 4)) & 0x0F;  // low nibble first
        value = static_cast<uint8_t>(value + static_cast<uint8_t>(steps[index]));
        data[k] = static_cast<int16_t>(static_cast<int8_t>(value) * 256);
    }
    MemFill(data + frames, 0, 8 * sizeof(int16_t));
}

}  // namespace

uint64_t StoredSampleBytes(uint32_t frames, uint8_t bits, SampleCoding coding) {
    if (coding == SampleCoding::Adpcm) return AdpcmTableBytes + (uint64_t{frames} + 1) / 2;
    return uint64_t{frames} * (bits / 8);
}

uint32_t FramesStoredIn(uint64_t bytes, uint8_t bits, SampleCoding coding) {
    uint64_t frames = 0;
    if (coding == SampleCoding::Adpcm) {
        frames = bytes > AdpcmTableBytes ? (bytes - AdpcmTableBytes) * 2 : 0;
    } else {
        frames = bytes / (bits / 8);
    }
    return frames < MaxFrames ? static_cast<uint32_t>(frames) : MaxFrames;
}

uint8_t* StoredBytesPlace(int16_t* data, uint32_t frames, uint8_t bits, SampleCoding coding) {
    auto* bytes = reinterpret_cast<uint8_t*>(data);
    if (coding != SampleCoding::Adpcm) return bytes;
    return bytes + (StorageBytes(frames) - StoredSampleBytes(frames, bits, coding));
}

void DecodeSampleFrames(int16_t* data, uint32_t frames, uint8_t bits, SampleCoding coding) {
    if (coding == SampleCoding::Adpcm) {
        DecodeAdpcm(data, frames);
        return;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    // Widen in place: 8-bit from the top down so no byte is overwritten before it is read.
    if (bits == 8) {
        for (uint32_t k = frames; k-- > 0;) data[k] = static_cast<int16_t>(static_cast<int8_t>(bytes[k]) * 256);
    } else {
        for (uint32_t k = 0; k < frames; ++k) {
            data[k] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * k] | bytes[2 * k + 1] << 8));
        }
    }
    if (coding == SampleCoding::Delta) {
        // In 16 bits; for 8-bit data the same as summing in 8 bits and widening after.
        uint16_t sum = 0;
        for (uint32_t k = 0; k < frames; ++k) {
            sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(data[k]));
            data[k] = static_cast<int16_t>(sum);
        }
    }
}

void SetGuardFrames(Sample& sample) {
    int16_t* frames = sample.data;
    frames[-1] = frames[0];
    const uint32_t end = sample.loopStart + sample.loopLength;
    if (sample.loopMode == LoopForward) {
        frames[end] = frames[sample.loopStart];
    } else if (sample.loopMode == LoopPingPong) {
        frames[end] = frames[end - 1];
    }
}
