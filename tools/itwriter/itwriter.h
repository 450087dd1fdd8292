// Writes IT modules from plain descriptions, for tests and fuzz seeds: the header with
// its flags, channel pans and volumes, orders and message, instruments in the new or old
// layout (keyboard, envelopes), samples (8- or 16-bit, signed or unsigned, mono or
// stereo, loops and sustain loops, or marked compressed with bytes as given) and
// packed patterns.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace itw {

struct Sample {
    std::string name;
    std::vector<int16_t> frames;  // the left channel (or the only one), as 16-bit values
    std::vector<int16_t> right;   // a stereo sample's right channel: as many frames
    bool sixteenBit = false;      // else the top byte of each frame is written
    bool isSigned = true;
    uint8_t globalVolume = 64, volume = 64;
    uint8_t pan = 32;             // 0..64; written with bit 7 (used) when panUsed
    bool panUsed = false;
    uint32_t c5speed = 8363;
    uint32_t loopStart = 0, loopEnd = 0;        // a loop when loopEnd > loopStart
    uint32_t sustainStart = 0, sustainEnd = 0;  // a sustain loop when sustainEnd > sustainStart
    bool pingPong = false, sustainPingPong = false;
    // Marks the sample compressed: `compressedBytes` are written as its data, and
    // `frames` only gives its length.
    bool compressed = false;
    bool it215 = false;  // the compressed bytes use the 2.15 coding (second integration)
    std::vector<uint8_t> compressedBytes;
};

struct Envelope {
    uint8_t flags = 0;  // bit 0 on, 1 loop, 2 sustain loop, 7 filter (pitch envelope)
    std::vector<std::pair<int8_t, uint16_t>> nodes;  // (value, tick)
    uint8_t loopStart = 0, loopEnd = 0, sustainStart = 0, sustainEnd = 0;
};

struct Instrument {
    std::string name;
    uint8_t newNoteAction = 0;  // 0 cut, 1 continue, 2 note off, 3 note fade
    uint8_t duplicateCheckType = 0, duplicateCheckAction = 0;  // off/note/sample/instrument; cut/off/fade
    uint16_t fadeout = 0;
    uint8_t globalVolume = 128;
    uint8_t defaultPan = 0x80 | 32;  // bit 7: not used
    // 120 (note, sample) keys; empty: every note plays itself on `sample`.
    std::vector<std::pair<uint8_t, uint8_t>> keyboard;
    uint8_t sample = 1;
    Envelope volume, panning, pitch;
    uint8_t filterCutoff = 0, filterResonance = 0;  // bit 7: used; 0..127 below
};

// One cell as IT stores it: note 0..119, 255 off, 254 cut, 253 fade, or none (NoNote);
// instrument 0 none; volume column byte or NoVolume; effect 0 none or 1..26 for A..Z.
constexpr int NoNote = -1;
constexpr int NoVolume = -1;
struct Cell {
    int note = NoNote;
    uint8_t instrument = 0;
    int volume = NoVolume;
    uint8_t effect = 0;
    uint8_t param = 0;
};
Cell Note(int note, int instrument, int volume = NoVolume);
Cell Effect(char letter, uint8_t param);

// rows × 64 channels, row-major.
struct Pattern {
    int rows = 64;
    std::vector<Cell> cells = std::vector<Cell>(64 * 64);
    Cell& At(int row, int channel) { return cells[static_cast<size_t>(row) * 64 + channel]; }
    void Resize(int rowCount) {
        rows = rowCount;
        cells.assign(static_cast<size_t>(rowCount) * 64, Cell{});
    }
};

struct Module {
    std::string title;
    std::vector<uint8_t> orders;  // as stored: 254 skip, 255 end
    std::vector<Instrument> instruments;
    std::vector<Sample> samples;
    std::vector<Pattern> patterns;
    std::string message;
    uint16_t version = 0x0214, compatible = 0x0214;
    uint16_t flags = 0x0D;  // stereo, instruments, linear slides
    uint8_t globalVolume = 128, mixVolume = 48, speed = 6, tempo = 125, separation = 128;
    std::vector<uint8_t> channelPans;     // 64 at most; the rest 32
    std::vector<uint8_t> channelVolumes;  // 64 at most; the rest 64
    bool oldInstruments = false;          // the 1.x instrument layout
    // The embedded MIDI configuration (special bit 3), after an edit history of
    // editHistoryEntries entries (special bit 1, when above 0): the macros SF0.. and Z80..
    // as given, the rest empty.
    bool midiConfiguration = false;
    uint16_t editHistoryEntries = 0;
    std::vector<std::string> parameteredMacros, fixedMacros;
    // The writer's own damage, for tests: the file is cut to this many bytes (0 keeps it).
    size_t cutTo = 0;
};

std::vector<uint8_t> WriteIT(const Module& module);

}  // namespace itw
