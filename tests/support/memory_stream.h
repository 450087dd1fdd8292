// Stream callbacks that serve a module held in memory, for tests that load modules
// built with the XM writer.
#pragma once
#include <cstddef>
#include <cstdint>

// Installs stream callbacks that serve `size` bytes at `data` under any name. The
// bytes must stay valid while a stream is open. Seeks behave like the resource
// reader's: positions are unsigned and limited to the size.
void InstallMemoryStream(const uint8_t* data, size_t size);
// Streams opened and not yet closed through the memory callbacks.
int OpenMemoryStreams();
