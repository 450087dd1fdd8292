// Writes tunecrate-cli's manual page from its option table: make_manpage OUT VERSION
#include <cstdio>

#include "cli_options.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: make_manpage OUT.1 VERSION\n", stderr);
        return 2;
    }
    FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    WriteManPage(out, argv[2]);
    return std::fclose(out) == 0 ? 0 : 1;
}
