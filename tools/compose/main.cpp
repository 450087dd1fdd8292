// tunecrate-compose: builds an XM module from a score.
//   tunecrate-compose SCORE -o MODULE [--draft] [--quiet] [--solo 1,4-5]
// --draft builds even when one pass misses the score's declared time. --solo keeps
// the sound of the listed channels only (their flow effects stay everywhere), to
// measure the level of one part against the others.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "score.h"

namespace {

// "1,4-5" as a set of 0-based channels; false when the text is not such a list.
bool ParseChannels(const std::string& text, std::vector<bool>& keep) {
    keep.assign(32, false);
    size_t at = 0;
    while (at < text.size()) {
        size_t comma = text.find(',', at);
        std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        int first = 0, last = 0;
        char dash = 0;
        int read = std::sscanf(item.c_str(), "%d%c%d", &first, &dash, &last);
        if (read == 1) last = first;
        else if (read != 3 || dash != '-') return false;
        if (first < 1 || last > 32 || last < first) return false;
        for (int c = first; c <= last; ++c) keep[c - 1] = true;
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return true;
}

// Silences every channel not kept; speed, tempo, jumps, breaks, loops and delays stay.
void KeepOnly(xmw::ModuleData& module, const std::vector<bool>& keep) {
    for (xmw::PatternData& pattern : module.patterns)
        for (size_t i = 0; i < pattern.cells.size(); ++i) {
            if (keep[i % module.channels]) continue;
            xmw::Cell& c = pattern.cells[i];
            bool flow = c.effect == 0x0B || c.effect == 0x0D || c.effect == 0x0F || c.effect == 0x10 ||
                        c.effect == 0x11 || (c.effect == 0x0E && ((c.param >> 4) == 6 || (c.param >> 4) == 14));
            c = flow ? xmw::Cell{0, 0, 0, c.effect, c.param} : xmw::Cell{};
        }
}

const char* const Usage = "usage: tunecrate-compose SCORE -o MODULE [--draft] [--quiet] [--solo CHANNELS]\n";

}  // namespace

int main(int argc, char** argv) {
    std::string input, output;
    compose::CompileOptions options;
    bool quiet = false;
    std::vector<bool> keep;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-o" && i + 1 < argc) output = argv[++i];
        else if (arg == "--draft") options.checkTime = false;
        else if (arg == "--quiet") quiet = true;
        else if (arg == "--solo" && i + 1 < argc && ParseChannels(argv[i + 1], keep)) ++i;
        else if (input.empty() && arg[0] != '-') input = arg;
        else {
            std::fputs(Usage, stderr);
            return 2;
        }
    }
    if (input.empty() || output.empty()) {
        std::fputs(Usage, stderr);
        return 2;
    }
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read the score\n", input.c_str());
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    compose::Score score;
    std::string error;
    if (!compose::CompileScore(text, input, score, error, options)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (!keep.empty()) KeepOnly(score.module, keep);
    std::vector<uint8_t> bytes = xmw::WriteXM(score.module);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "%s: cannot write the module\n", output.c_str());
        return 1;
    }
    if (!quiet)
        std::printf("%s: \"%s\", %zu bytes, one pass %s\n", output.c_str(), score.module.name.c_str(), bytes.size(),
                    compose::FormatLength(score.pass.Seconds()).c_str());
    return 0;
}
