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

// One symbol as ZBar reports it: what it read (its bounds not yet known)
// and every row position at which it decoded.
struct ZBarSymbol {
    Detection read;
    std::vector<std::pair<int, int>> points;  // (x, y) in the frame
    // Rows y = border + k * rowStep were scanned, forward (left to right)
    // for even k, backward for odd k.
    int border = 0;
    int rowStep = 1;
    bool Forward(int y) const { return ((y - border) / rowStep) % 2 == 0; }
};

// The rows of a frame are scanned in bands, on several threads, and the
// bands' symbols joined as one scan of the frame has them. Each band is
// scanned from kZBarLeadLines above its own rows, so the default gives each
// thread one band of at least kZBarMinBandLines.
constexpr int kZBarLeadLines = 384;
constexpr int kZBarMinBandLines = 128;

// Scans every `rowStep`-th row of `frame` for symbols of `kinds` (as the
// engines report them), `bandLines` scan lines per band (0: one band per
// thread). Throws std::runtime_error when ZBar fails.
std::vector<ZBarSymbol> ScanRows(const GrayImage& frame, const KindSet& kinds, int rowStep,
                                 int bandLines = 0);

}  // namespace imaging
