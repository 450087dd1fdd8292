#include "streams.h"

#include "support.h"

bool StreamCallbacksComplete(const StreamCallbackSet& c) {
    return c.open != nullptr && c.close != nullptr && c.read != nullptr && c.seek != nullptr && c.tell != nullptr;
}

SongStream* StreamOpen(const StreamCallbackSet& callbacks, const char* name, uint8_t openMode, int32_t userValue) {
    if (!StreamCallbacksComplete(callbacks)) return nullptr;
    void* handle = callbacks.open(name);
    if (handle == nullptr) return nullptr;
    auto* stream = static_cast<SongStream*>(MemAllocZeroed(1, sizeof(SongStream)));
    stream->openMode = openMode;
    stream->userValue = userValue;
    stream->handle = handle;
    stream->callbacks = callbacks;
    return stream;
}

void StreamClose(SongStream* stream) {
    if (stream == nullptr) return;
    stream->callbacks.close(stream->handle);
    MemFree(stream);
}

int32_t StreamRead(uint8_t* destination, uint32_t count, SongStream* stream) {
    if (stream == nullptr) return 0;
    return stream->callbacks.read(destination, count, stream->handle);
}

void StreamSeek(SongStream* stream, int32_t offset, uint8_t origin) {
    if (stream == nullptr) return;
    stream->callbacks.seek(stream->handle, offset, origin);
}

int32_t StreamTell(SongStream* stream) {
    if (stream == nullptr) return 0;
    return static_cast<int32_t>(stream->callbacks.tell(stream->handle));
}
