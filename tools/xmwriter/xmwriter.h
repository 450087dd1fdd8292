// Builds XM modules in memory: the test fixtures, the fuzz seeds and the tune
// composer all use it. Values are written as given; nothing is validated, so a
// test can build a module that breaks the format on purpose.
//
// The layout follows ModuleData::version: 0x0102 and 0x0103 write the old layout (every
// instrument and sample header right after the module header, then the patterns, then
// the data of every sample), and 0x0102 also the short pattern header (8 bytes, the row
// count in one byte as rows - 1); any other version the usual 1.04 layout.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xmw {

struct Cell {
    uint8_t note = 0;        // 0 none, 1..96, 97 key off
    uint8_t instrument = 0;  // 0 none, 1..128
    uint8_t volume = 0;      // volume-column byte
    uint8_t effect = 0;
    uint8_t param = 0;
};

enum class Packing {
    Best,     // a lead-byte cell when all five fields are set, a mask cell otherwise
    Plain,    // every cell as note + four bytes (notes must be below 0x80)
    Mask,     // every cell as a mask byte and the fields it names
};

struct PatternData {
    uint16_t rows = 64;
    std::vector<Cell> cells;  // rows × channels, row-major; resized by the writer if short
    Packing packing = Packing::Best;
    bool emptyAsZeroSize = true;  // an all-empty pattern stores packed size 0 and no cells
    // Stored header length; unset: the layout's own (9, or 8 in version 1.02). A longer
    // header is padded with zeros up to it, a shorter one is stored whole all the same.
    std::optional<uint32_t> headerLength;
};

struct EnvelopeData {
    std::vector<std::array<uint16_t, 2>> points;  // (tick, value), up to 12 are written
    uint8_t sustain = 0;
    uint8_t loopStart = 0;
    uint8_t loopEnd = 0;
    uint8_t flags = 0;           // bit 0 on, bit 1 sustain, bit 2 loop
    int pointCountOverride = -1;  // stored point count when >= 0, else points.size()
};

enum LoopType : uint8_t { NoLoop = 0, ForwardLoop = 1, PingPongLoop = 2 };

struct SampleData {
    std::string name;
    std::vector<int16_t> frames;  // 8-bit samples: values -128..127
    bool sixteenBit = false;
    uint8_t loopType = NoLoop;    // also stored as given (so 3 is possible)
    uint32_t loopStart = 0;       // frames
    uint32_t loopLength = 0;      // frames
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t panning = 128;
    int8_t relativeNote = 0;
    uint8_t extraTypeBits = 0;    // ORed into the type byte
    // 8-bit only: stored as 4-bit ADPCM (a table of 16 steps, then one index per frame),
    // marked by 0xAD in the reserved byte. Exact when the frames step by at most 16
    // different differences; otherwise each frame takes the step that comes nearest.
    bool adpcm = false;
};

struct InstrumentData {
    std::string name;
    std::vector<SampleData> samples;
    std::array<uint8_t, 96> noteSampleMap{};
    EnvelopeData volumeEnvelope;
    EnvelopeData panningEnvelope;
    uint8_t vibratoType = 0;
    uint8_t vibratoSweep = 0;
    uint8_t vibratoDepth = 0;
    uint8_t vibratoRate = 0;
    uint16_t fadeout = 0;             // as in the file (the loader doubles it)
    // Stored instrument header size; the header is padded or cut to it. Unset: the
    // layout's own (263; 243 in the old layout, 33 there for an instrument without samples).
    std::optional<uint32_t> headerSize;
    uint32_t sampleHeaderSize = 40;   // stored only: sample headers are 40 bytes, as players read them
    int sampleCountOverride = -1;     // stored sample count when >= 0
};

struct ModuleData {
    std::string name;
    std::string tracker = "TuneCrate xmwriter";
    uint16_t version = 0x0104;
    uint32_t headerSize = 276;
    uint16_t channels = 4;
    uint16_t restartPosition = 0;
    bool linearFrequencies = true;
    uint16_t speed = 6;
    uint16_t bpm = 125;
    std::vector<uint8_t> orders;  // song length = orders.size() unless overridden
    int songLengthOverride = -1;
    int patternCountOverride = -1;
    std::vector<PatternData> patterns;
    std::vector<InstrumentData> instruments;
};

// Where the writer put things, so a test can damage a file precisely.
struct Layout {
    std::vector<size_t> patternOffsets;
    std::vector<size_t> instrumentOffsets;
    std::vector<std::vector<size_t>> sampleHeaderOffsets;  // per instrument
    std::vector<std::vector<size_t>> sampleDataOffsets;    // per instrument
};

std::vector<uint8_t> WriteXM(const ModuleData& module, Layout* layout = nullptr);

// A pattern of the given size with every cell empty.
PatternData EmptyPattern(uint16_t rows, uint16_t channels);
// Cell access in a pattern of `channels` channels.
Cell& At(PatternData& pattern, uint16_t channels, int row, int channel);

}  // namespace xmw
