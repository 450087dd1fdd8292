#include "render.h"

#include <bit>
#include <cstring>

#include "mixer_kernels.h"
#include "sequencer.h"
#include "support.h"

namespace {
std::atomic<Song*> Rendering{nullptr};
}  // namespace

void StartRender(Song& song) {
    ComputeMixerConstants();
    ResetVoices();
    RewindSong(song);
    Rendering.store(&song, std::memory_order_release);
}

int64_t StartRenderAt(Song& song, int64_t frame) {
    StartRender(song);
    int64_t at = 0;
    while (at < frame) {
        if (song.tickRoutine != nullptr) song.tickRoutine(song);
        at += song.samplesPerTick < 1 ? 1 : song.samplesPerTick;
    }
    // The voices were triggered but never moved: what they hold is no sound of this place.
    ResetVoices();
    song.samplesToTick = 0;
    const double ms = static_cast<double>(at) * static_cast<double>(MixRateReciprocal) * 1000.0;
    song.playTimeMs = ms >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(RoundToInt(ms));
    return at;
}

void EndRender() { Rendering.store(nullptr, std::memory_order_release); }

Song* RenderingSong() { return Rendering.load(std::memory_order_acquire); }

BlockInfo RenderSongBlock(Song& song, float* mix, uint32_t* pcm, int32_t frameCount) {
    if (frameCount > 0 && mix != nullptr) {
        std::memset(mix, 0, sizeof(float) * 2 * static_cast<size_t>(frameCount));
        int32_t done = 0;
        int32_t countdown = song.samplesToTick;
        float* cursor = mix;
        while (done < frameCount) {
            if (countdown <= 0) {
                if (song.tickRoutine != nullptr) song.tickRoutine(song);
                countdown = song.samplesPerTick;
                if (countdown < 1) countdown = 1;  // a tempo too fast to count still ticks once per frame
            }
            int32_t n = countdown;
            if (n > frameCount - done) n = frameCount - done;
            MixVoices(cursor, n);
            done += n;
            cursor += 2 * n;
            countdown -= n;
            // Each stretch's length in milliseconds is rounded by itself.
            const double ms = static_cast<double>(n) * static_cast<double>(MixRateReciprocal) * 1000.0;
            const int64_t time = int64_t{song.playTimeMs} + RoundToInt(ms);
            song.playTimeMs = time > INT32_MAX ? INT32_MAX : static_cast<int32_t>(time);
        }
        song.samplesToTick = countdown;
        FloatToPcm16(pcm, mix, frameCount);
    }
    BlockInfo info{};
    info.order = static_cast<uint8_t>(song.order);
    info.row = static_cast<uint8_t>(song.row);
    info.timeMs = song.playTimeMs;
    return info;
}

void FloatToPcm16(uint32_t* destination, const float* source, int32_t frameCount) {
    if (destination == nullptr || source == nullptr || frameCount <= 0) return;
    int32_t k = FloatToPcm16Wide(destination, source, frameCount);
    for (; k < frameCount; ++k) {
        uint32_t word = 0;
        for (int side = 0; side < 2; ++side) {
            // Adding 1.5 × 2^52 leaves the value rounded to an integer (ties to even)
            // in the low 32 bits of the double.
            const double shifted = static_cast<double>(source[2 * k + side]) + 6755399441055744.0;
            int32_t value = static_cast<int32_t>(static_cast<uint32_t>(std::bit_cast<uint64_t>(shifted)));
            if (value > 32767) value = 32767;
            if (value < -32768) value = -32768;
            word |= static_cast<uint32_t>(static_cast<uint16_t>(value)) << (16 * side);
        }
        destination[k] = word;
    }
}
