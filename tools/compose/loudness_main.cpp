// tunecrate-loudness: the loudness and width figures of rendered tunes.
//   tunecrate-loudness FILE.wav ...
// One line per file: integrated loudness, side/mid energy, sample peak, clipped
// samples and length. Exit status 1 when a file cannot be measured.
#include <cstdio>
#include <string>

#include "loudness.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tunecrate-loudness FILE.wav ...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        compose::LoudnessFigures figures;
        std::string error;
        if (!compose::MeasureWavFile(argv[i], figures, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            status = 1;
            continue;
        }
        std::printf("%s: %s\n", argv[i], compose::FormatFigures(figures).c_str());
    }
    return status;
}
