#pragma once

// Where the symbols ZBar read stand in a frame. ZBar reports one symbol for
// all equal reads, with a position for every scan line that decoded it: the
// end of the symbol the scan reached last (its right end on forward lines,
// its left end on backward ones) and, for EAN/UPC, the middle, where each
// half ends. Those positions are split into places, one per physical symbol.

#include "ImagingPlatform/real/Detection.h"
#include "ImagingPlatform/real/GrayImage.h"
#include "ImagingPlatform/real/ZBarReader.h"

#include <vector>

namespace imaging {

// One physical symbol that ZBar read, and the scan lines that decoded it.
struct ZBarPlace {
    Detection read;       // what ZBar read; its bars: the place, first bar to last
    int rows = 0;         // scan lines that decoded it here
    int firstRow = 0;     // the first and last of them
    int lastRow = 0;
    bool bothEnds = false;  // decoded at both of its ends, not found from one end alone
    // Where each decode on it ended, and whether its line ran forward (left
    // to right): an EAN/UPC half ends at the symbol's end or at its middle.
    struct End {
        int x = 0, y = 0;
        bool forward = true;
    };
    std::vector<End> ends;
};

// Whether ZBar decodes the kind a half at a time (EAN-13, UPC-A, EAN-8).
bool HasHalves(Kind kind);

// The places of `symbol`, scanned every `rowStep`-th row of `frame`.
// Positions belong to one place unless a quiet zone (a flat run,
// wider than any space inside a symbol) or blank rows lie between them.
std::vector<ZBarPlace> PlacesOf(const GrayImage& frame, const ZBarSymbol& symbol);

}  // namespace imaging
