#include <cstdio>
#include <cstring>

#include "cli_text.h"
#include "cli.h"

#ifndef TUNECRATE_VERSION
#define TUNECRATE_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintToolHelp(stderr);
        return 2;
    }
    const char* verb = argv[1];
    if (std::strcmp(verb, "--help") == 0 || std::strcmp(verb, "-h") == 0) {
        PrintToolHelp(stdout);
        return 0;
    }
    if (std::strcmp(verb, "--version") == 0) {
        std::printf("tunecrate-cli %s\n", TUNECRATE_VERSION);
        return 0;
    }
    if (std::strcmp(verb, "info") == 0) return RunInfo(argc - 1, argv + 1);
    if (std::strcmp(verb, "render") == 0) return RunRender(argc - 1, argv + 1);
    if (std::strcmp(verb, "play") == 0) return RunPlay(argc - 1, argv + 1);
    if (std::strcmp(verb, "list") == 0) return RunList(argc - 1, argv + 1);
    std::fprintf(stderr, "tunecrate-cli: unknown command '%s'\n", TerminalText(verb).c_str());
    PrintToolHelp(stderr);
    return 2;
}
