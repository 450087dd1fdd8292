// The MOD loader: a ProTracker module, its multichannel kin, or an old 15-sample
// Soundtracker module, into a Song.
#pragma once
#include <cstdint>

#include "module_reader.h"
#include "song.h"

struct SongStream;

// Where a MOD file keeps its signature, and the header of the 15-sample layout, which has none.
constexpr uint32_t ModSignatureOffset = 1080;
constexpr uint32_t SoundtrackerHeaderBytes = 600;

// What a MOD load met beyond the plain layout (ModuleText::extensions).
enum ModExtension : uint32_t {
    // The old 15-sample layout without a signature.
    ModExtensionFifteenSamples = 0x01,
    // StarTrekker's 8-channel layout: each pattern stored as two 4-channel halves.
    ModExtensionSplitPatterns = 0x02,
    // A loop start given in bytes where in words the loop would run past the sample's end.
    ModExtensionByteLoopStart = 0x04,
    // The file ends before all of its patterns or sample data.
    ModExtensionTruncated = 0x08,
};

// The channels a 31-sample signature announces, 0 for none that this loader knows.
int32_t ModSignatureChannels(const uint8_t signature[4]);
// The note (1..) of a ProTracker period as a cell stores it, 0 for period 0; C-1 (856)
// is the engine's note 37 (C-3), whose Amiga period is 4 × 856.
uint8_t ModPeriodToNote(uint32_t period);

// True when the stream holds a 31-sample MOD with a known signature.
bool RecognisesMOD(const uint8_t* head, uint32_t headBytes, uint32_t size);
// True when the stream's header is a plausible 15-sample Soundtracker module's.
bool RecognisesSoundtracker(const uint8_t* head, uint32_t headBytes, uint32_t size);
// Fills a zero-filled song from the stream; its rules are ProTracker's. False with the
// reason in `error` when refused.
bool LoadMOD(Song& song, SongStream* stream, LoadError& error);
