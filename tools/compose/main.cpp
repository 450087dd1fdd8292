// tunecrate-compose: builds an XM module from a score.
//   tunecrate-compose SCORE -o MODULE [--draft]
// --draft builds even when one pass misses the score's declared time.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "score.h"

int main(int argc, char** argv) {
    std::string input, output;
    compose::CompileOptions options;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-o" && i + 1 < argc) output = argv[++i];
        else if (arg == "--draft") options.checkTime = false;
        else if (arg == "--quiet") quiet = true;
        else if (input.empty() && arg[0] != '-') input = arg;
        else {
            std::fprintf(stderr, "usage: tunecrate-compose SCORE -o MODULE [--draft] [--quiet]\n");
            return 2;
        }
    }
    if (input.empty() || output.empty()) {
        std::fprintf(stderr, "usage: tunecrate-compose SCORE -o MODULE [--draft] [--quiet]\n");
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
