// Loading modules held in memory, for tests that build modules with the XM writer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "memorystream.h"

#include "streams.h"

// Serves `size` bytes at `data` under any name on this thread and gives the memory
// callbacks. The bytes must stay valid while a stream is open.
StreamCallbackSet InstallMemoryStream(const uint8_t* data, size_t size);
