#pragma once

// What the engines report, before symbols are merged into result records.

#include "ImagingPlatform/real/Geometry.h"
#include "ImagingPlatform/real/Symbology.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

// A symbol found, from the engine that read it to the result record. A
// linear engine reports the bars it decoded on some rows of a frame; the
// page reader then measures the whole symbol and places it on the page.
struct Detection {
    Kind kind = Kind::kCode128;  // from a linear engine: as the engines report it (EngineKinds)
    std::string bytes;
    Quad quad{};               // corners in the image read; all zero while the engine gave none
    bool rectangular = false;  // Data Matrix shape
    uint32_t direction = 0;    // scan direction class of a linear symbol, 0 for others
    // A placed linear symbol grown over what touches it with no quiet zone
    // between (page coordinates; all zero for others): a second read of the
    // same bytes inside it is the same symbol.
    Quad surround{};
    // As a linear engine read it:
    bool gs1 = false;       // Code 128 starting with FNC1
    bool reversed = false;  // read right to left in the frame
    bool confirmed = true;  // decoded on as many rows as the profile asks
};

// The bars a linear engine decoded, first to last, and the rows it decoded
// them on: the box of the read's corners.
inline BoxD Bars(const Detection& read) {
    return BoundingBox(read.quad);
}
inline void SetBars(Detection& read, const BoxD& bars) {
    read.quad = BoxQuad(bars, false);
}

// Whether the symbol has its corners (MaxiCode comes from zxing-cpp without).
inline bool HasPosition(const Detection& d) {
    return std::any_of(d.quad.begin(), d.quad.end(), [](const PointD& p) { return p.x != 0 || p.y != 0; });
}

}  // namespace imaging
