#pragma once

// What the engines report, before symbols are merged into result records.

#include "ImagingPlatform/real/Geometry.h"
#include "ImagingPlatform/real/Symbology.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

// A linear symbol read on one row range of a frame, in frame coordinates.
struct LinearRead {
    Kind kind = Kind::kCode128;  // as the engines report it (EngineKinds)
    std::string bytes;
    bool gs1 = false;       // Code 128 starting with FNC1
    bool reversed = false;  // read right to left in the frame
    double x0 = 0, x1 = 0;  // the bars, first to last
    double y0 = 0, y1 = 0;  // the rows on which it decoded
    bool confirmed = true;  // decoded on as many rows as the profile asks
};

// A symbol found: as a matrix engine reads it, in the coordinates of the
// image read, and as it goes on the page, in working-image coordinates.
struct Detection {
    Kind kind = Kind::kCode128;
    std::string bytes;
    Quad quad{};               // all zero while the engine gave no corners
    bool rectangular = false;  // Data Matrix shape
    uint32_t direction = 0;    // scan direction class of a linear symbol, 0 for others
};

// Whether the symbol has its corners (MaxiCode comes from zxing-cpp without).
inline bool HasPosition(const Detection& d) {
    return std::any_of(d.quad.begin(), d.quad.end(), [](const PointD& p) { return p.x != 0 || p.y != 0; });
}

}  // namespace imaging
