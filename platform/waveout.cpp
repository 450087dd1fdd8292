// The wave output operations common to both backends, and the loop reader.
#include "waveout.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "waveout_device.h"

namespace {
WaveBackend SelectedBackend = WaveBackend::Sdl;
// Read by the device's thread for every run it plays; lock-free there.
std::atomic<float> Volume{1.0f};
static_assert(std::atomic<float>::is_always_lock_free);

// Scales the 16-bit samples in place, rounded to the nearest; the volume is at most 1,
// so nothing can leave the range.
void ScaleSamples(uint8_t* bytes, uint32_t byteCount, float volume) {
    for (uint32_t i = 0; i + 1 < byteCount; i += 2) {
        int16_t sample;
        std::memcpy(&sample, bytes + i, 2);
        sample = static_cast<int16_t>(std::lrint(static_cast<float>(sample) * volume));
        std::memcpy(bytes + i, &sample, 2);
    }
}
}  // namespace

void SelectWaveBackend(WaveBackend backend) { SelectedBackend = backend; }

void SetWaveVolume(double volume) {
    Volume.store(std::isnan(volume) ? 1.0f : static_cast<float>(volume < 0 ? 0 : volume > 1 ? 1 : volume),
                 std::memory_order_relaxed);
}

double WaveVolume() { return Volume.load(std::memory_order_relaxed); }

bool IsPlayableWaveFormat(const WaveFormat& format) {
    return format.formatTag == WaveFormatPcm && format.channels == 2 && format.bitsPerSample == 16 &&
           format.blockAlign == 4 && format.framesPerSecond > 0 && format.framesPerSecond <= 384000 &&
           format.bytesPerSecond == format.framesPerSecond * 4;
}

void ReadWaveLoop(WaveDevice& device, uint8_t* destination, uint32_t byteCount) {
    device.reading.store(true);
    const uint8_t* data = device.loopData.load();
    // Acquire: the writer's GetWavePosition released what it wrote to the buffer.
    device.playedBytes.load(std::memory_order_acquire);
    uint32_t taken = 0;
    if (data != nullptr) {
        while (taken < byteCount && device.bytesLeft > 0) {
            uint32_t run = device.loopLength - device.readOffset;
            if (run > byteCount - taken) run = byteCount - taken;
            if (device.bytesLeft != UINT64_MAX && run > device.bytesLeft) run = static_cast<uint32_t>(device.bytesLeft);
            std::memcpy(destination + taken, data + device.readOffset, run);
            taken += run;
            device.readOffset += run;
            if (device.readOffset == device.loopLength) device.readOffset = 0;
            if (device.bytesLeft != UINT64_MAX) device.bytesLeft -= run;
        }
    }
    // The volume acts on what the device takes now, not on the ring two seconds ahead,
    // so that a change is heard within one of the device's own buffers.
    const float volume = Volume.load(std::memory_order_relaxed);
    if (volume != 1.0f && taken > 0) ScaleSamples(destination, taken, volume);
    std::memset(destination + taken, 0, byteCount - taken);
    // Release: the bytes just read are behind the position before anyone who
    // sees the new position may overwrite them.
    if (taken > 0) device.playedBytes.fetch_add(taken, std::memory_order_acq_rel);
    device.reading.store(false);
}

void StartWaveLoop(WaveDevice& device, const WaveHeader& header) {
    StopWaveLoop(device);
    device.loopLength = header.bufferLength & ~3u;
    device.readOffset = 0;
    const bool looping = (header.flags & (WaveHeaderBeginLoop | WaveHeaderEndLoop)) ==
                         (WaveHeaderBeginLoop | WaveHeaderEndLoop);
    if (!looping) {
        device.bytesLeft = device.loopLength;
    } else if (header.loops == UINT32_MAX) {
        device.bytesLeft = UINT64_MAX;
    } else {
        device.bytesLeft = uint64_t(header.loops == 0 ? 1 : header.loops) * device.loopLength;
    }
    device.playedBytes.store(0, std::memory_order_release);
    if (device.loopLength > 0 && header.data != nullptr) device.loopData.store(header.data);
}

void StopWaveLoop(WaveDevice& device) {
    device.loopData.store(nullptr);
    while (device.reading.load()) std::this_thread::yield();
    device.playedBytes.store(0, std::memory_order_release);
}

uint32_t OpenWaveOut(WaveDevice** device, const WaveFormat& format) {
    if (device == nullptr) return WaveErrorBadHandle;
    *device = nullptr;
    if (!IsPlayableWaveFormat(format)) return WaveErrorBadFormat;
    if (SelectedBackend == WaveBackend::Manual) return OpenManualWaveOut(device, format);

    WaveDevice* opened = new WaveDevice{};
    opened->backend = WaveBackend::Sdl;
    const uint32_t result = OpenSdlWaveOut(*opened, format);
    if (result != WaveOk) {
        delete opened;
        return result;
    }
    *device = opened;
    return WaveOk;
}

uint32_t PrepareWaveHeader(WaveDevice* device, WaveHeader* header) {
    if (device == nullptr || header == nullptr) return WaveErrorBadHandle;
    header->flags |= WaveHeaderPrepared;
    header->flags &= ~WaveHeaderDone;
    return WaveOk;
}

uint32_t WriteWaveHeader(WaveDevice* device, WaveHeader* header) {
    if (device == nullptr || header == nullptr) return WaveErrorBadHandle;
    if ((header->flags & WaveHeaderPrepared) == 0) return WaveErrorUnprepared;
    StartWaveLoop(*device, *header);
    if (device->backend == WaveBackend::Manual) {
        NoteManualWaveWrite(*header);
    } else {
        StartSdlWaveOut(*device);
    }
    return WaveOk;
}

uint32_t GetWavePosition(WaveDevice* device, WaveTime* time) {
    if (device == nullptr || time == nullptr) return WaveErrorBadHandle;
    if (device->backend == WaveBackend::Manual && ManualWavePositionFails()) return WaveErrorNoDevice;
    // Acquire: the device has finished reading what lies behind this position.
    // Release (the read-modify-write): what the caller wrote before this call is
    // seen by the device's later reads.
    time->unit = WaveTimeBytes;
    time->bytes = device->playedBytes.fetch_add(0, std::memory_order_acq_rel);
    return WaveOk;
}

uint32_t WaveQueuedFrames(WaveDevice* device) { return device != nullptr ? device->queuedFrames : 0; }

uint32_t PauseWaveOut(WaveDevice* device) {
    if (device == nullptr) return WaveErrorBadHandle;
    if (device->backend == WaveBackend::Manual) {
        SetManualWavePaused(true);
    } else {
        PauseSdlWaveOut(*device);
    }
    return WaveOk;
}

uint32_t RestartWaveOut(WaveDevice* device) {
    if (device == nullptr) return WaveErrorBadHandle;
    if (device->backend == WaveBackend::Manual) {
        SetManualWavePaused(false);
    } else {
        StartSdlWaveOut(*device);
    }
    return WaveOk;
}

uint32_t ResetWaveOut(WaveDevice* device) {
    if (device == nullptr) return WaveErrorBadHandle;
    StopWaveLoop(*device);
    if (device->backend == WaveBackend::Manual) {
        NoteManualWaveReset();
    } else {
        PauseSdlWaveOut(*device);
    }
    return WaveOk;
}

uint32_t UnprepareWaveHeader(WaveDevice* device, WaveHeader* header) {
    if (device == nullptr || header == nullptr) return WaveErrorBadHandle;
    header->flags &= ~WaveHeaderPrepared;
    return WaveOk;
}

uint32_t CloseWaveOut(WaveDevice* device) {
    if (device == nullptr) return WaveErrorBadHandle;
    StopWaveLoop(*device);
    if (device->backend == WaveBackend::Manual) {
        CloseManualWaveOut(device);
        return WaveOk;
    }
    CloseSdlWaveOut(*device);
    delete device;
    return WaveOk;
}
