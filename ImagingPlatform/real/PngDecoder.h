#pragma once

#include "ImagingPlatform/ImagingPlatform.h"
#include "ImagingPlatform/real/Status.h"

#include <cstddef>
#include <cstdint>

// What L_LoadBitmapMemoryA leaves in a PageBitmap on success: structSize 284,
// width and height from the image, bytesPerLine == width (rows packed, no
// padding), pixelBytes == width * height, 8-bit grayscale top row first, and
// `flags` holding kPageBitmapLoaded. L_FreeBitmap zeroes the record again.
namespace imaging {

constexpr uint32_t kPageBitmapLoaded = 0x1;

// The largest page decoded, in pixels.
constexpr uint64_t kMaxPagePixels = uint64_t(1) << 28;

// Decodes the PNG of `size` bytes at `data` into the zeroed `bitmap`.
Status DecodePng(const uint8_t* data, size_t size, PageBitmap& bitmap);

// Frees the pixels of a bitmap DecodePng filled and zeroes it.
void ReleasePage(PageBitmap& bitmap);

}  // namespace imaging
