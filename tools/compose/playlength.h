// The length of one pass of a module, found by walking its rows with the flow
// effects (speed, tempo, pattern delay, pattern loop, break, jump) as playback does.
#pragma once
#include <cstdint>

#include "xmwriter.h"

namespace compose {

// Output frames per tick at 44100 Hz for a tempo, rounded as playback rounds it.
int32_t FramesPerTick(int32_t bpm);

struct PassLength {
    int64_t frames = 0;  // at 44100 frames per second
    int64_t rows = 0;
    double Seconds() const { return static_cast<double>(frames) / 44100.0; }
};

// One pass: from order 0 until the order list wraps to the restart position, or
// until a row starts again at a position already played in this pass.
PassLength MeasurePass(const xmw::ModuleData& module);

}  // namespace compose
