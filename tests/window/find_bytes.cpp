// Where a stretch of one file's bytes first occurs in another, for the end-to-end tests
// that look for each file's render in what the device recorded:
//   find_bytes HAYSTACK FROM NEEDLE NEEDLE_AT LENGTH
// prints the offset in HAYSTACK (at or after FROM, a multiple of 4, as frames are) of
// NEEDLE's LENGTH bytes from NEEDLE_AT, or -1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

static std::vector<char> ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: find_bytes HAYSTACK FROM NEEDLE NEEDLE_AT LENGTH\n");
        return 2;
    }
    const std::vector<char> haystack = ReadAll(argv[1]);
    const std::vector<char> needle = ReadAll(argv[3]);
    const size_t from = std::strtoul(argv[2], nullptr, 10);
    const size_t at = std::strtoul(argv[4], nullptr, 10);
    const size_t length = std::strtoul(argv[5], nullptr, 10);
    if (length == 0 || at + length > needle.size()) {
        std::fprintf(stderr, "find_bytes: the needle has no %zu bytes at %zu\n", length, at);
        return 2;
    }
    for (size_t i = (from + 3) / 4 * 4; i + length <= haystack.size(); i += 4) {
        if (std::memcmp(haystack.data() + i, needle.data() + at, length) == 0) {
            std::printf("%zu\n", i);
            return 0;
        }
    }
    std::printf("-1\n");
    return 0;
}
