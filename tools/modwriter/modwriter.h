// Writes MOD modules from plain descriptions, for tests and fuzz seeds: the 31-sample
// layout under any signature, or the old 15-sample one without.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace modw {

struct Sample {
    std::string name;
    std::vector<int8_t> frames;  // even count: lengths are stored in words
    uint8_t finetune = 0;        // low nibble, -8..7 as stored
    uint8_t volume = 64;
    uint32_t loopStart = 0;      // bytes (even)
    uint32_t loopLength = 0;     // bytes (even); 0 or 2: no loop
};

// One 4-byte cell: an Amiga period (0 none), a sample number 0..31, an effect 0..15 and its parameter.
struct Cell {
    uint16_t period = 0;
    uint8_t sample = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
};

// 64 rows of `channels` cells, row-major.
struct Pattern {
    std::vector<Cell> cells;
};
Pattern EmptyPattern(int channels);
Cell& At(Pattern& pattern, int channels, int row, int channel);

struct Module {
    std::string title;
    std::string signature = "M.K.";  // 4 characters; "" writes the 15-sample layout
    int channels = 4;                // cells per row as written
    std::vector<Sample> samples;     // up to 31 (15 without signature); the rest are empty
    std::vector<uint8_t> orders;     // the song length is their count
    uint8_t restart = 127;
    std::vector<Pattern> patterns;   // written in order: as many as the file is to hold
};

std::vector<uint8_t> WriteMOD(const Module& module);

}  // namespace modw
