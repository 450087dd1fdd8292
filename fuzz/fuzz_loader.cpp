// libFuzzer target: arbitrary bytes through a memory stream into LoadSong. Every
// module that loads must keep the song model's requirements, and ReleaseSong must
// release all of it (the leak checker sees what it misses).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "loader_fixtures.h"
#include "song.h"
#include "loader.h"
#include "memorystream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ServeMemoryBytes(data, size);
    Song* song = LoadSong(MemoryStreamCallbacks(), "fuzz").song;
    if (song == nullptr) return 0;
    std::string violation = ModelViolation(*song);
    if (!violation.empty()) {
        std::fprintf(stderr, "loaded song breaks the model: %s\n", violation.c_str());
        std::abort();
    }
    ReleaseSong(song);
    return 0;
}
