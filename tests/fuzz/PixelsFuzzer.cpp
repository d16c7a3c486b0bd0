// Fuzz target: the input is a small 8-bit gray page. Its first bytes choose
// the page's size, the profile, the scan directions and the search
// rectangle; the rest are its pixels, repeated to fill the page (a row's
// worth of bytes makes vertical bars). The page is wrapped into a well-formed
// PNG, so every input gets past the decoder's CRC and zlib checks and reaches
// the barcode readers.
//
// Header (13 bytes, missing bytes read as 0):
//   0-1  width - 1, little-endian, modulo kMaxSide
//   2-3  height - 1, the same
//   4    bits 0-1 profile; bit 2 search rectangle from bytes 5-12 instead of
//        the whole page; bits 3-5 horizontal, vertical, diagonal scans
//   5-8  rectangle right, 9-12 rectangle bottom: little-endian, low 31 bits,
//        0 read as 1 (the module passes a job's positive width and height)

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "tests/fuzz/FuzzRead.h"

namespace {

constexpr uint32_t kMaxSide = 512;
constexpr size_t kHeaderSize = 13;

uint32_t Little16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

uint32_t Little32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutBig32(std::string& out, uint32_t v) {
    out.push_back(char(v >> 24));
    out.push_back(char(v >> 16));
    out.push_back(char(v >> 8));
    out.push_back(char(v));
}

void PutChunk(std::string& out, const char* type, const std::string& body) {
    PutBig32(out, uint32_t(body.size()));
    const size_t typeAt = out.size();
    out.append(type, 4);
    out += body;
    const Bytef* crcStart = reinterpret_cast<const Bytef*>(out.data() + typeAt);
    PutBig32(out, uint32_t(crc32(crc32(0L, Z_NULL, 0), crcStart, uInt(body.size() + 4))));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string Stored(const std::string& raw) {
    std::string z("\x78\x01", 2);
    size_t pos = 0;
    do {
        const size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
        const bool last = pos + n == raw.size();
        z.push_back(char(last ? 1 : 0));
        z.push_back(char(n & 0xFF));
        z.push_back(char(n >> 8));
        z.push_back(char(~n & 0xFF));
        z.push_back(char((~n >> 8) & 0xFF));
        z.append(raw, pos, n);
        pos += n;
    } while (pos < raw.size());
    const uLong adler =
        adler32(adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(raw.data()), uInt(raw.size()));
    PutBig32(z, uint32_t(adler));
    return z;
}

std::string GrayPng(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    PutBig32(ihdr, width);
    PutBig32(ihdr, height);
    ihdr += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit gray, deflate, no filter, no interlace
    PutChunk(png, "IHDR", ihdr);
    std::string raw;
    raw.reserve(size_t(width + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back('\0');  // filter type None
        raw.append(reinterpret_cast<const char*>(pixels.data()) + size_t(y) * width, width);
    }
    PutChunk(png, "IDAT", Stored(raw));
    PutChunk(png, "IEND", std::string());
    return png;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t header[kHeaderSize] = {0};
    const size_t headerBytes = size < kHeaderSize ? size : kHeaderSize;
    for (size_t i = 0; i < headerBytes; ++i) header[i] = data[i];
    const uint8_t* rest = data + headerBytes;
    const size_t restSize = size - headerBytes;

    const uint32_t width = 1 + Little16(header) % kMaxSide;
    const uint32_t height = 1 + Little16(header + 2) % kMaxSide;
    fuzz::ReadRequest request;
    request.profile = header[4] & 0x3;
    request.pageRect = (header[4] & 0x4) == 0;
    request.directions = ((header[4] & 0x08) ? IMG_DIR_HORIZONTAL : 0) |
                         ((header[4] & 0x10) ? IMG_DIR_VERTICAL : 0) |
                         ((header[4] & 0x20) ? IMG_DIR_DIAGONAL : 0);
    const uint32_t right = Little32(header + 5) & 0x7FFFFFFF;
    const uint32_t bottom = Little32(header + 9) & 0x7FFFFFFF;
    request.right = right == 0 ? 1 : int32_t(right);
    request.bottom = bottom == 0 ? 1 : int32_t(bottom);

    std::vector<uint8_t> pixels(size_t(width) * height, 0xFF);
    if (restSize != 0) {
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = rest[i % restSize];
    }
    const std::string png = GrayPng(pixels, width, height);
    fuzz::ExpectedPage expected;
    expected.pixels = pixels.data();
    expected.width = int32_t(width);
    expected.height = int32_t(height);
    fuzz::ReadEveryGroup(reinterpret_cast<const uint8_t*>(png.data()), png.size(), request, &expected);
    return 0;
}
