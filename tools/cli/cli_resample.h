// 44100 Hz to 48000 Hz for the Opus encoder, which takes no other rate we could give
// it: a polyphase windowed-sinc filter, 160 phases (48000 / 44100 = 160 / 147) of 32
// taps, flat to 20 kHz.
#pragma once
#include <cstdint>
#include <vector>

class Resampler48k {
public:
    Resampler48k();
    // Takes count 16-bit stereo frames (left in the low half of each word) and appends
    // the 48 kHz frames they complete to `out` (interleaved, left first).
    void Push(const uint32_t* frames, int32_t count, std::vector<int16_t>* out);
    // The rest: as many frames in all as the input's length at 48 kHz, rounded up.
    void Finish(std::vector<int16_t>* out);

private:
    void Produce(int64_t available, std::vector<int16_t>* out);
    std::vector<float> input_;  // stereo frames not yet behind every filter, from frame inputStart_
    int64_t inputStart_ = 0;
    int64_t inputFrames_ = 0;   // taken in all
    int64_t produced_ = 0;      // output frames given
};
