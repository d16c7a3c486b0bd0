#pragma once

// What the engines report, before symbols are merged into result records.

#include "ImagingPlatform/real/Geometry.h"
#include "ImagingPlatform/real/Symbology.h"

#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

// The linear symbologies as both engines name them.
enum class LinearType {
    kEan13, kEan8, kUpcA, kUpcE, kCode39, kCode128, kCode25Interleaved, kCodabar, kCode93,
    kDataBar, kDataBarExpanded
};

struct LinearTypes {
    bool wanted[11] = {false};
    bool Any() const {
        for (bool w : wanted) if (w) return true;
        return false;
    }
    bool Has(LinearType t) const { return wanted[static_cast<int>(t)]; }
    void Set(LinearType t) { wanted[static_cast<int>(t)] = true; }
};

// A linear symbol read on one row range of a frame, in frame coordinates.
struct LinearRead {
    LinearType type = LinearType::kCode128;
    std::string bytes;
    bool gs1 = false;       // Code 128 starting with FNC1
    bool reversed = false;  // read right to left in the frame
    double x0 = 0, x1 = 0;  // the bars, first to last
    double y0 = 0, y1 = 0;  // the rows on which it decoded
    bool confirmed = true;  // decoded on as many rows as the profile asks
};

// A symbol found on the page, in working-image coordinates.
struct Detection {
    Kind kind = Kind::kCode128;
    std::string bytes;
    Quad quad{};
    bool rectangular = false;  // Data Matrix shape
    uint32_t direction = 0;    // scan direction class of a linear symbol, 0 for others
};

}  // namespace imaging
