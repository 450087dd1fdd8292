// skin_bitmap: turns the rasterised skin (a PNG with transparency) into the
// 24-bit Windows bitmap that the window embeds.
//
//   skin_bitmap IN.png OUT.bmp
//
// Pixels at least half covered keep their colour, laid over the device's outline
// colour; the rest become the plain background colour, which the window's outline
// leaves out. No pixel of the device may take that colour, or it would be a hole.
#include <png.h>

#include <cstdio>
#include <cstdint>
#include <vector>

namespace {

constexpr uint8_t Background[3] = {255, 0, 255};  // R, G, B
constexpr uint8_t Outline[3] = {12, 15, 19};

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: skin_bitmap IN.png OUT.bmp\n");
        return 2;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, argv[1])) {
        std::fprintf(stderr, "skin_bitmap: %s: %s\n", argv[1], image.message);
        return 1;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "skin_bitmap: %s: %s\n", argv[1], image.message);
        return 1;
    }
    const uint32_t width = image.width, height = image.height;
    const uint32_t rowBytes = (width * 3 + 3) & ~3u;  // rows padded to 4 bytes
    const uint32_t pixelBytes = rowBytes * height;

    std::vector<uint8_t> out;
    out.reserve(54 + pixelBytes);
    out.push_back('B');
    out.push_back('M');
    Put32(out, 54 + pixelBytes);  // file size
    Put32(out, 0);
    Put32(out, 54);  // offset of the pixels
    Put32(out, 40);  // info header size
    Put32(out, width);
    Put32(out, height);  // positive: bottom row first
    Put16(out, 1);       // planes
    Put16(out, 24);      // bits per pixel
    Put32(out, 0);       // no compression
    Put32(out, pixelBytes);
    Put32(out, 3780);  // 96 dpi in pixels per metre
    Put32(out, 3780);
    Put32(out, 0);
    Put32(out, 0);

    for (uint32_t row = height; row-- > 0;) {
        const uint8_t* in = &rgba[static_cast<size_t>(row) * width * 4];
        for (uint32_t x = 0; x < width; ++x, in += 4) {
            uint8_t rgb[3];
            uint32_t alpha = in[3];
            if (alpha < 128) {
                for (int c = 0; c < 3; ++c) rgb[c] = Background[c];
            } else {
                for (int c = 0; c < 3; ++c)
                    rgb[c] = static_cast<uint8_t>((in[c] * alpha + Outline[c] * (255 - alpha) + 127) / 255);
                if (rgb[0] == Background[0] && rgb[1] == Background[1] && rgb[2] == Background[2]) rgb[1] = 1;
            }
            out.push_back(rgb[2]);  // stored blue, green, red
            out.push_back(rgb[1]);
            out.push_back(rgb[0]);
        }
        for (uint32_t pad = width * 3; pad < rowBytes; ++pad) out.push_back(0);
    }

    FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "skin_bitmap: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
