// tunecrate-loudness: the loudness and width figures of rendered tunes.
//   tunecrate-loudness FILE.wav ...
//   tunecrate-loudness --parts SCORE ...
// One line per file: integrated loudness, side/mid energy, sample peak, clipped
// samples and length. With --parts, each score is composed and its tune rendered per
// part (the channels its `parts` line names): the melody against the rest, the drums
// and the bass against the mix, the energy per band, the loop join and the dips of the
// sustained parts at their note changes. Exit status 1 when a file cannot be measured.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "loader.h"
#include "loudness.h"
#include "memorystream.h"
#include "part_measures.h"
#include "score.h"

namespace {

bool MeasureScore(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::fprintf(stderr, "%s: cannot read the file\n", path), false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    compose::Score score;
    std::string error;
    compose::CompileOptions options;
    options.checkTime = false;
    if (!compose::CompileScore(text, path, score, error, options)) return std::fprintf(stderr, "%s\n", error.c_str()), false;
    const std::vector<uint8_t> bytes = xmw::WriteXM(score.module);
    ServeMemoryBytes(bytes.data(), bytes.size());
    Song* song = LoadSong(MemoryStreamCallbacks(), "score").song;
    if (song == nullptr) return std::fprintf(stderr, "%s: the module does not load\n", path), false;
    std::printf("%s: %s\n", path, compose::FormatParts(compose::MeasureParts(*song, score.parts)).c_str());
    std::fflush(stdout);
    ReleaseSong(song);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool parts = argc >= 2 && std::strcmp(argv[1], "--parts") == 0;
    if (argc < 2 + parts) {
        std::fprintf(stderr, "usage: tunecrate-loudness FILE.wav ...\n       tunecrate-loudness --parts SCORE ...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1 + parts; i < argc; ++i) {
        if (parts) {
            if (!MeasureScore(argv[i])) status = 1;
            continue;
        }
        loudness::LoudnessFigures figures;
        std::string error;
        if (!loudness::MeasureWavFile(argv[i], figures, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            status = 1;
            continue;
        }
        std::printf("%s: %s\n", argv[i], loudness::FormatFigures(figures).c_str());
    }
    return status;
}
