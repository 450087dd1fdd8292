// The XM loader: a FastTracker 2 Extended Module into a Song.
#pragma once
#include <cstdint>

#include "module_reader.h"
#include "song.h"

struct SongStream;

// What an XM load met beyond the usual 1.04 layout (ModuleText::extensions).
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

// True when the first bytes of a stream are an XM module's (its identification text).
bool RecognisesXM(const uint8_t* head, uint32_t headBytes, uint32_t size);
// Fills a zero-filled song from the stream, its texts into song.text (made if missing);
// the rules that suit it are FT2's, or the engine's own for a module of our composer.
// False with the reason in `error` when the module is refused; the song may then hold
// part of the module and is for ReleaseSong only.
bool LoadXM(Song& song, SongStream* stream, LoadError& error);
