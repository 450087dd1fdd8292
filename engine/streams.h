// The stream layer through which a loader reads a module: five client callbacks, handed
// to each load, so that loads on several threads never share a setting.
#pragma once
#include <cstdint>

// The five client callbacks. The handle comes last for read, first for seek and tell.
using StreamOpenCallback = void* (*)(const char* name);
using StreamCloseCallback = void (*)(void* handle);
using StreamReadCallback = int32_t (*)(uint8_t* destination, uint32_t count, void* handle);
// origin: 0 from the start, 1 from the current position, 2 from the end.
using StreamSeekCallback = void (*)(void* handle, int32_t offset, uint8_t origin);
using StreamTellCallback = uint32_t (*)(void* handle);

// A complete set: either all five members are set or the set counts as missing.
struct StreamCallbackSet {
    StreamOpenCallback open;
    StreamCloseCallback close;
    StreamReadCallback read;
    StreamSeekCallback seek;
    StreamTellCallback tell;
};
bool StreamCallbacksComplete(const StreamCallbackSet& callbacks);

// One opened stream, owned by its opener until StreamClose.
struct SongStream {
    uint8_t openMode;   // as given to StreamOpen; never consulted
    void* handle;       // the client handle that open gave
    int32_t userValue;  // as given to StreamOpen; never consulted
    StreamCallbackSet callbacks;  // the set it was opened with
};

// nullptr when the set is incomplete or open gives none.
SongStream* StreamOpen(const StreamCallbackSet& callbacks, const char* name, uint8_t openMode, int32_t userValue);
void StreamClose(SongStream* stream);
int32_t StreamRead(uint8_t* destination, uint32_t count, SongStream* stream);
void StreamSeek(SongStream* stream, int32_t offset, uint8_t origin);
int32_t StreamTell(SongStream* stream);
