// Stream callbacks that read a module from a file on disk: the command-line tool and
// the window load modules from paths through them.
#pragma once
#include <cstdint>
#include <string>

#include "streams.h"

// The five callbacks; with them LoadSong's name is a path. The
// handle is the open file. FileOpen gives none for a path that is not a readable
// regular file or one longer than INT32_MAX bytes (stream positions are signed 32-bit). Seeks behave like the resource reader's (see
// ClampedSeekTarget).
void* FileOpen(const char* path);
void FileClose(void* handle);
int32_t FileRead(uint8_t* destination, uint32_t count, void* handle);
void FileSeek(void* handle, int32_t offset, uint8_t origin);
uint32_t FileTell(void* handle);
// The five as one set, for LoadSong.
StreamCallbackSet FileStreamCallbacks();

// Why FileOpen would refuse the path, for a person ("it is a FIFO, not a file", "it is
// over 2 GiB, too large for the loader", or the system's reason), or "" when it would
// open it. Never blocks: anything but a regular file is judged without opening it.
std::string FileOpenProblem(const char* path);
