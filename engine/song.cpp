#include "song.h"

#include "support.h"

const Sample EmptySample{};
const Instrument EmptyInstrument{};

int16_t* AllocSampleFrames(uint32_t length) {
    if (length == 0) return nullptr;
    const int64_t frames = int64_t{SampleFrontGuardFrames} + length + 8;
    auto* block = static_cast<int16_t*>(MemAllocZeroed(frames, sizeof(int16_t)));
    return block + SampleFrontGuardFrames;
}

void FreeSampleFrames(int16_t* data) {
    if (data != nullptr) MemFree(data - SampleFrontGuardFrames);
}

void ReleaseSong(Song* song) {
    if (song == nullptr) return;
    if (song->instruments != nullptr) {
        for (int32_t i = 0; i < song->instrumentCount; ++i) {
            Instrument& instrument = song->instruments[i];
            const int32_t owned = instrument.sampleCount < MaxInstrumentSamples ? instrument.sampleCount
                                                                                 : MaxInstrumentSamples;
            for (int32_t j = 0; j < owned; ++j) {
                const Sample* sample = instrument.samples[j];
                if (sample == nullptr || sample == &EmptySample) continue;
                FreeSampleFrames(sample->data);
                MemFree(const_cast<Sample*>(sample));
            }
        }
        MemFree(song->instruments);
    }
    if (song->patterns != nullptr) {
        for (int32_t p = 0; p < song->patternSlotCount; ++p) MemFree(song->patterns[p].notes);
        MemFree(song->patterns);
    }
    if (song->samples != nullptr) {
        for (int32_t k = 0; k < song->sampleCount; ++k) FreeSampleFrames(song->samples[k].data);
        MemFree(song->samples);
    }
    MemFree(song->midiMacros);
    if (song->text != nullptr) MemFree(song->text->message);
    MemFree(song->text);
    MemFree(song);
}
