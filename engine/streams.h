// The stream layer through which the loader reads a module, and the resource
// reader that serves a module embedded in the executable.
#pragma once
#include <cstdint>

// The five client callbacks. The handle comes last for read, first for seek and tell.
using StreamOpenCallback = void* (*)(const char* name);
using StreamCloseCallback = void (*)(void* handle);
using StreamReadCallback = int32_t (*)(uint8_t* destination, uint32_t count, void* handle);
// origin: 0 from the start, 1 from the current position, 2 from the end.
using StreamSeekCallback = void (*)(void* handle, int32_t offset, uint8_t origin);
using StreamTellCallback = uint32_t (*)(void* handle);

// The installed set: either all five members are set or none is.
struct StreamCallbackSet {
    StreamOpenCallback open;
    StreamCloseCallback close;
    StreamReadCallback read;
    StreamSeekCallback seek;
    StreamTellCallback tell;
};
extern StreamCallbackSet StreamCallbacks;

// Installs all five, or clears the set when any one of them is missing.
void SetStreamCallbacks(StreamOpenCallback open, StreamCloseCallback close, StreamReadCallback read,
                        StreamSeekCallback seek, StreamTellCallback tell);
bool StreamCallbacksInstalled();

// One opened stream, owned by its opener until StreamClose.
struct SongStream {
    uint8_t openMode;   // as given to StreamOpen; never consulted
    void* handle;       // the client handle that open gave
    int32_t userValue;  // as given to StreamOpen; never consulted
};

// nullptr when no callbacks are installed or open gives none.
SongStream* StreamOpen(const char* name, uint8_t openMode, int32_t userValue);
void StreamClose(SongStream* stream);
int32_t StreamRead(uint8_t* destination, uint32_t count, SongStream* stream);
void StreamSeek(SongStream* stream, int32_t offset, uint8_t origin);
int32_t StreamTell(SongStream* stream);

// The resource reader's handle.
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
