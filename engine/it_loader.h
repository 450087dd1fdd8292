// The IT loader: an Impulse Tracker module (or one saved in its layout by another
// tracker) into a Song.
#pragma once
#include <cstddef>
#include <cstdint>

#include "module_reader.h"
#include "song.h"

struct SongStream;

// The fixed part of an IT header, before its order list.
constexpr uint32_t ItHeaderBytes = 192;

// What an IT load met beyond the plain layout (ModuleText::extensions).
enum ItExtension : uint32_t {
    // Samples stored compressed (IT 2.14 / 2.15).
    ItExtensionCompressedSamples = 0x01,
    // Compressed samples whose data is damaged or cut short; they play silent from there.
    ItExtensionCompressedNotDecoded = 0x02,
    // Stereo samples: their left and right channels are mixed into one.
    ItExtensionStereoSamples = 0x04,
    // The file ends before all of its patterns or sample data.
    ItExtensionTruncated = 0x08,
    // Notes on channels beyond 32, which play silent.
    ItExtensionChannelsDropped = 0x10,
    // Sustain loops: the sample loops there while its key is held.
    ItExtensionSustainLoops = 0x20,
    // Instruments in the old (1.x) layout.
    ItExtensionOldInstruments = 0x40,
    // More instruments than the song model holds (128); the rest play silent.
    ItExtensionInstrumentsDropped = 0x80,
    // The header's flags: linear slides, old effects, compatible Gxx, instrument mode.
    ItExtensionLinearSlides = 0x100,
    ItExtensionOldEffects = 0x200,
    ItExtensionCompatibleGxx = 0x400,
    ItExtensionInstrumentMode = 0x800,
    // Instruments whose notes play on past the next note (new note actions other than cut).
    ItExtensionNewNoteActions = 0x1000,
    // Instruments with a default cutoff or resonance, or a filter envelope.
    ItExtensionFilters = 0x2000,
    // A channel in surround, played at the centre.
    ItExtensionSurround = 0x4000,
    // Samples with a vibrato of their own, which is not played yet.
    ItExtensionSampleVibrato = 0x8000,
};

// True when the stream holds an IT module.
bool RecognisesIT(const uint8_t* head, uint32_t headBytes, uint32_t size);
// Fills a zero-filled song from the stream; its rules are Impulse Tracker's. False with
// the reason in `error` when refused.
bool LoadIT(Song& song, SongStream* stream, LoadError& error);

// A compressed sample's stored bytes (from its pointer to the end of the file) into
// `frames` 16-bit frames (8-bit values × 256). False when they could not be decoded; the
// frames are then silent from where decoding stopped.
bool DecodeCompressedItSample(const uint8_t* data, size_t size, bool wide, bool it215, int16_t* frames,
                              uint32_t count);
