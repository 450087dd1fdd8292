// Samples and voices for the mixer and block-rendering tests.
#pragma once
#include <cstdint>
#include <vector>

#include "mixer.h"
#include "song.h"

// A sample whose frames are stored as the loader stores them: a front guard frame
// equal to frame 0, the frames, the guard frame at the loop end (the loop's first
// frame for a forward loop, its last for ping-pong, 0 without loop) and zeros up
// to length + 8. loopMode 1 ignores loopStart and loopLength (the whole sample plays).
class OwnedSample {
public:
    OwnedSample(const std::vector<int16_t>& frames, uint8_t loopMode, uint32_t loopStart = 0,
                uint32_t loopLength = 0);
    ~OwnedSample();
    OwnedSample(const OwnedSample&) = delete;
    OwnedSample& operator=(const OwnedSample&) = delete;
    Sample sample{};
};

// 32.32 fixed point from a whole and a fractional part.
constexpr uint64_t Fixed(uint32_t whole, uint32_t fraction) { return uint64_t{whole} << 32 | fraction; }

// Starts the test player's voice `index` on `sample` at `position` with `step`, its target gains
// already reached (no ramp pending).
Voice& StartVoice(int index, Sample& sample, uint64_t step, int32_t leftVolume, int32_t rightVolume,
                  uint64_t position = 0, int32_t direction = 1);
uint64_t VoicePosition(const Voice& voice);
