/*
 * Prepares a song for loading and gives format readers helpers over a stream bounded by a known
 * size. BeginLoad clears the error, creates the song's text block only if it is absent, and
 * records the format name. MeasureSize supplies the size that BytesLeft and SeekTo measure
 * against. Reads zero-fill their buffers, so a short or failed read yields zeros instead of stale
 * bytes.
 */
#include "module_reader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "support.h"

void LoadError::Set(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // vsnprintf truncates to the buffer and always terminates it.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
}

ModuleText* BeginLoad(Song& song, const char* format, LoadError& error) {
    error = LoadError{};
    if (song.text == nullptr) song.text = static_cast<ModuleText*>(MemAllocZeroed(1, sizeof(ModuleText)));
    if (song.text == nullptr) {
        error.Set("out of memory");
        return nullptr;
    }
    // Copying at most size - 1 bytes leaves the last byte, zeroed at allocation, as the
    // terminator.
    std::strncpy(song.text->format, format, sizeof(song.text->format) - 1);
    return song.text;
}

uint32_t MeasureSize(SongStream* stream) {
    StreamSeek(stream, 0, 2);
    int32_t end = StreamTell(stream);
    StreamSeek(stream, 0, 0);
    // The stream is left at its start, and a failed or empty tell gives 0.
    return end > 0 ? static_cast<uint32_t>(end) : 0;
}

uint32_t Position(const Source& source) {
    int32_t position = StreamTell(source.stream);
    return position > 0 ? static_cast<uint32_t>(position) : 0;
}

uint32_t BytesLeft(const Source& source) {
    uint32_t position = Position(source);
    return position < source.size ? source.size - position : 0;
}

uint32_t ReadBytes(Source& source, uint8_t* destination, uint32_t count) {
    // With 4 bytes asked and 1 delivered, the result is that byte followed by three zeros.
    MemFill(destination, 0, count);
    int32_t delivered = StreamRead(destination, count, source.stream);
    if (delivered <= 0) return 0;
    return static_cast<uint32_t>(delivered) < count ? static_cast<uint32_t>(delivered) : count;
}

uint16_t Read16(Source& source) {
    uint8_t b[2];
    ReadBytes(source, b, 2);
    return Get16(b);
}

uint32_t Read32(Source& source) {
    uint8_t b[4];
    ReadBytes(source, b, 4);
    return Get32(b);
}

void SeekTo(Source& source, uint64_t position) {
    // Clamping to the size also keeps the position in range for the int32 cast.
    if (position > source.size) position = source.size;
    StreamSeek(source.stream, static_cast<int32_t>(position), 0);
}
