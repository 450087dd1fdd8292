// The device record the wave output backends share, and the one routine that
// plays the looping buffer into a destination on the device's reading thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "waveout.h"

struct WaveDevice {
    WaveBackend backend;
    uint32_t sdlDevice;  // SDL audio device id; 0 for the manual backend
    // Frames a backend holds after reading them and before they are heard.
    uint32_t queuedFrames;

    // The play position GetWavePosition reports: bytes read since the write,
    // growing across loops and wrapping at 2^32. Only the reading side advances it.
    std::atomic<uint32_t> playedBytes;
    // The buffer being played; nullptr while the device is stopped. Set with
    // release after the fields below, so the reading side sees them whole.
    std::atomic<const uint8_t*> loopData;
    // Raised by the reading side while it may touch loopData's bytes; the reset
    // waits for it to drop after clearing loopData (both sequentially consistent,
    // so one of the two always sees the other).
    std::atomic<bool> reading;

    uint32_t loopLength;  // bytes in the buffer
    // Owned by the reading side once the buffer is published.
    uint32_t readOffset;  // next byte to read, 0..loopLength - 1
    uint64_t bytesLeft;   // bytes still to play; UINT64_MAX for an endless loop
};

// Fills `destination` with `byteCount` bytes from the looping buffer (silence where
// there is none), then advances the play position by the bytes taken from it.
void ReadWaveLoop(WaveDevice& device, uint8_t* destination, uint32_t byteCount);
// Makes the device play `header` from its start (the reading side is idle).
void StartWaveLoop(WaveDevice& device, const WaveHeader& header);
// Stops reading; on return the reading side no longer touches the buffer.
void StopWaveLoop(WaveDevice& device);
// Checks that the format is 16-bit stereo PCM with consistent sizes.
bool IsPlayableWaveFormat(const WaveFormat& format);

// The backends; each is selected by SelectWaveBackend and called through the
// public operations once the common checks have passed.
uint32_t OpenSdlWaveOut(WaveDevice& device, const WaveFormat& format);
void StartSdlWaveOut(WaveDevice& device);
void PauseSdlWaveOut(WaveDevice& device);
void CloseSdlWaveOut(WaveDevice& device);

uint32_t OpenManualWaveOut(WaveDevice** device, const WaveFormat& format);
void NoteManualWaveWrite(const WaveHeader& header);
void NoteManualWaveReset();
bool ManualWavePositionFails();
void SetManualWavePaused(bool paused);
void CloseManualWaveOut(WaveDevice* device);
