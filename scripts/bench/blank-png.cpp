// blank-png WIDTH HEIGHT FILE: writes a white 8-bit gray PNG row by row, so a
// page of any size costs one row of memory.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: blank-png WIDTH HEIGHT FILE\n");
        return 2;
    }
    const long width = std::atol(argv[1]);
    const long height = std::atol(argv[2]);
    // std::atol gives 0 for text that is not a number, which this check rejects; the upper bound
    // keeps both sides within png_uint_32 and the row buffer at no more than a million bytes.
    if (width <= 0 || height <= 0 || width > 1000000 || height > 1000000) {
        std::fprintf(stderr, "blank-png: bad size\n");
        return 2;
    }
    FILE* file = std::fopen(argv[3], "wb");
    if (!file) {
        std::perror(argv[3]);
        return 1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // The default libpng error handler longjmps back here when a later libpng call fails, so this
    // branch handles both a struct that could not be made and a failed write.
    if (!info || setjmp(png_jmpbuf(png))) {
        std::fprintf(stderr, "blank-png: cannot write %s\n", argv[3]);
        std::fclose(file);
        return 1;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // At bit depth 8 with gray color, 0xFF is white; the same buffer is handed to libpng for every
    // row.
    std::vector<png_byte> row(static_cast<size_t>(width), 0xFF);
    for (long y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // A failed final close still fails the run, since buffered data may not have reached the file.
    return std::fclose(file) == 0 ? 0 : 1;
}
