// The wave output operations common to both backends, and the loop reader.
#include "waveout.h"

#include <cstring>
#include <thread>

#include "waveout_device.h"

namespace {
WaveBackend SelectedBackend = WaveBackend::Sdl;
}  // namespace

void SelectWaveBackend(WaveBackend backend) { SelectedBackend = backend; }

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
