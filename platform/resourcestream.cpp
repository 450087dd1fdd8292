#include "resourcestream.h"

#include <cstring>

#include "resources.h"
#include "streamseek.h"

const char* TuneResourceType = "TUN";

void* ResOpen(const char* name) {
    auto* resource = new ResourceStream{0, 0, nullptr};
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // A missing resource leaves the stream empty: size 0, no data.
    if (FindEmbeddedResource(TuneResourceType, name, &data, &size)) {
        resource->data = data;
        resource->size = size;
    }
    return resource;
}

void ResClose(void* resourceStream) { delete static_cast<ResourceStream*>(resourceStream); }

int32_t ResRead(uint8_t* destination, uint32_t count, void* resourceStream) {
    auto* resource = static_cast<ResourceStream*>(resourceStream);
    if (resource == nullptr) return 0;
    uint32_t n = resource->size - resource->position;
    if (count < n) n = count;
    // The result is signed; a single read never delivers more than it can express.
    if (n > static_cast<uint32_t>(INT32_MAX)) n = INT32_MAX;
    if (n == 0) return 0;  // nothing to copy, and a missing resource has no data to copy from
    std::memcpy(destination, resource->data + resource->position, n);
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

StreamCallbackSet ResourceStreamCallbacks() { return {ResOpen, ResClose, ResRead, ResSeek, ResTell}; }
