#include "memorystream.h"

#include <atomic>
#include <cstring>

#include "streamseek.h"

namespace {

struct MemoryHandle {
    const uint8_t* data;
    uint32_t size;
    uint32_t position;  // 0 .. size
};

thread_local const uint8_t* ServedData = nullptr;
thread_local uint32_t ServedSize = 0;
std::atomic<int> OpenCount{0};

}  // namespace

void ServeMemoryBytes(const uint8_t* data, size_t size) {
    ServedData = data;
    ServedSize = size > INT32_MAX ? INT32_MAX : static_cast<uint32_t>(size);
}

void* MemoryOpen(const char*) {
    ++OpenCount;
    return new MemoryHandle{ServedData, ServedSize, 0};
}

void MemoryClose(void* handle) {
    if (handle == nullptr) return;
    --OpenCount;
    delete static_cast<MemoryHandle*>(handle);
}

int32_t MemoryRead(uint8_t* destination, uint32_t count, void* handle) {
    auto* h = static_cast<MemoryHandle*>(handle);
    if (h == nullptr) return 0;
    uint32_t n = h->size - h->position;
    if (count < n) n = count;
    if (n == 0) return 0;
    std::memcpy(destination, h->data + h->position, n);
    h->position += n;
    return static_cast<int32_t>(n);
}

void MemorySeek(void* handle, int32_t offset, uint8_t origin) {
    auto* h = static_cast<MemoryHandle*>(handle);
    if (h != nullptr) h->position = ClampedSeekTarget(h->position, h->size, offset, origin);
}

uint32_t MemoryTell(void* handle) {
    auto* h = static_cast<MemoryHandle*>(handle);
    return h == nullptr ? 0 : h->position;
}

int OpenMemoryStreams() { return OpenCount.load(); }

StreamCallbackSet MemoryStreamCallbacks() { return {MemoryOpen, MemoryClose, MemoryRead, MemorySeek, MemoryTell}; }
