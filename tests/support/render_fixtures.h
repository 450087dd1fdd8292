// Renders a song from its start through the render core, block by block as the
// output device gets it, on a player and into buffers of the test's own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "song.h"

// The first byteCount bytes of 16-bit stereo PCM.
std::vector<uint8_t> RenderedPcm(const Song& song, size_t byteCount);
// Calls onBlock with each block's float mix (RenderBlockFrames frames, left then right)
// and its first frame, until at least `frames` frames are rendered.
void ForEachRenderedBlock(const Song& song, int64_t frames,
                          const std::function<void(const float* mix, int64_t firstFrame)>& onBlock);
