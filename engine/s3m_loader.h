// The S3M loader: a Scream Tracker 3 module (or one saved in its layout by another
// tracker) into a Song.
#pragma once
#include <cstdint>

#include "module_reader.h"
#include "song.h"

struct SongStream;

// Where an S3M file keeps its mark "SCRM", and the size of its fixed header.
constexpr uint32_t S3mSignatureOffset = 44;
constexpr uint32_t S3mHeaderBytes = 96;

// What an S3M load met beyond the plain layout (ModuleText::extensions).
enum S3mExtension : uint32_t {
    // AdLib (FM) instruments, which play silent here.
    S3mExtensionAdlib = 0x01,
    // Stereo samples: their left and right channels are mixed into one.
    S3mExtensionStereoSamples = 0x02,
    // Samples in a packed form ST3 never wrote; they play silent.
    S3mExtensionPackedSamples = 0x04,
    // The file ends before all of its patterns or sample data.
    S3mExtensionTruncated = 0x08,
    // Volume slides act on the row tick too (ST3.00's way, or the header's flag).
    S3mExtensionFastSlides = 0x10,
    // The header asks for the Amiga's period limits.
    S3mExtensionAmigaLimits = 0x20,
};

// True when the stream holds an S3M module.
bool RecognisesS3M(const uint8_t* head, uint32_t headBytes, uint32_t size);
// Fills a zero-filled song from the stream; its rules are Scream Tracker 3's. False with
// the reason in `error` when refused.
bool LoadS3M(Song& song, SongStream* stream, LoadError& error);
