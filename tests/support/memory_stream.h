// Loading modules held in memory, for tests that build modules with the XM writer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "memorystream.h"

// Serves `size` bytes at `data` under any name and installs the memory callbacks. The
// bytes must stay valid while a stream is open.
void InstallMemoryStream(const uint8_t* data, size_t size);
