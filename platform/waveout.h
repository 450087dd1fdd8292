// Wave output: one device that plays one 16-bit stereo buffer in an endless loop
// and reports how many bytes it has played. Two backends: SDL2 audio (the real
// sound) and a manual device whose play position a test moves by hand.
//
// Calls on one device come from one thread (the engine's main thread), except
// GetWavePosition, which the feeder thread calls while the device plays. The
// device reads the buffer on its own thread; the hand-over is an atomic byte
// count: the device advances it (release) after it has read bytes, and
// GetWavePosition reads it with acquire and releases in turn, so that whatever the
// caller wrote before one call is seen by every later read of the device.
#pragma once
#include <cstdint>
#include <thread>

// Results: 0 is success, anything else a failure.
constexpr uint32_t WaveOk = 0;
constexpr uint32_t WaveErrorNoDevice = 2;   // no output device could be opened
constexpr uint32_t WaveErrorBadFormat = 32; // the format is not 16-bit stereo PCM
constexpr uint32_t WaveErrorBadHandle = 5;  // null device or header
constexpr uint32_t WaveErrorUnprepared = 34; // header written before it was prepared

constexpr uint16_t WaveFormatPcm = 1;

struct WaveFormat {
    uint16_t formatTag;        // WaveFormatPcm
    uint16_t channels;         // 2
    uint32_t framesPerSecond;  // e.g. 44100
    uint32_t bytesPerSecond;   // framesPerSecond × blockAlign
    uint16_t blockAlign;       // bytes per frame: channels × bitsPerSample / 8
    uint16_t bitsPerSample;    // 16
    uint16_t extraSize;        // 0
};

// Header flags.
constexpr uint32_t WaveHeaderDone = 0x01;
constexpr uint32_t WaveHeaderPrepared = 0x02;
constexpr uint32_t WaveHeaderBeginLoop = 0x04;
constexpr uint32_t WaveHeaderEndLoop = 0x08;

// Describes a buffer handed to the device. With both loop flags the device plays
// the buffer `loops` times (0xFFFFFFFF: until reset); otherwise once.
struct WaveHeader {
    uint8_t* data;           // interleaved 16-bit frames, left first; not owned
    uint32_t bufferLength;   // bytes, a whole number of frames
    uint32_t bytesRecorded;  // unused for output
    uintptr_t user;          // caller's value, untouched
    uint32_t flags;          // WaveHeader* bits
    uint32_t loops;          // plays of a looping buffer
};

constexpr uint32_t WaveTimeBytes = 4;

// A play position. The device answers in bytes; a caller checks `unit`.
struct WaveTime {
    uint32_t unit;   // WaveTimeBytes
    uint32_t bytes;  // bytes played since the write, across loops; wraps at 2^32
};

struct WaveDevice;  // opaque; one per open

// Opens the default output device, paused, for 16-bit stereo PCM. On success
// *device is set; on failure it is nullptr and the result says why.
uint32_t OpenWaveOut(WaveDevice** device, const WaveFormat& format);
// Marks the header prepared; the buffer must stay valid until it is unprepared.
uint32_t PrepareWaveHeader(WaveDevice* device, WaveHeader* header);
// Hands the prepared buffer to the device and starts playing it from byte 0.
uint32_t WriteWaveHeader(WaveDevice* device, WaveHeader* header);
// The bytes played so far. Safe to call from another thread while the device plays.
uint32_t GetWavePosition(WaveDevice* device, WaveTime* time);
// Frames the device has read but not yet played (its own buffer): what is heard lies
// this far behind the position. 0 for the manual backend.
uint32_t WaveQueuedFrames(WaveDevice* device);
// Holds the device where it is: the position stops and nothing more is read until
// RestartWaveOut, which plays on from there.
uint32_t PauseWaveOut(WaveDevice* device);
uint32_t RestartWaveOut(WaveDevice* device);
// Stops playing. When it returns the device no longer reads the buffer.
uint32_t ResetWaveOut(WaveDevice* device);
// Clears the prepared flag; the buffer may then be released.
uint32_t UnprepareWaveHeader(WaveDevice* device, WaveHeader* header);
// Stops playing if still needed and releases the device.
uint32_t CloseWaveOut(WaveDevice* device);

// Gives the thread that feeds a device real-time (first-in, first-out) scheduling,
// above every normal thread, and a name (15 characters at most) for tools like
// top -H. False when the system refuses the scheduling (without the privilege);
// the thread then carries on at normal priority.
bool RaiseFeederThread(std::thread& thread, const char* name);

// The level every device plays at, 0 (silent) to 1 (the samples as given, the
// default); beyond that range it is clamped, and NaN counts as 1. Takes effect on the
// next run of samples a device reads, from any thread; lock-free.
void SetWaveVolume(double volume);
double WaveVolume();

enum class WaveBackend {
    Sdl,     // SDL2 audio: the default output device (SDL_AUDIODRIVER selects the driver)
    Manual,  // no sound; the position moves only when a test moves it
};
// Chooses the backend for the next OpenWaveOut; Sdl at program start.
void SelectWaveBackend(WaveBackend backend);

// --- The manual backend, for tests ---------------------------------------------

// What the manual device has seen; counters grow over the whole run.
struct ManualWaveState {
    bool open;
    bool started;           // written and not reset since
    bool paused;            // held by PauseWaveOut
    uint32_t opens;         // successful opens
    uint32_t closes;
    uint32_t resets;
    uint32_t writes;
    WaveFormat format;      // of the last open
    WaveHeader header;      // copy of the last header written
    uint32_t playedBytes;   // the position GetWavePosition reports
};
ManualWaveState GetManualWaveState();
// Makes the next opens fail (with WaveErrorNoDevice) while set.
void SetManualWaveOpenFails(bool fails);
// Makes GetWavePosition fail while set (it then leaves the record untouched).
void SetManualWavePositionFails(bool fails);
// Plays byteCount bytes as the device would: copies them from the buffer at the
// current position, wrapping at its end, into `heard` (may be nullptr), then
// advances the position. Gives silence and leaves the position unless the device
// is started. Call from one thread at a time.
void PlayManualWave(uint32_t byteCount, uint8_t* heard);
// Moves the position to `bytes` without reading the buffer (a jump, a stall, a wrap).
void SetManualWavePosition(uint32_t bytes);
