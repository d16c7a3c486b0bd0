// trailing-png WIDTH HEIGHT MIB FILE: writes a white 8-bit gray PNG whose
// compressed image data goes on after the rows with MIB MiB of zeros (one
// compressed piece of 1 MiB, repeated): a file of about a thousandth of that.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Big32(unsigned long v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string Chunk(const std::string& type, const std::string& body) {
    const std::string typed = type + body;
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()));
    return Big32(body.size()) + typed + Big32(crc);
}

std::string Deflate(z_stream& z, const std::string& input, int flush) {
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

}  // namespace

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
    std::string raw;
    for (long y = 0; y < height; ++y) raw += '\0' + std::string(size_t(width), '\xff');
    z_stream z{};
    deflateInit(&z, 9);
    std::string data = Deflate(z, raw, Z_FULL_FLUSH);
    const std::string zeros = Deflate(z, std::string(size_t(1) << 20, '\0'), Z_FULL_FLUSH);
    for (long i = 0; i < mib; ++i) data += zeros;
    data += Deflate(z, "", Z_FINISH);
    deflateEnd(&z);
    const std::string header = Big32(width) + Big32(height) + std::string("\x08\x00\x00\x00\x00", 5);
    const std::string png = "\x89PNG\r\n\x1a\n" + Chunk("IHDR", header) + Chunk("IDAT", data) + Chunk("IEND", "");
    FILE* file = std::fopen(argv[4], "wb");
    if (!file || std::fwrite(png.data(), 1, png.size(), file) != png.size() || std::fclose(file) != 0) {
        std::perror(argv[4]);
        return 1;
    }
    return 0;
}
