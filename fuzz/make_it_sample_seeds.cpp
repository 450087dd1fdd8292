// Writes seeds for fuzz_it_sample into DIRECTORY: packed signals of both widths and both
// codings in the decoding form, and a few inputs of the round-trip form.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "itpack.h"

namespace {

bool Write(const std::string& path, uint8_t setting, uint32_t frames, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> bytes = {setting, static_cast<uint8_t>(frames), static_cast<uint8_t>(frames >> 8)};
    bytes.insert(bytes.end(), body.begin(), body.end());
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_it_sample_seeds DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    // A decaying tone with a silent tail: widths fall and rise through every kind of change.
    const uint32_t lengths[] = {40, 700, 0x8000 + 20};
    for (uint32_t frames : lengths) {
        std::vector<int16_t> tone(frames);
        for (uint32_t i = 0; i < frames; ++i) {
            const double level = i < frames * 3 / 4 ? 30000.0 * std::exp(-8.0 * i / frames) : 0.0;
            tone[i] = static_cast<int16_t>(std::lround(level * std::sin(i * 0.07)));
        }
        std::vector<int8_t> tone8(frames);
        for (uint32_t i = 0; i < frames; ++i) tone8[i] = static_cast<int8_t>(tone[i] / 256);
        for (bool it215 : {false, true}) {
            const uint8_t coding = it215 ? 2 : 0;
            const std::string name = dir + "/tone" + std::to_string(frames) + (it215 ? "-215" : "-214");
            ok &= Write(name + "-8", coding, frames, PackItSample8(tone8.data(), frames, it215));
            ok &= Write(name + "-16", coding | 1, frames, PackItSample16(tone.data(), frames, it215));
        }
    }
    ok &= Write(dir + "/roundtrip-8", 4, 300, {0, 1, 2, 3, 200, 10, 10, 10, 0x80, 0x7F});
    ok &= Write(dir + "/roundtrip-16-215", 4 | 2 | 1, 0x4100, {0x00, 0x80, 0xFF, 0x7F, 0x10, 0x00, 0x00, 0x00});
    if (!ok) std::fprintf(stderr, "make_it_sample_seeds: cannot write to %s\n", dir.c_str());
    return ok ? 0 : 1;
}
