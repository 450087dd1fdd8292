#include "song.h"

#include "support.h"

Sample EmptySample{};
Instrument EmptyInstrument{};

int16_t* AllocSampleFrames(uint32_t length) {
    if (length == 0) return nullptr;
    const int64_t frames = int64_t{SampleFrontGuardFrames} + length + 8;
    auto* block = static_cast<int16_t*>(MemAllocZeroed(frames, sizeof(int16_t)));
    return block + SampleFrontGuardFrames;
}

void FreeSampleFrames(int16_t* data) {
    if (data != nullptr) MemFree(data - SampleFrontGuardFrames);
}
