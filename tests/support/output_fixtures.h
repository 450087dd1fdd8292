// Songs and helpers for the output-stage and command-line tests.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "song.h"
#include "xmwriter.h"

// A song without patterns whose tick routine only moves the clock: each call is
// one tick, `speed` ticks make a row, 64 rows an order. Nothing sounds.
Song* MakeClockSong(int16_t speed = 6, int16_t bpm = 125);
void FreeClockSong(Song* song);
// Ticks the clock songs have run since the last reset (relaxed; read it after
// synchronising with the thread that rendered).
extern std::atomic<int64_t> ClockTicks;

// A module that sounds from its first frame and changes every row: a looped
// waveform on every channel, a different note per row and channel.
xmw::ModuleData MelodyModule(int channels, int patterns = 2);
// Writes the module to a fresh temporary file and gives its path.
std::string WriteTempModule(const xmw::ModuleData& module, const std::string& stem);

// A fresh path in the temporary directory (nothing is created).
std::string TempPath(const std::string& stem, const std::string& extension);
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// Polls `condition` every millisecond until it holds; false after `limit` (a
// guard against a hang, not a timing requirement).
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::milliseconds(20000));
