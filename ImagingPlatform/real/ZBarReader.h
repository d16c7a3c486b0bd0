#pragma once

// Linear symbols read with ZBar along the rows of a frame. ZBar merges equal
// symbols into one, so each symbol comes with every row position at which it
// decoded; the caller splits them into physical symbols.

#include "ImagingPlatform/real/Detection.h"
#include "ImagingPlatform/real/GrayImage.h"

#include <string>
#include <utility>
#include <vector>

namespace imaging {

struct ZBarSymbol {
    LinearType type = LinearType::kCode128;
    std::string bytes;
    bool gs1 = false;
    bool reversed = false;
    std::vector<std::pair<int, int>> points;  // (x, y) in the frame
};

// Scans every `density`-th row of `frame`. Throws std::runtime_error when
// ZBar fails.
std::vector<ZBarSymbol> ScanRows(const GrayImage& frame, const LinearTypes& types, int density);

}  // namespace imaging
