// Loading a module through the stream layer into a new Song, in whichever format the
// stream's content shows: a table of formats, each with its content test and loader.
#pragma once
#include <cstdint>

#include "module_reader.h"
#include "song.h"
#include "streams.h"

// A load's outcome: the song (nullptr when refused) with its texts in song->text, and
// the reason a refused load gives.
struct LoadResult {
    Song* song;
    LoadError error;
};

// Opens the stream of that name through the callbacks and loads the module it holds.
// The song records the playback rules that suit it (Song::rules).
LoadResult LoadSong(const StreamCallbackSet& callbacks, const char* name, SampleLoaderCallback sampleLoader = nullptr);

// Bytes of a stream's start that the content tests see (fewer when the stream is shorter).
constexpr uint32_t ModuleHeadBytes = 2048;

// One row of the loader table.
struct ModuleFormat {
    const char* name;  // as ModuleText::format gives it: "XM"
    // True when the stream's first bytes (headBytes of them) show this format; `size` is
    // the whole stream's.
    bool (*recognises)(const uint8_t* head, uint32_t headBytes, uint32_t size);
    // Fills a zero-filled song from the stream; false with the reason on refusal.
    bool (*load)(Song& song, SongStream* stream, LoadError& error);
};
extern const ModuleFormat ModuleFormats[];
extern const int32_t ModuleFormatCount;
