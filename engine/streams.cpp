#include "streams.h"

#include "resources.h"
#include "streamseek.h"
#include "support.h"

StreamCallbackSet StreamCallbacks{};
const char* TuneResourceType = "TUN";

void SetStreamCallbacks(StreamOpenCallback open, StreamCloseCallback close, StreamReadCallback read,
                        StreamSeekCallback seek, StreamTellCallback tell) {
    if (open && close && read && seek && tell) {
        StreamCallbacks = {open, close, read, seek, tell};
    } else {
        StreamCallbacks = {};
    }
}

bool StreamCallbacksInstalled() { return StreamCallbacks.open != nullptr; }

SongStream* StreamOpen(const char* name, uint8_t openMode, int32_t userValue) {
    if (!StreamCallbacksInstalled()) return nullptr;
    auto* stream = static_cast<SongStream*>(MemAllocZeroed(1, sizeof(SongStream)));
    stream->openMode = openMode;
    stream->userValue = userValue;
    void* handle = StreamCallbacks.open(name);
    if (handle == nullptr) {
        MemFree(stream);
        return nullptr;
    }
    stream->handle = handle;
    return stream;
}

void StreamClose(SongStream* stream) {
    if (stream == nullptr) return;
    StreamCallbacks.close(stream->handle);
    MemFree(stream);
}

int32_t StreamRead(uint8_t* destination, uint32_t count, SongStream* stream) {
    if (stream == nullptr) return 0;
    return StreamCallbacks.read(destination, count, stream->handle);
}

void StreamSeek(SongStream* stream, int32_t offset, uint8_t origin) {
    if (stream == nullptr) return;
    StreamCallbacks.seek(stream->handle, offset, origin);
}

int32_t StreamTell(SongStream* stream) {
    if (stream == nullptr) return 0;
    return static_cast<int32_t>(StreamCallbacks.tell(stream->handle));
}

void* ResOpen(const char* name) {
    auto* resource = static_cast<ResourceStream*>(MemAllocZeroed(1, sizeof(ResourceStream)));
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // A missing resource leaves the stream empty: size 0, no data.
    if (FindEmbeddedResource(TuneResourceType, name, &data, &size)) {
        resource->data = data;
        resource->size = size;
    }
    resource->position = 0;
    return resource;
}

void ResClose(void* resourceStream) { MemFree(resourceStream); }

int32_t ResRead(uint8_t* destination, uint32_t count, void* resourceStream) {
    auto* resource = static_cast<ResourceStream*>(resourceStream);
    if (resource == nullptr) return 0;
    uint32_t n = resource->size - resource->position;
    if (count < n) n = count;
    // The result is signed; a single read never delivers more than it can express.
    if (n > static_cast<uint32_t>(INT32_MAX)) n = INT32_MAX;
    if (n == 0) return 0;  // nothing to copy, and a missing resource has no data to copy from
    MemCopy(destination, resource->data + resource->position, n);
    resource->position += n;
    return static_cast<int32_t>(n);
}

void ResSeek(void* resourceStream, int32_t offset, uint8_t origin) {
    auto* resource = static_cast<ResourceStream*>(resourceStream);
    if (resource != nullptr) resource->position = ClampedSeekTarget(resource->position, resource->size, offset, origin);
}

uint32_t ResTell(void* resourceStream) {
    auto* resource = static_cast<ResourceStream*>(resourceStream);
    return resource == nullptr ? 0 : resource->position;
}
