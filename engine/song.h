// The in-memory song: patterns, instruments, samples and the module's texts. Loading
// fills it (loader.h); ReleaseSong releases it. Once loaded it is read-only: players
// (player.h) keep everything that changes while it plays, so several may play it at once.
#pragma once
#include <cstdint>

#include "rules.h"

struct Player;

// Called once per tick by the renderer; the loader stores TickUpdate.
using TickRoutine = void (*)(Player& player);
// Supplies a sample's data instead of the file: writes byteCount bytes of plain
// (not delta-coded) signed little-endian PCM of the given width to buffer, which
// holds length × 2 + 16 zeroed bytes.
using SampleLoaderCallback = void (*)(uint8_t* buffer, int32_t byteCount, int32_t bits,
                                      int32_t instrumentIndex, int32_t sampleIndex);

// Song::flags: bit 0 chooses the linear frequency table (else the Amiga periods).
constexpr uint16_t SongFlagLinearFrequencies = 0x01;
// An S3M file's header asks for the Amiga's period range (113..856 in its units).
constexpr uint16_t SongFlagAmigaLimits = 0x02;

// Sample::loopMode.
constexpr uint8_t LoopNone = 1;
constexpr uint8_t LoopForward = 2;
constexpr uint8_t LoopPingPong = 4;

// Instrument::volumeEnvelopeFlags and panningEnvelopeFlags.
constexpr uint8_t EnvelopeOn = 0x01;
constexpr uint8_t EnvelopeSustain = 0x02;
constexpr uint8_t EnvelopeLoop = 0x04;

// PatternNote::note beyond the notes 1..96: the key is released.
constexpr uint8_t KeyOffNote = 255;
// Under Scream Tracker 3's rules: the note is cut (shown "^^").
constexpr uint8_t NoteCutNote = 254;
// Impulse Tracker's files: the note fades out by its instrument's fade-out.
constexpr uint8_t NoteFadeNote = 253;
// Impulse Tracker's notes run 1..120 (C-0..B-9); the other formats stop at 96.
constexpr uint8_t HighestItNote = 120;
// An Impulse Tracker song plays its instruments' keyboards (else its samples alone).
constexpr uint16_t SongFlagInstrumentMode = 0x04;

#pragma pack(push, 1)
// One pattern cell, five packed bytes.
struct PatternNote {
    uint8_t note;        // 0 none, 1..96 a note, KeyOffNote
    uint8_t instrument;  // 0 none, 1..128
    uint8_t volume;      // volume-column byte as in the file
    uint8_t effect;      // effect number as in the file
    uint8_t param;       // effect parameter
};
#pragma pack(pop)
static_assert(sizeof(PatternNote) == 5, "cells are five bytes apart");

struct Pattern {
    int32_t rowCount;    // 0..65535
    // rowCount × channelCount cells, row-major; nullptr without rows, and for a pattern
    // the order list does not name (it never plays)
    PatternNote* notes;
};

struct EnvelopePoint {
    uint16_t tick;
    uint16_t value;  // 0..64
};

struct Sample {
    int16_t* data;        // length + 8 frames after the front guard frame; nullptr when length is 0
    uint16_t slot;        // 1 + its place among the song's samples (below MaxSongSamples); 0: of no song
    uint32_t length;      // frames
    uint32_t loopStart;   // first loop frame; 0 without loop
    uint32_t loopLength;  // frames in the loop; length without loop
    uint8_t volume;       // default volume 0..64
    int8_t finetune;      // 1/128 semitone
    uint32_t panning;     // 0..255, 128 centre
    uint8_t bits;         // 8 or 16 as declared; 16 once frames are loaded
    uint8_t loopMode;     // LoopNone, LoopForward or LoopPingPong
    int8_t relativeNote;  // semitones added to every note
    uint32_t c2spd;       // S3M: the rate in Hz that C-4 plays at (ST3's "C2Spd"); IT: C-5's; 0 for other formats
    // Impulse Tracker's samples (the other formats leave these 0):
    uint8_t globalVolume;     // 0..64
    uint8_t panUsed;          // 1: `panning` replaces the channel's pan on each note
    uint8_t sustainMode;      // 0 none, LoopForward or LoopPingPong
    uint32_t sustainStart;    // the sustain loop, played while the key is held
    uint32_t sustainLength;
    uint8_t vibratoSpeed, vibratoDepth, vibratoRate, vibratoType;
};

// Frame storage of a sample: one front guard frame (a copy of frame 0, read when a
// ping-pong reflection at loop start 0 lands a fraction below frame 0), then the
// frames, the guard frame at loopStart + loopLength, and zero frames up to
// length + 8. Sample::data points at frame 0.
constexpr uint32_t SampleFrontGuardFrames = 1;
int16_t* AllocSampleFrames(uint32_t length);  // zeroed; nullptr for length 0
void FreeSampleFrames(int16_t* data);         // nullptr allowed

// Instruments a song holds at most, and samples an instrument.
constexpr int32_t MaxInstruments = 128;
constexpr int32_t MaxInstrumentSamples = 16;
constexpr int32_t MaxSongSamples = MaxInstruments * MaxInstrumentSamples;

// Impulse Tracker's envelopes: up to 25 nodes, each loop given by its first and last node.
constexpr int32_t ItEnvelopeNodes = 25;
constexpr uint8_t ItEnvelopeLoop = 0x02;         // with EnvelopeOn, as the file's flag byte has them
constexpr uint8_t ItEnvelopeSustainLoop = 0x04;
constexpr uint8_t ItEnvelopeCarry = 0x08;        // a new note of the instrument continues where the last one was
constexpr uint8_t ItEnvelopeFilter = 0x80;       // the pitch envelope steers the filter instead
struct ItEnvelopeNode {
    uint16_t tick;
    int8_t value;  // volume 0..64; pan and pitch -32..32
};
struct ItEnvelope {
    uint8_t flags;
    uint8_t count;  // nodes, 0..25
    uint8_t loopStart, loopEnd, sustainStart, sustainEnd;
    ItEnvelopeNode nodes[ItEnvelopeNodes];
};
// One key of an Impulse Tracker keyboard: the note it plays and the song's sample
// (Song::samples, 1-based; 0 none; one past the song's samples plays an empty slot).
struct ItKey {
    uint8_t note;  // 0..119
    uint8_t sample;
};
enum ItEnvelopeKind : uint8_t { ItVolumeEnvelope, ItPanningEnvelope, ItPitchEnvelope };

struct Instrument {
    int32_t sampleCount;  // 0..16
    const Sample* samples[16];  // slots from sampleCount on point at EmptySample; the others owned
    uint8_t noteSampleMap[96];
    EnvelopePoint volumeEnvelope[20];   // first 12 from the file
    EnvelopePoint panningEnvelope[20];  // first 12 from the file; 32 is centre
    uint8_t volumePointCount;
    uint8_t panningPointCount;
    uint8_t volumeSustain;
    uint8_t volumeLoopStart;
    uint8_t volumeLoopEnd;
    uint8_t panningSustain;
    uint8_t panningLoopStart;
    uint8_t panningLoopEnd;
    uint8_t volumeEnvelopeFlags;   // EnvelopeOn, EnvelopeSustain, EnvelopeLoop
    uint8_t panningEnvelopeFlags;  // the same
    uint8_t vibratoType;           // auto-vibrato waveform 0..3
    uint8_t vibratoSweep;          // ticks
    uint8_t vibratoDepth;
    uint8_t vibratoRate;           // phase step per tick
    uint16_t fadeout;              // per tick after key off, 1/65536 of full; twice the file value
    // Impulse Tracker's instruments (the other formats leave these 0):
    ItKey keyboard[120];
    ItEnvelope envelopes[3];       // by ItEnvelopeKind
    uint8_t globalVolume;          // 0..128
    uint8_t panUsed;               // 1: defaultPan replaces the channel's pan on each note
    uint8_t defaultPan;            // 0..255
    uint8_t newNoteAction, duplicateCheckType, duplicateCheckAction;
    int8_t pitchPanSeparation;     // -32..32
    uint8_t pitchPanCentre;        // 0..119
    uint8_t randomVolume, randomPan;
    uint8_t filterCutoff, filterResonance;  // bit 7: used
};

// Samples an Impulse Tracker song keeps (a cell or a key names one by a byte).
constexpr int32_t MaxSongSamplesIt = 255;

// Texts of the module that playback does not need, as the loader read them: the bytes
// as stored (trackers pad with blanks or NULs), each ended by a NUL. Trackers also keep
// the song's message in the instrument and sample names.
struct ModuleText {
    char format[8];       // the format's name in the loader table: "XM", "MOD", "S3M"
    char name[21];
    char tracker[21];
    uint16_t version;     // format version as stored: 0x0104 for the usual XM layout
    uint32_t extensions;  // what the load met beyond the format's usual layout (the loader's bits)
    char signature[5];    // a MOD's mark naming its layout ("M.K."); empty for other formats
    char* message;        // the song's message (IT), lines ended by '\n'; owned, nullptr without one
    uint16_t compatibleVersion;  // IT: the oldest tracker version that plays the file
    char instrumentNames[MaxInstruments][23];                      // of the song's instrumentCount instruments
    char sampleNames[MaxInstruments][MaxInstrumentSamples][23];  // of each instrument's kept samples
    char songSampleNames[MaxSongSamplesIt][27];  // of Song::samples (IT)
};

// Impulse Tracker's MIDI macros as a song embeds them: the 16 parametered ones that SF0..SFF
// select for Z00..Z7F, and the 128 fixed ones Z80..ZFF run; each up to ItMacroChars
// characters (hex digits, letters standing for values, blanks), NUL-padded.
constexpr int32_t ItMacroChars = 32;
struct ItMidiMacros {
    char parametered[16][ItMacroChars];
    char fixed[128][ItMacroChars];
};

struct Song {
    Pattern* patterns;        // patternSlotCount entries
    Instrument* instruments;  // instrumentCount entries
    int16_t songLength;       // order entries that play, 1..256 after a load
    int16_t restartPosition;  // order index after the last entry
    int16_t channelCount;     // 1..32 after a load
    int32_t usedPatternCount;  // 1 + the highest pattern the order list names
    int32_t patternSlotCount;  // patterns held: the larger of that and the stored count
    int16_t instrumentCount;   // 0..128
    uint16_t flags;            // SongFlagLinearFrequencies
    int16_t defaultSpeed;      // ticks per row at the start
    int16_t defaultBpm;        // tempo at the start
    uint8_t orders[256];       // pattern numbers, the first songLength entries play
    uint8_t initialGlobalVolume;  // 64
    uint8_t channelPans[32];      // each channel's pan 0..255 under PlaybackRules::channelPans
    TickRoutine tickRoutine;
    SampleLoaderCallback sampleLoader;
    // The playback rules that suit the module, chosen by the loader from its format and
    // content; a client may choose others after the load, before any player starts.
    PlaybackRules rules;
    // The module's own mix level in dB, added to the one its rules give (an S3M file's
    // master volume); 0 for the other formats.
    double levelDb;
    ModuleText* text;  // owned; never nullptr after a load
    // Impulse Tracker's songs: samples held by the song (the instruments' keyboards, or the
    // cells in sample mode, name them), owned; each channel's volume 0..64 and whether
    // it is switched off; how far apart the channels pan (0..128).
    Sample* samples;
    int16_t sampleCount;
    uint8_t channelVolumes[32];
    uint32_t disabledChannels;  // bit c: channel c plays no notes
    uint32_t surroundChannels;  // bit c: channel c starts in surround (IT)
    uint8_t panSeparation;
    // The MIDI macros an IT file embeds (owned); nullptr: Impulse Tracker's defaults.
    ItMidiMacros* midiMacros;
};

// Engine-wide zero-filled placeholders, never freed and never written.
extern const Sample EmptySample;
extern const Instrument EmptyInstrument;

// Releases a song with everything it owns; nullptr is allowed. No player may be playing it.
void ReleaseSong(Song* song);
