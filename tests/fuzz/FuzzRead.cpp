/*
 * Decodes a fuzz input through the imaging layer's load call and checks that the decoded bitmap's
 * fields agree with each other. When PixelsFuzzer supplies the pixels it encoded, it also checks
 * the bitmap against them. It then runs a single barcode read with every code in kEveryGroup and
 * checks the records that come back. ReadEveryGroup fixes the order: load, check the bitmap, init
 * the engine, fetch profile settings, override the scan directions, read, check, free the results,
 * exit the engine, free the bitmap. Each broken promise goes through Fail, which aborts so that
 * libFuzzer keeps the input.
 */
#include "tests/fuzz/FuzzRead.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {
namespace {

// The codes and engine flags that the module passes with every group selected.
const SymbologyCode kEveryGroup[] = {
    0x8003FFFF, 0x4000001,  0x4000002,  0x4000004,  0x4000008,  0x4000010,  0x4000080,
    0x4000020,  0x4000040,  0x4000100,  0x20002000, 0x20000001, 0x8000001,  0x10000001,
    0x10000002, 0x10000004, 0x21000000, 0x22000000, 0x24000000};
// Handed unchanged to L_BarCodeInit on every read.
constexpr uint32_t kEveryEngine = 0xAAA9;

// Each checker stores its sum here. A volatile write cannot be dropped, so the loops that read
// every pixel and data byte are kept and really touch that memory.
volatile uint32_t sink;

// The checks run in dependency order (size, stride, pointer, buffer length) before any pixel is
// read. Expected rows are packed at `width` bytes, while decoded rows sit `bytesPerLine` apart, so
// only the first `width` bytes of each row are compared and any row padding is ignored.
void CheckBitmap(const PageBitmap& bitmap, const ExpectedPage* expected) {
    if (bitmap.width <= 0 || bitmap.height <= 0) Fail("decoded page without pixels");
    if (bitmap.bytesPerLine < bitmap.width) Fail("decoded page rows shorter than its width");
    if (bitmap.pixels == nullptr) Fail("decoded page with a null pixel buffer");
    // The product is taken in 64 bits so that it cannot wrap. Example: width 10, bytesPerLine 12
    // and height 3 need at least 36 bytes.
    const uint64_t needed = uint64_t(bitmap.bytesPerLine) * uint64_t(bitmap.height);
    if (bitmap.pixelBytes < needed) Fail("decoded page buffer smaller than its rows");
    if (expected != nullptr &&
        (bitmap.width != expected->width || bitmap.height != expected->height)) {
        Fail("decoded page size differs from the encoded one");
    }
    uint32_t sum = 0;
    for (int32_t y = 0; y < bitmap.height; ++y) {
        const uint8_t* row = bitmap.pixels + size_t(y) * size_t(bitmap.bytesPerLine);
        for (int32_t x = 0; x < bitmap.width; ++x) sum += row[x];
        if (expected != nullptr &&
            std::memcmp(row, expected->pixels + size_t(y) * size_t(expected->width),
                        size_t(expected->width)) != 0) {
            Fail("decoded pixels differ from the encoded ones");
        }
    }
    sink = sum;
}

// The record count is read from the first record only. Each record must have a non-negative
// length, and a null data pointer is allowed, in which case its bytes are simply skipped.
void CheckResults(const BarcodeReadResult* results) {
    const int32_t count = results[0].count;
    if (count < 1) Fail("result array whose count is below 1");
    uint32_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        const BarcodeReadResult& r = results[i];
        if (r.dataLength < 0) Fail("result record with a negative data length");
        const uint8_t* data = r.data;
        if (data != nullptr) {
            for (int32_t k = 0; k < r.dataLength; ++k) sum += data[k];
        }
        sum += uint32_t(r.symbology) + uint32_t(r.left) + uint32_t(r.top) + uint32_t(r.right) +
               uint32_t(r.bottom) + uint32_t(r.angle) + uint32_t(r.x1) + uint32_t(r.y4);
    }
    sink = sum;
}

void CheckErrorText(int32_t status) {
    char text[256];
    // The buffer is prefilled with 'x', so a NUL can only be found in it if the call wrote one.
    std::memset(text, 'x', sizeof text);
    L_GetFriendlyErrorMessageA(status, text, sizeof text, 0);
    if (std::memchr(text, '\0', sizeof text) == nullptr) Fail("error text not terminated");
}

}  // namespace

void Fail(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

void ReadEveryGroup(const uint8_t* image, size_t size, const ReadRequest& request,
                    const ExpectedPage* expected) {
    PageBitmap bitmap;
    // Starting from zero means any field the load leaves unset reads as 0 rather than as stack
    // leftovers.
    std::memset(&bitmap, 0, sizeof bitmap);
    const int32_t loaded =
        L_LoadBitmapMemoryA(image, &bitmap, sizeof bitmap, 0, 4, size, nullptr, nullptr);
    // PixelsFuzzer always passes a well-formed PNG, so a failed load counts as a fault only when
    // expected pixels are given. Either way the error text is checked and the bitmap is still
    // freed.
    if (loaded != IMG_SUCCESS) {
        if (expected != nullptr) Fail("a well-formed gray PNG did not decode");
        CheckErrorText(loaded);
        L_FreeBitmap(&bitmap);
        return;
    }
    CheckBitmap(bitmap, expected);

    // Each read has its own init, paired with L_BarCodeExit below.
    if (L_BarCodeInit(kEveryEngine) != IMG_SUCCESS) Fail("L_BarCodeInit failed");
    uint32_t readValue = 0;
    uint32_t spare = 0;
    ReadOptions44 linear;
    std::memset(&linear, 0, sizeof linear);
    // Every options struct carries its own size in its first field before the profile call fills
    // it in.
    linear.structSize = sizeof linear;
    ReadOptions8 stacked = {sizeof(ReadOptions8), 0};
    ReadOptions12 matrix = {sizeof(ReadOptions12), {0, 0}};
    if (L_BarCodeGetProfileSettings(request.profile, &readValue, &linear, &stacked, &matrix,
                                    &spare) != IMG_SUCCESS) {
        Fail("L_BarCodeGetProfileSettings failed");
    }
    // The request's directions replace the profile's for the linear and stacked readers, while the
    // matrix options keep what the profile gave.
    linear.directions = request.directions;
    stacked.directions = request.directions;

    // With pageRect set, the search covers the decoded page. Otherwise it runs from (0, 0) to the
    // request's right and bottom, which PixelsFuzzer may set far beyond the page.
    const SearchRect rect = {0, 0, request.pageRect ? bitmap.width : request.right,
                             request.pageRect ? bitmap.height : request.bottom};
    BarcodeReadResult* results = nullptr;
    const int32_t status = L_BarCodesRead(
        &bitmap, &rect, kEveryGroup, sizeof kEveryGroup / sizeof kEveryGroup[0], 0, readValue, 0,
        &linear, &stacked, &matrix, &results, sizeof(BarcodeReadResult), nullptr, nullptr);
    // On success the records are checked. IMG_NO_BARCODE_FOUND is a normal outcome, and every
    // other status has its error text checked.
    if (status == IMG_SUCCESS) {
        if (results != nullptr) CheckResults(results);
    } else if (status != IMG_NO_BARCODE_FOUND) {
        CheckErrorText(status);
    }
    // The results are freed whenever the read set them, whatever status it returned.
    if (results != nullptr) L_BarCodeFree(&results);
    L_BarCodeExit();
    L_FreeBitmap(&bitmap);
}

}  // namespace fuzz
