#include <cstdio>

#include "cli.h"

int RunRender(int, char**) {
    std::fputs("tunecrate-cli: render is not available yet\n", stderr);
    return 2;
}
