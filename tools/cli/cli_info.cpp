#include <cstdio>

#include "cli.h"

int RunInfo(int, char**) {
    std::fputs("tunecrate-cli: info is not available yet\n", stderr);
    return 2;
}
