// Loading modules from bytes in memory, for the tests and the loader fuzzer.
// Free of GoogleTest so that the fuzzer can build it too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "memory_stream.h"
#include "song.h"
#include "xmwriter.h"
#include "loader.h"

// Overwrite a little-endian field of a written module, to damage it on purpose.
inline void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t v) {
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    Put16(bytes, at, static_cast<uint16_t>(v));
    Put16(bytes, at + 2, static_cast<uint16_t>(v >> 16));
}

struct SongDeleter {
    void operator()(Song* song) const { ReleaseSong(song); }
};
using SongPtr = std::unique_ptr<Song, SongDeleter>;

// The reason the last load through these helpers on this thread gave ("" when it loaded).
const char* LastLoadErrorText();
// LoadSong over the memory callbacks, as the loader gives it.
LoadResult LoadModuleResult(const std::vector<uint8_t>& bytes, SampleLoaderCallback sampleLoader = nullptr);
// The same, to play by the engine's own rules; nullptr when refused (*error says why).
SongPtr LoadModuleBytes(const std::vector<uint8_t>& bytes, SampleLoaderCallback sampleLoader = nullptr,
                        LoadError* error = nullptr);

// A module far larger than any real song, made piece by piece so that a test never
// holds it whole: `patterns` stored patterns of 65535 rows on 32 channels, every cell
// a one-byte empty cell (2 MiB a pattern), played in the order `orders`; no instruments.
class TallModule {
public:
    TallModule(uint32_t patterns, const std::vector<uint8_t>& orders);
    uint64_t Size() const;
    // The count bytes from `at` on (zeros past the end).
    void Bytes(uint64_t at, uint8_t* out, size_t count) const;
    // Stream callbacks that serve it under any name, as LoadModuleBytes does for bytes
    // in memory; it must outlive the streams opened. One tall module is served at a time.
    StreamCallbackSet Install() const;
    // Writes it to a file a piece at a time; false on failure.
    bool WriteTo(const std::string& path) const;

    static constexpr uint32_t Rows = 65535;
    static constexpr uint32_t Channels = 32;
    static constexpr uint64_t PatternBytes = 9 + uint64_t{Rows} * Channels;

private:
    std::vector<uint8_t> header_;  // the module header, up to the first pattern
    uint32_t patterns_;
};

// Our own fixture modules, also written to tests/fixtures/ and used as fuzz seeds.
// A short, pleasant four-channel loop: lead, bass, chords and a hi-hat.
xmw::ModuleData DemoModule();
// The smallest complete module: two channels, one short pattern, one looping sample.
xmw::ModuleData SmallModule();
// An instrument of 23 samples (8-bit, 16-bit and ADPCM), whose key map names slots up to
// 23, then one more instrument; one pattern plays both, slots past 16 included. In the
// layout that `version` chooses.
xmw::ModuleData ManySamplesModule(uint16_t version);
// Named modules covering the loader's paths (packings, 16-bit and ping-pong samples,
// envelopes, empty instruments, created patterns, the old layout, declared header sizes,
// ADPCM samples, instruments of more than 16 samples); the demo and the small one included.
struct NamedModule {
    const char* name;
    xmw::ModuleData module;
};
std::vector<NamedModule> SeedModules();

// The first field in which two loaded songs differ, described; "" when they are the same
// song bit for bit: header fields, orders, every pattern cell, every instrument field and
// every sample's fields and frames with their guard frames. Playback fields are not compared.
std::string SongDifference(const Song& a, const Song& b);

// The first requirement of the song model that a loaded song breaks, described for a
// test failure or a fuzzer finding; "" when the song keeps all of them. Also reads the
// last frame of every sample's storage, so an address checker sees a short buffer.
std::string ModelViolation(const Song& song);
