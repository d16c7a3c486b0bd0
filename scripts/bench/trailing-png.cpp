// trailing-png WIDTH HEIGHT MIB FILE: writes a white 8-bit gray PNG whose
// compressed image data goes on after the rows with MIB MiB of zeros (one
// compressed piece of 1 MiB, repeated): a file of about a thousandth of that.
#include "tests/support/TrailingPng.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: trailing-png WIDTH HEIGHT MIB FILE\n");
        return 2;
    }
    const long width = std::atol(argv[1]), height = std::atol(argv[2]), mib = std::atol(argv[3]);
    if (width <= 0 || height <= 0 || width * height > 100000000 || mib < 0) {
        std::fprintf(stderr, "trailing-png: bad size\n");
        return 2;
    }
    const std::string png = testsupport::GrayPngWithTrailingZeros(int(width), int(height), 8, false, size_t(mib), 0,
                                                                  [](int, int) { return 255u; });
    FILE* file = std::fopen(argv[4], "wb");
    if (png.empty() || !file || std::fwrite(png.data(), 1, png.size(), file) != png.size() || std::fclose(file) != 0) {
        std::perror(argv[4]);
        return 1;
    }
    return 0;
}
