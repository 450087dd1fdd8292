// What every format's loader reads a module with: the stream and its size, reads that
// never leave stale bytes, little- and big-endian fields, seeks that stay in the file,
// and the reason a load was refused.
#pragma once
#include <cstdint>

#include "song.h"
#include "streams.h"

// Why a load was refused, for a person: "not an XM module". Empty after a success.
struct LoadError {
    char text[128] = "";
    void Set(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool Empty() const { return text[0] == '\0'; }
};

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline uint16_t GetBig16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// A load's first step: the error cleared, the song's text record made if the caller
// gave none, and named after the format ("XM"). Null, with the reason, when memory runs out.
ModuleText* BeginLoad(Song& song, const char* format, LoadError& error);

// The stream being loaded and how many bytes it holds. Positions in the stream layer
// are signed 32-bit, so no stream is taken as longer than INT32_MAX.
struct Source {
    SongStream* stream;
    uint32_t size;
};

// The stream's size, found by seeking to its end; the stream is back at its start.
uint32_t MeasureSize(SongStream* stream);
uint32_t Position(const Source& source);
uint32_t BytesLeft(const Source& source);
// Reads count bytes. Whatever the stream does not deliver reads as zeros, so a file
// that ends early never leaves stale values behind. Gives the bytes delivered.
uint32_t ReadBytes(Source& source, uint8_t* destination, uint32_t count);
uint16_t Read16(Source& source);
uint32_t Read32(Source& source);
// Absolute seek computed in 64 bits; a target past the end lands at the end.
void SeekTo(Source& source, uint64_t position);
