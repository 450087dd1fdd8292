// Stream callbacks that serve bytes held in memory: the composer measures the modules
// it writes through them, and the tests and the fuzzer load modules built in memory.
#pragma once
#include <cstddef>
#include <cstdint>

#include "streams.h"

// The bytes that every stream this thread opens from now on serves, under any name (each
// thread serves its own, so that loads on several threads do not meet). They must stay
// valid while a stream is open. More than INT32_MAX bytes are served as INT32_MAX
// (stream positions are signed 32-bit).
void ServeMemoryBytes(const uint8_t* data, size_t size);

// The callbacks; the handle is the stream's own position over the bytes. Seeks behave
// like the resource reader's (see ClampedSeekTarget).
void* MemoryOpen(const char* name);
void MemoryClose(void* handle);
int32_t MemoryRead(uint8_t* destination, uint32_t count, void* handle);
void MemorySeek(void* handle, int32_t offset, uint8_t origin);
uint32_t MemoryTell(void* handle);
// The five as one set, for LoadSong.
StreamCallbackSet MemoryStreamCallbacks();

// Streams opened and not yet closed through these callbacks, on all threads.
int OpenMemoryStreams();
