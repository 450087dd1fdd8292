#include <cstdio>
#include <cstring>

#include "cli.h"

namespace {
void PrintUsage(FILE* out) {
    std::fputs(
        "usage: tunecrate-cli info FILE|--tune N [--json]\n"
        "       tunecrate-cli render FILE|--tune N -o OUT.wav [--seconds S] [--loops N]\n"
        "       tunecrate-cli play FILE|--tune N [--seconds S]\n",
        out);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    const char* verb = argv[1];
    if (std::strcmp(verb, "info") == 0) return RunInfo(argc - 1, argv + 1);
    if (std::strcmp(verb, "render") == 0) return RunRender(argc - 1, argv + 1);
    if (std::strcmp(verb, "play") == 0) return RunPlay(argc - 1, argv + 1);
    if (std::strcmp(verb, "--help") == 0 || std::strcmp(verb, "-h") == 0) {
        PrintUsage(stdout);
        return 0;
    }
    std::fprintf(stderr, "tunecrate-cli: unknown command '%s'\n", verb);
    PrintUsage(stderr);
    return 2;
}
