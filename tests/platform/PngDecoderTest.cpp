/*
 * Tests the layer's PNG decoding through L_LoadBitmapMemoryA and L_FreeBitmap. Small 13×11 gray
 * patterns are written as netpbm files, converted by ImageMagick's convert into many PNG bit
 * depths, colour types and interlacings, and decoded. The decoded gray must equal the pattern with
 * transparent pixels turned white. Other tests edit chunks by hand, recomputing or leaving stale
 * the CRC, and expect one specific status for each damaged or hostile input, with nothing written
 * to stderr. Decode is the shared path: it checks the record's invariants after every load and
 * after every free.
 */
#include "ImagingPlatform/ImagingPlatform.h"
#include "ImagingPlatform/real/PngDecoder.h"
#include "ImagingPlatform/real/Status.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TrailingPng.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::ReadAll;
using testsupport::Run;
using testsupport::ShellQuote;
using testsupport::TempPath;
using testsupport::WriteAll;

// 13 is not a multiple of 8, so rows at 1, 2 and 4 bits end partway through a byte.
constexpr int kWidth = 13;
constexpr int kHeight = 11;

struct Pattern {
    std::vector<uint8_t> gray;
    std::vector<uint8_t> alpha;  // empty when opaque
};

// The four levels a 2-bit gray sample can hold, in an irregular layout.
Pattern FourLevels() {
    Pattern p;
    for (int y = 0; y < kHeight; ++y) {
        // 85 times 0 to 3 gives 0, 85, 170 and 255, the four 2-bit levels scaled to 8 bits. At
        // x=1, y=0 the index is 1, giving 85.
        for (int x = 0; x < kWidth; ++x) p.gray.push_back(uint8_t(85 * ((x + 2 * y + x * y) % 4)));
    }
    return p;
}

Pattern BlackAndWhite() {
    Pattern p;
    for (int y = 0; y < kHeight; ++y) {
        // Two of every five values of (3x + y) % 5 give black: x=0, y=0 is black and x=1, y=0
        // (index 3) is white.
        for (int x = 0; x < kWidth; ++x) p.gray.push_back(((x * 3 + y) % 5) < 2 ? 0 : 255);
    }
    return p;
}

// Transparent pixels are black underneath; opaque ones are never black.
Pattern HalfTransparent() {
    Pattern p;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Every third diagonal is clear. Opaque pixels take 85, 170 or 255 by column, so a
            // decoder that ignored alpha would return 0 where white is expected.
            const bool clear = (x + y) % 3 == 0;
            p.gray.push_back(clear ? 0 : uint8_t(85 * (1 + x % 3)));
            p.alpha.push_back(clear ? 0 : 255);
        }
    }
    return p;
}

// The pattern as a PGM or, with alpha, a PAM file, which ImageMagick reads exactly.
std::string WriteNetpbm(const Pattern& p) {
    std::string bytes;
    if (p.alpha.empty()) {
        bytes = "P5\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
        bytes.append(p.gray.begin(), p.gray.end());
    } else {
        // PAM interleaves each gray sample with its alpha sample.
        bytes = "P7\nWIDTH " + std::to_string(kWidth) + "\nHEIGHT " + std::to_string(kHeight) +
                "\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n";
        for (size_t i = 0; i < p.gray.size(); ++i) {
            bytes.push_back(char(p.gray[i]));
            bytes.push_back(char(p.alpha[i]));
        }
    }
    const std::string path = TempPath(p.alpha.empty() ? ".pgm" : ".pam");
    WriteAll(path, bytes);
    return path;
}

// Converts with ImageMagick; `prefix` is an output format prefix such as "PNG8:".
std::string Convert(const Pattern& p, const std::string& options, const std::string& prefix = "") {
    const std::string output = TempPath(".png");
    // The prefix goes inside the quoted output name, where ImageMagick reads it as the output
    // type. Both output streams are discarded.
    const std::string command = "convert " + ShellQuote(WriteNetpbm(p)) + " " + options + " " +
                                ShellQuote(prefix + output) + " >/dev/null 2>&1";
    // An EXPECT rather than an ASSERT, because the function returns a value; a failed conversion
    // yields empty bytes that later size checks reject.
    EXPECT_EQ(Run(command), 0) << command;
    const std::vector<char> bytes = ReadAll(output);
    return std::string(bytes.begin(), bytes.end());
}

uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        // A bitwise CRC-32 with the reflected polynomial that PNG chunk CRCs use; 0u - (crc & 1)
        // is all ones when the low bit is set, so the polynomial is XORed in only then.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string BigEndian32(uint32_t v) {
    // PNG stores its lengths, sizes and CRCs big-endian.
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

uint32_t ReadBigEndian32(const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

// Offset of the first chunk of `type` in a well-formed PNG, or npos.
size_t FindChunk(const std::string& png, const std::string& type) {
    // Chunks start after the 8-byte signature, and each one takes 12 + length bytes (length, type,
    // data, CRC). IHDR at 8 with length 13 puts the next chunk at 33. The loop stops when fewer
    // than 12 bytes remain.
    for (size_t pos = 8; pos + 12 <= png.size(); pos += 12 + ReadBigEndian32(png, pos)) {
        if (png.compare(pos + 4, 4, type) == 0) return pos;
    }
    return std::string::npos;
}

// Flips the low bit of the first data byte of a chunk, leaving its CRC stale
// unless `fixCrc`.
std::string FlipInChunk(std::string png, const std::string& type, bool fixCrc = false) {
    const size_t pos = FindChunk(png, type);
    EXPECT_NE(pos, std::string::npos) << "no " << type << " chunk";
    if (pos == std::string::npos) return png;
    const uint32_t length = ReadBigEndian32(png, pos);
    // pos + 8 is the first data byte, after the length and type fields.
    png[pos + 8] = char(png[pos + 8] ^ 1);
    // The CRC covers the type and data (4 + length bytes from pos + 4) and is stored right after
    // the data.
    if (fixCrc) png.replace(pos + 8 + length, 4, BigEndian32(Crc32(png.substr(pos + 4, 4 + length))));
    return png;
}

// Rewrites the header with another size and a correct CRC.
std::string WithHeader(std::string png, uint32_t width, uint32_t height, int bitDepth = -1) {
    // In IHDR, the width is at 16, the height at 20, the bit depth at 24 and the CRC at 29,
    // computed over the 17 bytes of type and data starting at 12.
    png.replace(16, 4, BigEndian32(width));
    png.replace(20, 4, BigEndian32(height));
    if (bitDepth >= 0) png[24] = char(bitDepth);
    png.replace(29, 4, BigEndian32(Crc32(png.substr(12, 17))));
    return png;
}

struct Decoded {
    int32_t status = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> gray;
};

bool IsZeroed(const PageBitmap& bitmap) {
    const PageBitmap zero{};
    return std::memcmp(&bitmap, &zero, sizeof bitmap) == 0;
}

// Decodes the way the module calls the layer, checks the record's invariants
// and releases it.
Decoded Decode(const std::string& png) {
    PageBitmap bitmap;
    // The 0xAB fill shows up in any field a load leaves unwritten, and in a failed load that does
    // not zero the record.
    std::memset(&bitmap, 0xAB, sizeof bitmap);
    Decoded d;
    d.status = L_LoadBitmapMemoryA(png.data(), &bitmap, sizeof bitmap, 0, 4, png.size(), nullptr, nullptr);
    if (d.status != imaging::kSuccess) {
        EXPECT_TRUE(IsZeroed(bitmap)) << "a failed load leaves the record zeroed";
        return d;
    }
    d.width = bitmap.width;
    d.height = bitmap.height;
    EXPECT_EQ(bitmap.structSize, sizeof(PageBitmap));
    // One byte per pixel, with no row padding.
    EXPECT_EQ(bitmap.bytesPerLine, bitmap.width);
    EXPECT_EQ(bitmap.pixelBytes, uint64_t(bitmap.width) * uint64_t(bitmap.height));
    EXPECT_EQ(bitmap.flags, imaging::kPageBitmapLoaded);
    // The pixels are copied before L_FreeBitmap releases them.
    d.gray.assign(bitmap.pixels, bitmap.pixels + bitmap.pixelBytes);
    L_FreeBitmap(&bitmap);
    EXPECT_TRUE(IsZeroed(bitmap)) << "L_FreeBitmap zeroes the record";
    return d;
}

std::vector<uint8_t> Composited(const Pattern& p) {
    std::vector<uint8_t> gray = p.gray;
    for (size_t i = 0; i < gray.size(); ++i) {
        // All alpha values are 0 or 255, so no blending is needed: clear pixels become white and
        // opaque ones keep their gray.
        if (!p.alpha.empty() && p.alpha[i] == 0) gray[i] = 255;
    }
    return gray;
}

struct FormatCase {
    const char* name;
    Pattern pattern;
    std::string options;
    std::string prefix;
    int bitDepth;
    int colorType;
    int interlace;
};

TEST(PngDecoder, DecodesEveryPixelFormatToTheSameGray) {
    const std::string gray = "-define png:color-type=0 ";
    const std::string palette = "-define png:color-type=3 ";
    const std::string rgb = "-define png:color-type=2 ";
    const std::string adam7 = " -interlace PNG";
    const FormatCase cases[] = {
        {"gray 1-bit", BlackAndWhite(), gray + "-define png:bit-depth=1", "", 1, 0, 0},
        {"gray 1-bit interlaced", BlackAndWhite(), gray + "-define png:bit-depth=1" + adam7, "", 1, 0, 1},
        {"gray 2-bit", FourLevels(), gray + "-define png:bit-depth=2", "", 2, 0, 0},
        {"gray 4-bit", FourLevels(), gray + "-define png:bit-depth=4", "", 4, 0, 0},
        {"gray 8-bit", FourLevels(), gray + "-define png:bit-depth=8", "", 8, 0, 0},
        {"gray 8-bit interlaced", FourLevels(), gray + "-define png:bit-depth=8" + adam7, "", 8, 0, 1},
        {"gray 16-bit", FourLevels(), gray + "-define png:bit-depth=16", "", 16, 0, 0},
        {"gray 16-bit interlaced", FourLevels(), gray + "-define png:bit-depth=16" + adam7, "", 16, 0, 1},
        // No gamma chunk: 16-bit samples must not be taken for linear light.
        {"gray 16-bit untagged", FourLevels(), gray + "-define png:bit-depth=16 -define png:exclude-chunk=gAMA,cHRM,sRGB,iCCP",
         "", 16, 0, 0},
        {"palette 2-bit", FourLevels(), palette + "-define png:bit-depth=2", "", 2, 3, 0},
        {"palette 8-bit", FourLevels(), palette + "-define png:bit-depth=8", "", 8, 3, 0},
        {"RGB 8-bit", FourLevels(), rgb + "-define png:bit-depth=8", "", 8, 2, 0},
        {"RGB 16-bit", FourLevels(), rgb + "-define png:bit-depth=16", "", 16, 2, 0},
        {"RGB 16-bit interlaced", FourLevels(), rgb + "-define png:bit-depth=16" + adam7, "", 16, 2, 1},
        {"gray+alpha 8-bit", HalfTransparent(), "-define png:color-type=4 -define png:bit-depth=8", "", 8, 4, 0},
        {"gray+alpha 16-bit interlaced", HalfTransparent(), "-define png:color-type=4 -define png:bit-depth=16" + adam7,
         "", 16, 4, 1},
        {"gray with tRNS", HalfTransparent(), gray + "-define png:bit-depth=8", "", 8, 0, 0},
        {"gray 2-bit with tRNS", HalfTransparent(), gray + "-define png:bit-depth=2", "", 2, 0, 0},
        {"palette with tRNS", HalfTransparent(), "", "PNG8:", 8, 3, 0},
        {"RGBA 8-bit", HalfTransparent(), "", "PNG32:", 8, 6, 0},
        {"RGBA 16-bit", HalfTransparent(), "", "PNG64:", 16, 6, 0},
        {"RGBA 8-bit interlaced", HalfTransparent(), adam7, "PNG32:", 8, 6, 1},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string png = Convert(c.pattern, c.options, c.prefix);
        // 33 bytes hold the signature and the whole IHDR chunk. The next checks confirm that
        // convert produced the depth, colour type and interlace the case names, since it may
        // choose another form.
        ASSERT_GE(png.size(), 33u);
        ASSERT_EQ(ReadBigEndian32(png, 16), uint32_t(kWidth));
        ASSERT_EQ(int(png[24]), c.bitDepth) << "fixture bit depth";
        ASSERT_EQ(int(png[25]), c.colorType) << "fixture colour type";
        ASSERT_EQ(int(png[28]), c.interlace) << "fixture interlace";
        // Without an alpha channel, transparency must come from a tRNS chunk, or the case would
        // not test transparency at all.
        if (!c.pattern.alpha.empty() && c.colorType != 4 && c.colorType != 6) {
            ASSERT_NE(FindChunk(png, "tRNS"), std::string::npos) << "fixture transparency";
        }

        const Decoded d = Decode(png);
        ASSERT_EQ(d.status, imaging::kSuccess);
        EXPECT_EQ(d.width, kWidth);
        EXPECT_EQ(d.height, kHeight);
        // Every format must decode to the same composited gray.
        EXPECT_EQ(d.gray, Composited(c.pattern));
    }
}

TEST(PngDecoder, RefusesDamagedAndHostileImages) {
    const std::string gray = Convert(FourLevels(), "-define png:color-type=0 -define png:bit-depth=8");
    const std::string transparent = Convert(HalfTransparent(), "-define png:color-type=0 -define png:bit-depth=8");
    ASSERT_NE(FindChunk(transparent, "tRNS"), std::string::npos);
    const size_t idat = FindChunk(gray, "IDAT");
    ASSERT_NE(idat, std::string::npos);
    // idatEnd is the offset just past IDAT's CRC.
    const size_t idatEnd = idat + 12 + ReadBigEndian32(gray, idat);

    struct HostileCase {
        const char* name;
        std::string bytes;
        int32_t status;
    };
    // 143 is 13 × 11, a full PGM body. The 2^28 cases rest on 16384 × 16384 = 2^28 and 16384 ×
    // 16385 = 2^28 + 16384.
    const HostileCase cases[] = {
        {"not a PNG", "P5\n13 11\n255\n" + std::string(143, '\x7f'), imaging::kErrorNotPng},
        {"signature damaged", std::string("\x89QNG", 4) + gray.substr(4), imaging::kErrorNotPng},
        {"cut inside the signature", gray.substr(0, 4), imaging::kErrorCorruptImage},
        {"cut after the signature", gray.substr(0, 8), imaging::kErrorCorruptImage},
        {"cut inside the header", gray.substr(0, 20), imaging::kErrorCorruptImage},
        {"cut after the header", gray.substr(0, 33), imaging::kErrorCorruptImage},
        {"cut inside the image data", gray.substr(0, idat + 8 + (idatEnd - idat - 12) / 2), imaging::kErrorCorruptImage},
        {"cut after the image data", gray.substr(0, idatEnd), imaging::kErrorCorruptImage},
        {"last byte missing", gray.substr(0, gray.size() - 1), imaging::kErrorCorruptImage},
        {"bit flipped in the image data", FlipInChunk(gray, "IDAT"), imaging::kErrorCorruptImage},
        {"bit flipped in the header", FlipInChunk(gray, "IHDR"), imaging::kErrorCorruptImage},
        {"bit flipped in the transparency", FlipInChunk(transparent, "tRNS"), imaging::kErrorCorruptImage},
        {"image data not zlib, CRC intact", FlipInChunk(gray, "IDAT", true), imaging::kErrorCorruptImage},
        {"chunk length beyond the file", gray.substr(0, idat) + BigEndian32(0x7FFFFF00u) + gray.substr(idat + 4),
         imaging::kErrorCorruptImage},
        {"bit depth 3", WithHeader(gray, kWidth, kHeight, 3), imaging::kErrorCorruptImage},
        {"100000 x 100000", WithHeader(gray, 100000, 100000), imaging::kErrorImageTooLarge},
        {"one row over 2^28 pixels", WithHeader(gray, 16384, 16385), imaging::kErrorImageTooLarge},
        {"wider than libpng reads", WithHeader(gray, 1000001, 1), imaging::kErrorImageTooLarge},
        // Exactly 2^28 pixels passes the size check and then fails on the missing rest.
        {"2^28 pixels, header only", WithHeader(gray, 16384, 16384).substr(0, 33), imaging::kErrorCorruptImage},
        {"zero width", WithHeader(gray, 0, kHeight), imaging::kErrorImageDimensions},
        {"zero height", WithHeader(gray, kWidth, 0), imaging::kErrorImageDimensions},
        {"width of 2^31", WithHeader(gray, 0x80000000u, 1), imaging::kErrorImageDimensions},
    };
    // The layer must report every failure through its status alone; anything libpng prints would
    // appear here.
    testing::internal::CaptureStderr();
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(c.bytes).status, c.status);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Damage to chunks that the gray values do not depend on is skipped, silently.
TEST(PngDecoder, ToleratesDamageThatLeavesThePixelsAlone) {
    const std::string gray = Convert(FourLevels(), "-define png:color-type=0 -define png:bit-depth=8");
    // Each chunk is confirmed present, so flipping a bit in it has an effect.
    for (const char* type : {"gAMA", "tIME", "tEXt"}) {
        ASSERT_NE(FindChunk(gray, type), std::string::npos) << type;
    }
    const std::string variants[] = {
        FlipInChunk(gray, "gAMA"),
        FlipInChunk(gray, "tIME"),
        FlipInChunk(gray, "tEXt"),
        gray + "trailing bytes after the end",
    };
    testing::internal::CaptureStderr();
    // A flipped bit leaves the CRC stale; decoding must still succeed with the unchanged pattern.
    for (const std::string& png : variants) {
        const Decoded d = Decode(png);
        EXPECT_EQ(d.status, imaging::kSuccess);
        EXPECT_EQ(d.gray, FourLevels().gray);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A gray page of `bits` per pixel, white with a black last row, whose image
// data goes on after the rows with `trailingMiB` MiB of compressed zeros.
std::string WithTrailingZeros(int width, int height, int bits, bool interlaced, size_t trailingMiB) {
    return testsupport::GrayPngWithTrailingZeros(width, height, bits, interlaced, trailingMiB, 1,
                                                 [&](int, int y) { return y == height - 1 ? 0u : (1u << bits) - 1; });
}

// What follows the image's rows in its compressed data is not inflated: a
// GiB of zeros after a small page costs nothing (libpng alone inflates it
// all, seconds of work), and the rows read are the page's.
TEST(PngDecoder, StopsOnceTheRowsAreComplete) {
    struct TrailingCase {
        const char* name;
        int width, height, bits;
        bool interlaced;
    };
    const TrailingCase cases[] = {
        {"gray 8-bit", 100, 100, 8, false},
        {"gray 1-bit", 100, 100, 1, false},
        {"gray 8-bit interlaced", 100, 101, 8, true},
        {"gray 8-bit interlaced, one column", 1, 9, 8, true},
    };
    testing::internal::CaptureStderr();
    for (const TrailingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 1024 MiB of trailing zeros; the black last row shows that all the real rows were
        // decoded.
        const Decoded d = Decode(WithTrailingZeros(c.width, c.height, c.bits, c.interlaced, 1024));
        ASSERT_EQ(d.status, imaging::kSuccess);
        std::vector<uint8_t> expected(size_t(c.width) * c.height, 255);
        // The expected image is all white except its final width bytes.
        std::fill(expected.end() - c.width, expected.end(), 0);
        EXPECT_EQ(d.gray, expected);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PngDecoder, RefusesBadArguments) {
    const std::string png = Convert(FourLevels(), "");
    PageBitmap bitmap;

    // A null record is refused outright.
    EXPECT_EQ(L_LoadBitmapMemoryA(png.data(), nullptr, sizeof bitmap, 0, 4, png.size(), nullptr, nullptr),
              imaging::kErrorInvalidArgument);

    // Each of these sizes is refused, and the 0xAB fill must survive, so the record is never
    // written.
    for (uint32_t size : {0u, 283u, 285u}) {
        std::memset(&bitmap, 0xAB, sizeof bitmap);
        EXPECT_EQ(L_LoadBitmapMemoryA(png.data(), &bitmap, size, 0, 4, png.size(), nullptr, nullptr),
                  imaging::kErrorStructSize)
            << size;
        EXPECT_EQ(bitmap.structSize, 0xABABABABu) << "a record of unknown size is not written";
    }

    struct {
        const void* buffer;
        uint64_t size;
    } const empties[] = {{nullptr, png.size()}, {png.data(), 0}};
    for (const auto& e : empties) {
        std::memset(&bitmap, 0xAB, sizeof bitmap);
        EXPECT_EQ(L_LoadBitmapMemoryA(e.buffer, &bitmap, sizeof bitmap, 0, 4, e.size, nullptr, nullptr),
                  imaging::kErrorInvalidArgument);
        EXPECT_TRUE(IsZeroed(bitmap));
    }
}

TEST(PngDecoder, FreeBitmapAcceptsNullZeroedAndReleasedRecords) {
    const std::string png = Convert(FourLevels(), "");
    PageBitmap bitmap{};
    // Null and zeroed records are accepted, and so is freeing the same record twice, because the
    // first free zeroes it.
    EXPECT_EQ(L_FreeBitmap(nullptr), imaging::kSuccess);
    EXPECT_EQ(L_FreeBitmap(&bitmap), imaging::kSuccess);

    ASSERT_EQ(L_LoadBitmapMemoryA(png.data(), &bitmap, sizeof bitmap, 0, 4, png.size(), nullptr, nullptr),
              imaging::kSuccess);
    EXPECT_EQ(L_FreeBitmap(&bitmap), imaging::kSuccess);
    EXPECT_TRUE(IsZeroed(bitmap));
    EXPECT_EQ(L_FreeBitmap(&bitmap), imaging::kSuccess);

    // A record the layer never filled keeps its pointer: nothing is freed.
    PageBitmap foreign{};
    // The size of 100 does not match, so the record is refused. Its pixels point at the record
    // itself and must not be freed; the unchanged structSize shows the record was left untouched.
    foreign.structSize = 100;
    foreign.pixels = reinterpret_cast<uint8_t*>(&foreign);
    EXPECT_EQ(L_FreeBitmap(&foreign), imaging::kErrorStructSize);
    EXPECT_EQ(foreign.structSize, 100u);
}

}  // namespace
