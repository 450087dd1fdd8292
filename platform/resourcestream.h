// The resource reader: stream callbacks that serve a module embedded in the executable
// (see resources.h), found by the type TuneResourceType and the stream's name.
#pragma once
#include <cstdint>

#include "streams.h"

// The reader's handle.
struct ResourceStream {
    uint32_t size;        // bytes in the resource
    uint32_t position;    // 0 .. size
    const uint8_t* data;  // the embedded bytes; not owned; nullptr for a missing resource
};

// Resource type under which ResOpen looks names up ("TUN" for the tunes).
extern const char* TuneResourceType;

// The resource callbacks; their handle is a ResourceStream. ResOpen never gives
// nullptr: a missing resource gives an empty stream.
void* ResOpen(const char* name);
void ResClose(void* resourceStream);
int32_t ResRead(uint8_t* destination, uint32_t count, void* resourceStream);
void ResSeek(void* resourceStream, int32_t offset, uint8_t origin);
uint32_t ResTell(void* resourceStream);
// The five as one set, for LoadSong.
StreamCallbackSet ResourceStreamCallbacks();
