// Writes the modules that the window tests embed in place of the real tunes:
// MUSIC1.xm .. MUSIC9.xm, short valid modules whose tempo (100 + key number)
// tells which one was loaded, and BROKEN.xm, a header cut short that the loader
// refuses.
//
//   make_window_tunes OUTDIR
#include <cstdio>
#include <string>
#include <vector>

#include "xmwriter.h"

namespace {

std::vector<uint8_t> KeyModule(int key) {
    xmw::ModuleData module;
    module.name = "window key " + std::to_string(key);
    module.channels = 2;
    module.bpm = static_cast<uint16_t>(100 + key);
    module.orders = {0};
    xmw::PatternData pattern = xmw::EmptyPattern(16, 2);
    xmw::At(pattern, 2, 0, 0) = {static_cast<uint8_t>(48 + key), 1, 0, 0, 0};
    module.patterns.push_back(pattern);
    xmw::InstrumentData instrument;
    xmw::SampleData sample;
    for (int i = 0; i < 64; ++i) sample.frames.push_back(i < 32 ? 60 : -60);
    sample.loopType = xmw::ForwardLoop;
    sample.loopLength = 64;
    instrument.samples.push_back(sample);
    module.instruments.push_back(instrument);
    return xmw::WriteXM(module);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_window_tunes OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    for (int key = 1; key <= 9; ++key)
        if (!WriteFile(dir + "/MUSIC" + std::to_string(key) + ".xm", KeyModule(key))) return 1;
    std::vector<uint8_t> broken = KeyModule(1);
    broken.resize(40);
    return WriteFile(dir + "/BROKEN.xm", broken) ? 0 : 1;
}
