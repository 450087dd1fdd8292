#include <cstdio>

#include "cli.h"

int RunPlay(int, char**) {
    std::fputs("tunecrate-cli: play is not available yet\n", stderr);
    return 2;
}
