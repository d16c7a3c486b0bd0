#pragma once

// Gray PNG files whose compressed image data goes on after the rows with
// compressed zeros: pages a decoder must not inflate past their last row.
// Header only, on zlib alone, for the tests and the benchmark's page maker.

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

inline std::string PngBigEndian32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

inline std::string PngChunk(const std::string& type, const std::string& body) {
    const std::string typed = type + body;
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()));
    return PngBigEndian32(uint32_t(body.size())) + typed + PngBigEndian32(uint32_t(crc));
}

// Deflates `input` and ends the block on a byte boundary, the dictionary
// reset: such pieces can be joined, and one repeated.
inline std::string DeflatePiece(z_stream& z, const std::string& input, int flush) {
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = uInt(input.size());
    char buffer[65536];
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        deflate(&z, flush);
        out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
    return out;
}

// A gray page of `bits` per pixel, `level(x, y)` each, Adam7-interlaced or
// not, whose image data goes on after the rows with `trailingMiB` MiB of
// compressed zeros, and a text chunk of `textMiB` MiB after it.
inline std::string GrayPngWithTrailingZeros(int width, int height, int bits, bool interlaced, size_t trailingMiB,
                                            size_t textMiB, const std::function<unsigned(int, int)>& level) {
    struct Pass {
        int x0, y0, dx, dy;
    };
    const std::vector<Pass> passes =
        interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                   : std::vector<Pass>{{0, 0, 1, 1}};
    std::string raw;
    for (const Pass& p : passes) {
        if (p.x0 >= width) continue;
        for (int y = p.y0; y < height; y += p.dy) {
            raw.push_back('\0');  // no filter
            unsigned byte = 0, used = 0;
            for (int x = p.x0; x < width; x += p.dx) {
                byte = (byte << bits) | level(x, y);
                if ((used += unsigned(bits)) == 8) raw.push_back(char(byte)), byte = 0, used = 0;
            }
            if (used > 0) raw.push_back(char(byte << (8 - used)));
        }
    }
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) return {};
    std::string data = DeflatePiece(z, raw, Z_FULL_FLUSH);
    const std::string zeros = DeflatePiece(z, std::string(size_t(1) << 20, '\0'), Z_FULL_FLUSH);
    for (size_t i = 0; i < trailingMiB; ++i) data += zeros;
    data += DeflatePiece(z, "", Z_FINISH);
    deflateEnd(&z);
    const std::string header = PngBigEndian32(uint32_t(width)) + PngBigEndian32(uint32_t(height)) + char(bits) +
                               '\0' + '\0' + '\0' + char(interlaced ? 1 : 0);
    std::string png = "\x89PNG\r\n\x1a\n" + PngChunk("IHDR", header) + PngChunk("IDAT", data);
    if (textMiB > 0) png += PngChunk("tEXt", "Comment" + std::string(1, '\0') + std::string(textMiB << 20, 'x'));
    return png + PngChunk("IEND", "");
}

}  // namespace testsupport
