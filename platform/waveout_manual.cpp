// The manual backend: a device without sound whose play position moves only when
// a test plays it or sets it. One such device can be open at a time.
#include <atomic>
#include <cstring>

#include "waveout_device.h"

namespace {
WaveDevice ManualDevice{};
// Plain fields: changed only by the thread that opens, writes, resets and closes.
ManualWaveState Seen{};
bool OpenFails = false;
std::atomic<bool> PositionFails{false};
// Set while the device is open; PlayManualWave may run on another thread.
std::atomic<bool> ManualOpen{false};
// Set by PauseWaveOut: the device then plays silence and its position stays.
std::atomic<bool> ManualPaused{false};
}  // namespace

void SetManualWavePaused(bool paused) {
    ManualPaused.store(paused);
    Seen.paused = paused;
}

uint32_t OpenManualWaveOut(WaveDevice** device, const WaveFormat& format) {
    if (OpenFails || ManualOpen.load()) return WaveErrorNoDevice;
    ManualDevice.backend = WaveBackend::Manual;
    ManualDevice.sdlDevice = 0;
    ManualDevice.queuedFrames = 0;
    ManualDevice.loopLength = 0;
    ManualDevice.readOffset = 0;
    ManualDevice.bytesLeft = 0;
    ManualDevice.playedBytes.store(0);
    Seen.open = true;
    Seen.started = false;
    Seen.paused = false;
    ManualPaused.store(false);
    Seen.opens += 1;
    Seen.format = format;
    ManualOpen.store(true);
    *device = &ManualDevice;
    return WaveOk;
}

void NoteManualWaveWrite(const WaveHeader& header) {
    Seen.started = true;
    Seen.writes += 1;
    Seen.header = header;
}

void NoteManualWaveReset() {
    Seen.started = false;
    Seen.resets += 1;
}

bool ManualWavePositionFails() { return PositionFails.load(); }

void CloseManualWaveOut(WaveDevice*) {
    ManualOpen.store(false);
    Seen.open = false;
    Seen.started = false;
    Seen.closes += 1;
}

ManualWaveState GetManualWaveState() {
    ManualWaveState state = Seen;
    state.playedBytes = ManualDevice.playedBytes.load(std::memory_order_acquire);
    return state;
}

void SetManualWaveOpenFails(bool fails) { OpenFails = fails; }

void SetManualWavePositionFails(bool fails) { PositionFails.store(fails); }

void PlayManualWave(uint32_t byteCount, uint8_t* heard) {
    if (ManualPaused.load()) {
        if (heard != nullptr) std::memset(heard, 0, byteCount);
        return;
    }
    // Read in slices so that `heard` may be null without a scratch buffer.
    uint8_t slice[4096];
    while (byteCount > 0) {
        const uint32_t run = byteCount < sizeof(slice) ? byteCount : uint32_t(sizeof(slice));
        ReadWaveLoop(ManualDevice, heard != nullptr ? heard : slice, run);
        if (heard != nullptr) heard += run;
        byteCount -= run;
    }
}

void SetManualWavePosition(uint32_t bytes) {
    ManualDevice.reading.store(true);
    if (ManualDevice.loopData.load() != nullptr) {
        ManualDevice.readOffset = bytes % ManualDevice.loopLength;
        ManualDevice.playedBytes.exchange(bytes, std::memory_order_acq_rel);
    }
    ManualDevice.reading.store(false);
}
