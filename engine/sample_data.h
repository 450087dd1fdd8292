// A sample's data as a module stores it, and its decoding into the song's 16-bit frames.
#pragma once
#include <cstdint>

#include "song.h"

enum class SampleCoding : uint8_t {
    Delta,  // 8- or 16-bit differences, each to the frame before (the first to 0)
    Adpcm,  // 8-bit only: a table of 16 signed steps, then one 4-bit table index per frame
    Plain,  // 8- or 16-bit frames as they are, as a sample loader callback supplies them
};

// Bytes that `frames` frames of the given width take in the coding.
uint64_t StoredSampleBytes(uint32_t frames, uint8_t bits, SampleCoding coding);
// The most frames whose stored form fits in `bytes` bytes; never more than INT32_MAX.
uint32_t FramesStoredIn(uint64_t bytes, uint8_t bits, SampleCoding coding);

// Where the stored bytes of a sample go inside its frame storage (AllocSampleFrames of
// `frames`) so that DecodeSampleFrames can turn them into frames in place.
uint8_t* StoredBytesPlace(int16_t* data, uint32_t frames, uint8_t bits, SampleCoding coding);
// Turns the stored bytes at StoredBytesPlace into `frames` signed 16-bit frames (8-bit
// values × 256); the storage after the last frame is zero again afterwards.
void DecodeSampleFrames(int16_t* data, uint32_t frames, uint8_t bits, SampleCoding coding);

// The front guard frame and the one at loopStart + loopLength that the mixer reads as the
// interpolation partner of the last frame it plays.
void SetGuardFrames(Sample& sample);
