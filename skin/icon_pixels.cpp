// icon_pixels: turns the rasterised icon (a square PNG) into the straight RGBA
// pixels, top row first, that the program hands to its window as the window's icon.
//
//   icon_pixels IN.png OUT.rgba SIZE
//
// Fails unless the picture is SIZE x SIZE, so the program and the build agree on it.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: icon_pixels IN.png OUT.rgba SIZE\n");
        return 2;
    }
    const unsigned long size = std::strtoul(argv[3], nullptr, 10);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, argv[1])) {
        std::fprintf(stderr, "icon_pixels: %s: %s\n", argv[1], image.message);
        return 1;
    }
    if (image.width != size || image.height != size) {
        std::fprintf(stderr, "icon_pixels: %s is %ux%u, not %lux%lu\n", argv[1], image.width, image.height, size,
                     size);
        return 1;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "icon_pixels: %s: %s\n", argv[1], image.message);
        return 1;
    }
    FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr || std::fwrite(rgba.data(), 1, rgba.size(), file) != rgba.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "icon_pixels: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
