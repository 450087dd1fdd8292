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

// What the last LoadXM met beyond the usual 1.04 layout (ModuleText::extensions).
enum LoadExtension : uint32_t {
    // Version 1.02 or 1.03: every instrument and sample header before the patterns, all
    // sample data after the last pattern; in 1.02 also 8-byte pattern headers with the
    // row count in one byte.
    ExtensionOldLayout = 0x01,
    // A pattern header, or the header of an instrument with samples, of another size than
    // its layout's usual one, taken as declared: the next record starts where it says.
    ExtensionDeclaredSizes = 0x02,
    // Samples stored as 4-bit ADPCM.
    ExtensionAdpcmSamples = 0x04,
    // An instrument with more than 16 samples; the first 16 are kept.
    ExtensionManySamples = 0x08,
};

// Texts of the module that playback does not need, as the last LoadXM read them: the
// bytes as stored (trackers pad with blanks or NULs), each ended by a NUL. Trackers
// also keep the song's message in the instrument and sample names.
struct ModuleText {
    char name[21];
    char tracker[21];
    uint16_t version;     // format version as stored: 0x0104 for the usual layout
    uint32_t extensions;  // LoadExtension bits
    char instrumentNames[128][23];   // of the song's instrumentCount instruments
    char sampleNames[128][16][23];   // of each instrument's sampleCount samples (the kept ones)
};
const ModuleText& LoadedModuleText();
