// Loading an XM module through the stream layer into a new Song.
#pragma once
#include <cstdint>

#include "song.h"

struct SongStream;

// nullptr on failure; LoadErrorText() then says why.
Song* LoadSong(const char* name, SampleLoaderCallback sampleLoader);
bool LoadXM(Song& song, SongStream* stream);
// Why the last LoadSong failed, e.g. "not an XM module"; "" after a success.
const char* LoadErrorText();

// Texts of the module that playback does not need, as the last LoadXM read them: the
// bytes as stored (trackers pad with blanks or NULs), each ended by a NUL. Trackers
// also keep the song's message in the instrument and sample names.
struct ModuleText {
    char name[21];
    char tracker[21];
    uint16_t version;  // format version, 0x0104 for the usual layout
    char instrumentNames[128][23];   // of the song's instrumentCount instruments
    char sampleNames[128][16][23];   // of each instrument's sampleCount samples
};
const ModuleText& LoadedModuleText();
