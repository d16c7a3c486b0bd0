// An English text for every status of the layer.

#include "ImagingPlatform/real/Status.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace imaging {
namespace {

// Returns a static literal, or null for a status with no text, which CopyStatusText takes as the
// sign to format its own message.
const char* StatusText(int32_t status) {
    switch (status) {
        case kSuccess: return "The operation succeeded.";
        case kNoBarcodeFound: return "No barcode was found.";
        case kErrorNoMemory: return "Not enough memory to complete the operation.";
        case kErrorInvalidArgument: return "An argument passed to the imaging platform is invalid.";
        case kErrorStructSize: return "A record passed to the imaging platform has the wrong size.";
        case kErrorNotPng: return "The image data is not a PNG file.";
        case kErrorCorruptImage: return "The PNG image is damaged or truncated.";
        case kErrorImageTooLarge: return "The image is too large to be decoded.";
        case kErrorImageDimensions: return "The image has invalid dimensions.";
        case kErrorNotInitialized: return "The barcode reader has not been initialized.";
        case kErrorBadProfile: return "The requested barcode profile does not exist.";
        case kErrorEngine: return "The barcode engine failed while reading the image.";
        case kErrorBitmapNotLoaded: return "The bitmap holds no decoded image.";
        case kErrorEngineNotInitialized:
            return "The barcode engine for a requested symbology has not been initialized.";
        case kErrorUnknownSymbology: return "A requested barcode symbology is not known.";
        case kErrorBadOptions: return "The barcode read options are invalid.";
        default: return nullptr;
    }
}

}  // namespace

// Copies at most bufferSize - 1 bytes and always ends with a terminator, so bufferSize must be at
// least 1; L_GetFriendlyErrorMessageA rejects zero before calling.
void CopyStatusText(int32_t status, char* buffer, size_t bufferSize) {
    // Holds the formatted fallback; snprintf cuts a longer message to fit 64 bytes with its
    // terminator.
    char unknown[64];
    const char* text = StatusText(status);
    if (!text) {
        std::snprintf(unknown, sizeof unknown, "Unknown imaging platform error (status %d).",
                      static_cast<int>(status));
        text = unknown;
    }
    // Example: bufferSize 10 and "No barcode was found." (21 characters) give length 9, so the
    // buffer holds "No barcod" and a terminator at index 9.
    const size_t length = std::min<size_t>(std::strlen(text), bufferSize - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

}  // namespace imaging
