// Writes S3M modules from plain descriptions, for tests and fuzz seeds: the header with
// its channel settings, orders and optional pan table, sample instruments (8- or 16-bit,
// signed or unsigned, mono or stereo) or AdLib ones, and packed patterns.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace s3mw {

struct Instrument {
    std::string name;
    uint8_t type = 1;               // 1 sample, 2 AdLib melody (no data is written for it)
    std::vector<int16_t> frames;    // the left channel (or the only one), as 16-bit values
    std::vector<int16_t> right;     // a stereo sample's right channel: as many frames
    bool sixteenBit = false;        // else the top byte of each frame is written
    uint8_t volume = 64;
    uint32_t c2spd = 8363;
    uint32_t loopStart = 0, loopEnd = 0;  // frames; a loop when loopEnd > loopStart
};

// One cell as ST3 stores it: note byte (255 none, 254 cut, octave << 4 | semitone),
// instrument 0 none, volume 255 none, effect 0 none or 1..26 for A..Z.
struct Cell {
    uint8_t note = 255;
    uint8_t instrument = 0;
    uint8_t volume = 255;
    uint8_t effect = 0;
    uint8_t param = 0;
};
Cell Note(int octave, int semitone, int instrument, int volume = 255);
Cell Effect(char letter, uint8_t param);

// 64 rows of 32 channels, row-major.
struct Pattern {
    std::vector<Cell> cells = std::vector<Cell>(64 * 32);
    Cell& At(int row, int channel) { return cells[static_cast<size_t>(row) * 32 + channel]; }
};

struct Module {
    std::string title;
    std::vector<uint8_t> channelSettings;  // 32 at most; the rest 255 (unused)
    std::vector<uint8_t> orders;           // as stored: 254 skip, 255 end
    std::vector<Instrument> instruments;
    std::vector<Pattern> patterns;
    std::vector<uint8_t> pans;             // a pan table when not empty (32 bytes, bit 5 set to use)
    uint16_t flags = 0;
    uint16_t version = 0x1320;
    bool unsignedSamples = true;
    uint8_t globalVolume = 64, speed = 6, tempo = 125, masterVolume = 0xB0;
};

std::vector<uint8_t> WriteS3M(const Module& module);

}  // namespace s3mw
