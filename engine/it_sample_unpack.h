// Impulse Tracker's compressed sample data (the 2.14 coding, and 2.15's with a second
// integration) decoded into plain frames.
#pragma once
#include <cstddef>
#include <cstdint>

// Decodes `frames` frames from the `size` bytes at `data` into `out`. True when every
// frame decoded; false when the data ends early or is malformed, and then `out` holds
// zeros from the first frame that could not be decoded on. Reads no byte past `size`,
// writes no frame past `frames`, allocates nothing.
bool UnpackItSample8(const uint8_t* data, size_t size, bool it215, int8_t* out, uint32_t frames);
bool UnpackItSample16(const uint8_t* data, size_t size, bool it215, int16_t* out, uint32_t frames);

// How many of the `size` bytes at `data` the blocks of `frames` frames span, by their byte
// counts alone (at most `size`): where the second channel of a stereo sample starts.
size_t ItSampleBlockBytes(const uint8_t* data, size_t size, bool sixteenBit, uint32_t frames);
