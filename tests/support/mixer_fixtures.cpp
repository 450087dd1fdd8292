#include "mixer_fixtures.h"

#include <cstring>

#include "test_player.h"


OwnedSample::OwnedSample(const std::vector<int16_t>& frames, uint8_t loopMode, uint32_t loopStart,
                         uint32_t loopLength) {
    const auto length = static_cast<uint32_t>(frames.size());
    if (loopMode == 1) {
        loopStart = 0;
        loopLength = length;
    }
    sample.length = length;
    sample.loopStart = loopStart;
    sample.loopLength = loopLength;
    sample.loopMode = loopMode;
    sample.bits = 16;
    sample.volume = 64;
    sample.panning = 128;
    sample.data = AllocSampleFrames(length);
    if (sample.data == nullptr) return;
    std::memcpy(sample.data, frames.data(), frames.size() * sizeof(int16_t));
    sample.data[-1] = sample.data[0];
    const uint32_t end = loopStart + loopLength;
    if (loopMode == 2) sample.data[end] = sample.data[loopStart];
    if (loopMode == 4) sample.data[end] = sample.data[end - 1];
}

OwnedSample::~OwnedSample() { FreeSampleFrames(sample.data); }

Voice& StartVoice(int index, Sample& sample, uint64_t step, int32_t leftVolume, int32_t rightVolume,
                  uint64_t position, int32_t direction) {
    Voice& v = TestPlayer().mixer.voices[index];
    v.sample = &sample;
    v.stepInt = static_cast<uint32_t>(step >> 32);
    v.stepFrac = static_cast<uint32_t>(step);
    v.posInt = static_cast<uint32_t>(position >> 32);
    v.posFrac = static_cast<uint32_t>(position);
    v.direction = direction;
    v.leftVolume = leftVolume;
    v.rightVolume = rightVolume;
    v.rampLeftTarget = leftVolume;
    v.rampRightTarget = rightVolume;
    v.rampLeft = leftVolume * 256;
    v.rampRight = rightVolume * 256;
    v.rampLeftStep = 0.0f;
    v.rampRightStep = 0.0f;
    v.rampFramesLeft = 0;
    return v;
}

uint64_t VoicePosition(const Voice& voice) { return uint64_t{voice.posInt} << 32 | voice.posFrac; }
