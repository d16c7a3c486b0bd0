#pragma once

// What one read does, by name. The option records carry these settings
// packed; Profiles.cpp packs and unpacks them, nothing else sees the bits.

#include "ImagingPlatform/ImagingPlatform.h"

#include <cstdint>

namespace imaging {

constexpr uint32_t kAllDirections = IMG_DIR_HORIZONTAL | IMG_DIR_VERTICAL | IMG_DIR_DIAGONAL;

struct LinearSettings {
    uint32_t directions = kAllDirections;  // IMG_DIR_*
    bool zxing = true;
    bool zbar = true;
    bool secondBinarizer = false;
    bool skewFrames = false;  // frames between the main directions
    int zbarRowStep = 1;      // ZBar scans every n-th row
    int minLines = 2;         // rows on which zxing-cpp must agree
    int maxSymbols = 200;     // symbols looked for per frame
    int framePixels = 4096 * 1024;  // largest diagonal frame, pixels (0: any)
};

struct MatrixSettings {
    bool tryHarder = true;
    bool downscale = true;
    bool secondBinarizer = false;
    bool blobCrops = true;  // crops around every dark blob
    int tileSize = 0;       // pixels, for tiled reads (0: none)
};

struct ReadSettings {
    bool readInverted = false;  // also read the inverted page
    bool rescale = false;       // also read small pages enlarged, huge ones reduced
    LinearSettings linear;
    uint32_t stackedDirections = kAllDirections;
    MatrixSettings matrix;
};

}  // namespace imaging
