#pragma once

// zxing-cpp's local-average binarization, made here on several threads. The
// library binarizes a large page on one thread, in most of the time its
// matrix read takes; given the black and white pixels made here, it reads
// them as they stand and finds the same symbols.

#include "ImagingPlatform/real/GrayImage.h"

#include <cstdint>

namespace imaging {

// Smaller images zxing-cpp binarizes with one threshold for all.
constexpr int kLocalAverageMinSide = 40;

// The `width` x `height` pixels of `source` (`stride` bytes per row), black
// (0) where zxing-cpp's local-average binarizer makes them black, white (255)
// elsewhere. Each 8 x 8 block is thresholded at the mean of the black points
// of the 5 x 5 blocks around it. Both sides at least kLocalAverageMinSide.
GrayImage LocalAverageBinarized(const uint8_t* source, int stride, int width, int height);

}  // namespace imaging
