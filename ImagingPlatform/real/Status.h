#pragma once

#include <stddef.h>
#include <stdint.h>

// Status codes of the real imaging layer. 1 is success; failures are negative.
namespace imaging {

enum Status : int32_t {
    kSuccess = 1,
    kNoBarcodeFound = -417,
    kErrorNoMemory = -1,
    kErrorInvalidArgument = -2,
    kErrorStructSize = -3,
    kErrorNotPng = -10,
    kErrorCorruptImage = -11,
    kErrorImageTooLarge = -12,
    kErrorImageDimensions = -13,
    kErrorNotInitialized = -20,
    kErrorBadProfile = -21,
    kErrorEngine = -22,
    kErrorBitmapNotLoaded = -23,
    kErrorEngineNotInitialized = -24,
    kErrorUnknownSymbology = -25,
    kErrorBadOptions = -26,
};

// Writes the NUL-terminated English text for `status`, cut to fit, into
// `buffer` of `bufferSize` (at least 1) bytes.
void CopyStatusText(int32_t status, char* buffer, size_t bufferSize);

}  // namespace imaging
