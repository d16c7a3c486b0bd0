// The layer's C interface. Each call checks its arguments, hands the work to
// one C++ function and turns whatever that throws into a status.

#include "ImagingPlatform/ImagingPlatform.h"
#include "ImagingPlatform/real/BarcodeEngine.h"
#include "ImagingPlatform/real/PngDecoder.h"
#include "ImagingPlatform/real/Profiles.h"
#include "ImagingPlatform/real/Status.h"

#include <cstring>
#include <new>

namespace imaging {
namespace {

// No exception crosses the C interface.
template <typename Work>
int32_t Guarded(Work&& work) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return kErrorNoMemory;
    } catch (...) {
        return kErrorEngine;
    }
}

}  // namespace
}  // namespace imaging

using namespace imaging;

// bitsPerPixel and order are taken as given: the page is always 8-bit
// grayscale, top row first. loadOptions and fileInfo are not used.
int32_t L_LoadBitmapMemoryA(const void* buffer, PageBitmap* bitmap, uint32_t bitmapSize,
                            int32_t /*bitsPerPixel*/, int32_t /*order*/, uint64_t bufferSize,
                            void* /*loadOptions*/, void* /*fileInfo*/) {
    if (!bitmap) return kErrorInvalidArgument;
    if (bitmapSize != sizeof(PageBitmap)) return kErrorStructSize;
    std::memset(bitmap, 0, sizeof *bitmap);
    if (!buffer || bufferSize == 0 || static_cast<uint64_t>(static_cast<size_t>(bufferSize)) != bufferSize) {
        return kErrorInvalidArgument;
    }
    const uint8_t* data = static_cast<const uint8_t*>(buffer);
    return Guarded([&] { return DecodePng(data, static_cast<size_t>(bufferSize), *bitmap); });
}

int32_t L_FreeBitmap(PageBitmap* bitmap) {
    if (!bitmap || bitmap->structSize == 0) return kSuccess;
    // Not a record this layer filled: leave it alone rather than free a stray pointer.
    if (bitmap->structSize != sizeof(PageBitmap)) return kErrorStructSize;
    return Guarded([&] {
        ReleasePage(*bitmap);
        return kSuccess;
    });
}

int32_t L_BarCodeInit(uint32_t engineFlags) {
    return Guarded([&] {
        StartEngines(engineFlags);
        return kSuccess;
    });
}

int32_t L_BarCodeExit(void) {
    return Guarded([] {
        StopEngines();
        return kSuccess;
    });
}

int32_t L_BarCodeGetProfileSettings(int32_t profileIndex, uint32_t* readValue, ReadOptions44* linear,
                                    ReadOptions8* stacked, ReadOptions12* matrix, uint32_t* spareValue) {
    if (!readValue || !linear || !stacked || !matrix) return kErrorInvalidArgument;
    if (linear->structSize != sizeof *linear || stacked->structSize != sizeof *stacked ||
        matrix->structSize != sizeof *matrix) {
        return kErrorStructSize;
    }
    const int32_t status =
        Guarded([&] { return FillProfile(profileIndex, *readValue, *linear, *stacked, *matrix); });
    if (status == kSuccess && spareValue) *spareValue = 0;
    return status;
}

// `unit` is always pixels; `callback` and `userData` are not used.
int32_t L_BarCodesRead(PageBitmap* bitmap, const SearchRect* rect, const uint32_t* symbologies,
                       uint32_t symbologyCount, int32_t /*unit*/, uint32_t readValue, int32_t maxResults,
                       ReadOptions44* linear, ReadOptions8* stacked, ReadOptions12* matrix,
                       BarcodeReadResult** results, uint32_t resultSize, void* /*callback*/, void* /*userData*/) {
    if (!results) return kErrorInvalidArgument;
    *results = nullptr;
    if (resultSize != sizeof(BarcodeReadResult)) return kErrorStructSize;
    if (!bitmap) return kErrorInvalidArgument;
    if (!bitmap->pixels || bitmap->width <= 0 || bitmap->height <= 0 || bitmap->bytesPerLine < bitmap->width) {
        return kErrorBitmapNotLoaded;
    }
    const ReadRequest request{bitmap, rect, symbologies, symbologyCount, readValue,
                              maxResults, linear, stacked, matrix};
    return Guarded([&] { return ReadBarcodes(request, results); });
}

int32_t L_BarCodeFree(BarcodeReadResult** results) {
    if (!results || !*results) return kSuccess;
    return Guarded([&] { return ReleaseRecords(*results); });
}

int32_t L_GetFriendlyErrorMessageA(int32_t status, char* buffer, uint32_t bufferSize, int32_t /*flags*/) {
    if (!buffer || bufferSize == 0) return kErrorInvalidArgument;
    return Guarded([&] {
        CopyStatusText(status, buffer, bufferSize);
        return kSuccess;
    });
}
