#pragma once

// The imaging platform's C interface: page decoding and barcode reading.
// Two implementations exist: the real one (libglyphward_imaging.so, built on
// libpng, zxing-cpp and ZBar) and a scriptable test double. Which one a
// program uses is decided when it is linked.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define IMG_API __attribute__((visibility("default")))
#else
#define IMG_API
#endif

#define IMG_SUCCESS 1
#define IMG_NO_BARCODE_FOUND (-417)

// The platform's code of one symbology or family of symbologies.
typedef uint32_t SymbologyCode;

#pragma pack(push, 1)

// Decoded page, 284 bytes. Opaque to callers; the layer owns `pixels`.
typedef struct PageBitmap {
    uint32_t structSize;   // 0
    int32_t width;         // 4
    int32_t height;        // 8
    int32_t bytesPerLine;  // 12
    uint8_t* pixels;       // 16: 8-bit grayscale, top row first
    uint64_t pixelBytes;   // 24
    uint32_t flags;        // 32
    uint8_t reserved[248]; // 36
} PageBitmap;

// Search rectangle in pixels.
typedef struct SearchRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} SearchRect;

// Read options for linear symbols, 44 bytes.
typedef struct ReadOptions44 {
    uint32_t structSize;   // 0: 44
    uint32_t flags;        // 4: layer-defined search flags
    uint32_t directions;   // 8: scan directions (IMG_DIR_*)
    uint32_t layer[8];     // 12: layer-defined profile settings
} ReadOptions44;

// Read options for stacked linear symbols, 8 bytes.
typedef struct ReadOptions8 {
    uint32_t structSize;   // 0: 8
    uint32_t directions;   // 4: scan directions (IMG_DIR_*)
} ReadOptions8;

// Read options for matrix symbols, 12 bytes.
typedef struct ReadOptions12 {
    uint32_t structSize;   // 0: 12
    uint32_t layer[2];     // 4: layer-defined profile settings
} ReadOptions12;

// One symbol found, 104 bytes, packed: `data` at byte 36 is unaligned.
typedef struct BarcodeReadResult {
    uint32_t structSize;     // 0
    uint32_t reserved0;      // 4
    SymbologyCode symbology; // 8
    uint32_t reserved1;      // 12
    int32_t left;            // 16
    int32_t top;             // 20
    int32_t right;           // 24
    int32_t bottom;          // 28
    int32_t dataLength;      // 32
    uint8_t* data;           // 36: owned by the layer; may be null
    uint32_t reserved2;      // 44
    int32_t count;           // 48: number of records, in the first record
    uint8_t reserved3[12];   // 52
    int32_t angle;           // 64: hundredths of a degree, counterclockwise
    uint32_t reserved4;      // 68
    int32_t x1, y1;          // 72: corners, top-left first, clockwise as read
    int32_t x2, y2;
    int32_t x3, y3;
    int32_t x4, y4;
} BarcodeReadResult;

#pragma pack(pop)

// Scan directions for linear and stacked linear symbols.
#define IMG_DIR_HORIZONTAL 0x20u
#define IMG_DIR_VERTICAL 0x40u
#define IMG_DIR_DIAGONAL 0x80u

// Decodes an encoded image held in memory into `bitmap`. Returns 1 on
// success, after which the bitmap needs L_FreeBitmap.
IMG_API int32_t L_LoadBitmapMemoryA(const void* buffer, PageBitmap* bitmap, uint32_t bitmapSize,
                            int32_t bitsPerPixel, int32_t order, uint64_t bufferSize,
                            void* loadOptions, void* fileInfo);

// Releases a bitmap filled by L_LoadBitmapMemoryA. Accepts a released or zeroed bitmap.
IMG_API int32_t L_FreeBitmap(PageBitmap* bitmap);

// Starts the barcode engines named by `engineFlags`. Returns 1 on success,
// after which L_BarCodeExit is needed.
IMG_API int32_t L_BarCodeInit(uint32_t engineFlags);

// Ends the barcode engines.
IMG_API int32_t L_BarCodeExit(void);

// Fills the option records and the read value with profile `profileIndex` (0 to 3).
IMG_API int32_t L_BarCodeGetProfileSettings(int32_t profileIndex, uint32_t* readValue,
                                    ReadOptions44* linear, ReadOptions8* stacked,
                                    ReadOptions12* matrix, uint32_t* spareValue);

// Reads the symbols of `symbologies` inside `rect`. Returns 1 (with *results
// null or an array whose first record's count gives its length), -417 when
// nothing was found, or a failure status. A non-null *results needs L_BarCodeFree.
IMG_API int32_t L_BarCodesRead(PageBitmap* bitmap, const SearchRect* rect, const uint32_t* symbologies,
                       uint32_t symbologyCount, int32_t unit, uint32_t readValue,
                       int32_t maxResults, ReadOptions44* linear, ReadOptions8* stacked,
                       ReadOptions12* matrix, BarcodeReadResult** results, uint32_t resultSize,
                       void* callback, void* userData);

// Releases a result array. Accepts a null array.
IMG_API int32_t L_BarCodeFree(BarcodeReadResult** results);

// Writes a NUL-terminated English text for `status` into `buffer`.
IMG_API int32_t L_GetFriendlyErrorMessageA(int32_t status, char* buffer, uint32_t bufferSize, int32_t flags);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(PageBitmap) == 284, "PageBitmap is 284 bytes");
static_assert(offsetof(PageBitmap, pixels) == 16, "PageBitmap layout");
static_assert(sizeof(SearchRect) == 16, "SearchRect is 16 bytes");
static_assert(sizeof(ReadOptions44) == 44, "ReadOptions44 is 44 bytes");
static_assert(offsetof(ReadOptions44, directions) == 8, "ReadOptions44 layout");
static_assert(sizeof(ReadOptions8) == 8, "ReadOptions8 is 8 bytes");
static_assert(offsetof(ReadOptions8, directions) == 4, "ReadOptions8 layout");
static_assert(sizeof(ReadOptions12) == 12, "ReadOptions12 is 12 bytes");
static_assert(sizeof(BarcodeReadResult) == 104, "BarcodeReadResult is 104 bytes");
static_assert(offsetof(BarcodeReadResult, symbology) == 8, "BarcodeReadResult layout");
static_assert(offsetof(BarcodeReadResult, left) == 16, "BarcodeReadResult layout");
static_assert(offsetof(BarcodeReadResult, dataLength) == 32, "BarcodeReadResult layout");
static_assert(offsetof(BarcodeReadResult, data) == 36, "BarcodeReadResult layout");
static_assert(offsetof(BarcodeReadResult, count) == 48, "BarcodeReadResult layout");
static_assert(offsetof(BarcodeReadResult, angle) == 64, "BarcodeReadResult layout");
static_assert(offsetof(BarcodeReadResult, x1) == 72, "BarcodeReadResult layout");
static_assert(offsetof(BarcodeReadResult, y4) == 100, "BarcodeReadResult layout");
#endif
