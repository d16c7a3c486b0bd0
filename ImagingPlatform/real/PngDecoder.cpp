// The page decoder: a PNG held in memory becomes an 8-bit grayscale PageBitmap.

#include "ImagingPlatform/ImagingPlatform.h"
#include "ImagingPlatform/real/PngDecoder.h"
#include "ImagingPlatform/real/PixelMemory.h"
#include "ImagingPlatform/real/Status.h"

#include <png.h>
#include <zlib.h>

#include <array>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace imaging {
namespace {

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t kSignatureSize = sizeof kSignature;
constexpr size_t kIhdrEnd = kSignatureSize + 12 + 13;  // signature, IHDR framing and body
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;
constexpr uint32_t kMaxDimension = 0x7FFFFFFF;

uint32_t ReadBigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool IsChunk(const uint8_t* type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

// `chunk` points at the length field; the CRC covers the type and the data.
bool CrcMatches(const uint8_t* chunk, uint32_t length) {
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), chunk + 4, static_cast<uInt>(length) + 4);
    return crc == ReadBigEndian32(chunk + 8 + length);
}

// Checks the signature, the header's dimensions and the framing and CRC of
// every chunk up to IEND, before libpng allocates anything. A damaged chunk
// fails the image unless it is ancillary and leaves the pixels alone (text,
// time, gamma...: the decoder uses none of them); libpng then skips it.
Status CheckStructure(const uint8_t* data, size_t size) {
    if (size < kSignatureSize) {
        return std::memcmp(data, kSignature, size) == 0 ? kErrorCorruptImage : kErrorNotPng;
    }
    if (std::memcmp(data, kSignature, kSignatureSize) != 0) return kErrorNotPng;
    if (size < kIhdrEnd) return kErrorCorruptImage;

    const uint8_t* ihdr = data + kSignatureSize;
    if (ReadBigEndian32(ihdr) != 13 || !IsChunk(ihdr + 4, "IHDR") || !CrcMatches(ihdr, 13)) {
        return kErrorCorruptImage;
    }
    const uint32_t width = ReadBigEndian32(ihdr + 8);
    const uint32_t height = ReadBigEndian32(ihdr + 12);
    if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension) {
        return kErrorImageDimensions;
    }
    if (width > PNG_USER_WIDTH_MAX || height > PNG_USER_HEIGHT_MAX ||
        uint64_t(width) * height > kMaxPagePixels) {
        return kErrorImageTooLarge;
    }

    size_t pos = kIhdrEnd;
    for (;;) {
        if (size - pos < 12) return kErrorCorruptImage;
        const uint8_t* chunk = data + pos;
        const uint32_t length = ReadBigEndian32(chunk);
        if (length > kMaxChunkLength || size - pos - 12 < length) return kErrorCorruptImage;
        const uint8_t* type = chunk + 4;
        const bool critical = (type[0] & 0x20) == 0;
        if (!CrcMatches(chunk, length) && (critical || IsChunk(type, "tRNS"))) {
            return kErrorCorruptImage;
        }
        if (IsChunk(type, "IEND")) return kSuccess;
        pos += size_t(12) + length;
    }
}

// Shared with libpng's callbacks; lives outside the frame that setjmp guards.
struct ReadState {
    const uint8_t* data;
    size_t size;
    size_t pos;
    Status failure;
    uint8_t* pixels;
    uint32_t width;
    uint32_t height;
    // Rows libpng hands over, over all passes, and those it has: once it
    // has them all, what it reads (compressed data past the image, the
    // chunks after it) is not read.
    uint64_t rowsExpected;
    uint64_t rowsDone;
    bool complete;
    int packedBits;  // gray below 8 bits, widened after libpng's read: its depth
};

void OnError(png_structp png, png_const_charp message) {
    ReadState* state = static_cast<ReadState*>(png_get_error_ptr(png));
    if (std::strstr(message, "memory") != nullptr) state->failure = kErrorNoMemory;
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep out, size_t count) {
    ReadState* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (state->rowsExpected > 0 && state->rowsDone >= state->rowsExpected) {
        state->complete = true;
        png_longjmp(png, 1);
    }
    if (count > state->size - state->pos) png_error(png, "read beyond the end of the data");
    std::memcpy(out, state->data + state->pos, count);
    state->pos += count;
}

// Turns an 8-bit G, GA, RGB or RGBA row into gray composited on white, in
// place. Samples are taken as stored: no gamma or colour-space conversion.
void ToGrayOnWhite(png_structp png, png_row_infop row, png_bytep data) {
    ++static_cast<ReadState*>(png_get_io_ptr(png))->rowsDone;
    const unsigned channels = row->channels;
    if (row->bit_depth != 8 || channels < 1 || channels > 4) png_error(png, "unexpected row format");
    if (channels == 1) return;  // gray already
    const bool hasAlpha = channels == 2 || channels == 4;
    for (png_uint_32 i = 0; i < row->width; ++i) {
        const png_bytep sample = data + size_t(i) * channels;
        unsigned gray = sample[0];
        if (channels >= 3) gray = (54u * sample[0] + 183u * sample[1] + 19u * sample[2] + 128u) >> 8;
        if (hasAlpha) {
            const unsigned alpha = sample[channels - 1];
            gray = (gray * alpha + 255u * (255u - alpha) + 127u) / 255u;
        }
        data[i] = static_cast<png_byte>(gray);
    }
    row->color_type = PNG_COLOR_TYPE_GRAY;
    row->channels = 1;
    row->pixel_depth = 8;
    row->rowbytes = row->width;
}

// A packed row as it is: only counted.
void CountRow(png_structp png, png_row_infop, png_bytep) {
    ++static_cast<ReadState*>(png_get_io_ptr(png))->rowsDone;
}

// A row of gray samples packed `kBits` to a byte, high bits first, widened
// to 8 bits in place as libpng widens them: level times 255 / (2^kBits - 1).
// It runs from the row's end, so that no packed byte is written over before
// it is read.
template <int kBits>
void WidenPackedGray(uint8_t* row, uint32_t width) {
    constexpr uint32_t kPerByte = 8 / kBits;
    static const auto kSamples = [] {
        constexpr unsigned kMax = (1u << kBits) - 1;
        std::array<std::array<uint8_t, kPerByte>, 256> table{};
        for (unsigned byte = 0; byte < 256; ++byte) {
            for (uint32_t i = 0; i < kPerByte; ++i) {
                table[byte][i] = static_cast<uint8_t>(((byte >> (8 - kBits * (i + 1))) & kMax) * (255 / kMax));
            }
        }
        return table;
    }();
    const uint32_t whole = width / kPerByte;  // bytes every sample of which is a pixel
    if (const uint32_t rest = width % kPerByte) {
        std::memcpy(row + size_t(whole) * kPerByte, kSamples[row[whole]].data(), rest);
    }
    for (uint32_t j = whole; j-- > 0;) std::memcpy(row + size_t(j) * kPerByte, kSamples[row[j]].data(), kPerByte);
}

void WidenPackedGray(uint8_t* row, uint32_t width, int bits) {
    switch (bits) {
        case 1: WidenPackedGray<1>(row, width); break;
        case 2: WidenPackedGray<2>(row, width); break;
        default: WidenPackedGray<4>(row, width); break;
    }
}

// libpng reports errors by longjmp to here, so this frame holds no C++
// object and changes no local after setjmp.
Status ReadPixels(ReadState* state) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, OnError, OnWarning);
    if (!png) return kErrorNoMemory;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return kErrorNoMemory;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (state->complete) {
            // Stopped after the last row, before it was widened.
            if (state->packedBits > 0) {
                WidenPackedGray(state->pixels + size_t(state->height - 1) * state->width, state->width,
                                state->packedBits);
            }
            return kSuccess;
        }
        FreePixels(state->pixels);
        state->pixels = nullptr;
        return state->failure;
    }

    png_set_read_fn(png, state, ReadFromMemory);
    // Only the pixels and their transparency are used: the other ancillary
    // chunks (text, compressed or not, profiles, gamma) are skipped unread.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    state->width = png_get_image_width(png, info);
    state->height = png_get_image_height(png, info);
    // Opaque gray below 8 bits, not interlaced (bilevel scans, mostly), is
    // widened here a byte at a time; libpng's transforms take the rest.
    const int bits = png_get_bit_depth(png, info);
    const bool packed = png_get_color_type(png, info) == PNG_COLOR_TYPE_GRAY && bits < 8 &&
                        !png_get_valid(png, info, PNG_INFO_tRNS) &&
                        png_get_interlace_type(png, info) == PNG_INTERLACE_NONE;
    if (!packed) {
        png_set_expand(png);  // palette to RGB, gray below 8 bits to 8 bits, tRNS to alpha
        png_set_scale_16(png);
        png_set_read_user_transform_fn(png, ToGrayOnWhite);
        png_set_user_transform_info(png, nullptr, 8, 1);
    } else {
        png_set_read_user_transform_fn(png, CountRow);
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // An interlaced image's passes without columns hold no rows.
    uint64_t rows = 0;
    for (int pass = 0; pass < passes; ++pass) {
        if (passes == 1) rows = state->height;
        else if (PNG_PASS_COLS(state->width, pass) > 0) rows += PNG_PASS_ROWS(state->height, pass);
    }
    const size_t rowBytes = packed ? (size_t(state->width) * size_t(bits) + 7) / 8 : state->width;
    if (png_get_rowbytes(png, info) != rowBytes) png_error(png, "unexpected row size");

    state->pixels = static_cast<uint8_t*>(AllocateSharablePixels(size_t(state->width) * state->height));
    if (!state->pixels) {
        state->failure = kErrorNoMemory;
        png_longjmp(png, 1);
    }
    state->packedBits = packed ? bits : 0;
    state->rowsExpected = rows;
    // Each pass fills its own pixels of the rows, so every row is read once per pass.
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < state->height; ++y) {
            png_bytep row = state->pixels + size_t(y) * state->width;
            png_read_row(png, row, nullptr);
            if (packed) WidenPackedGray(row, state->width, bits);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return kSuccess;
}

}  // namespace

Status DecodePng(const uint8_t* data, size_t size, PageBitmap& bitmap) {
    const Status structure = CheckStructure(data, size);
    if (structure != kSuccess) return structure;

    ReadState state = {data, size, 0, kErrorCorruptImage, nullptr, 0, 0, 0, 0, false, 0};
    const Status status = ReadPixels(&state);
    if (status != kSuccess) return status;

    bitmap.structSize = sizeof(PageBitmap);
    bitmap.width = static_cast<int32_t>(state.width);
    bitmap.height = static_cast<int32_t>(state.height);
    bitmap.bytesPerLine = static_cast<int32_t>(state.width);
    bitmap.pixels = state.pixels;
    bitmap.pixelBytes = uint64_t(state.width) * state.height;
    bitmap.flags = kPageBitmapLoaded;
    return kSuccess;
}

void ReleasePage(PageBitmap& bitmap) {
    FreePixels(bitmap.pixels);
    std::memset(&bitmap, 0, sizeof bitmap);
}

}  // namespace imaging
