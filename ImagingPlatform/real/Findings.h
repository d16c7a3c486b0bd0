#pragma once

// What one read has found so far and where it painted the page: the state
// that the reading steps share, and that an engine child sends back.

#include "ImagingPlatform/real/Detection.h"
#include "ImagingPlatform/real/GrayImage.h"

#include <vector>

namespace imaging {

struct Findings {
    std::vector<Detection> found;  // to report; better measurements of a symbol beside it until merged
    std::vector<Detection> seen;   // every linear symbol placed, wanted or not
    std::vector<Quad> masks;       // page regions painted out
    size_t linearFound = 0;        // linear symbols found, for the profile's budget

    // Adds the detection unless the same symbol is known; false for a repeat.
    bool Add(Detection detection);
};

// Paints `frameQuad` of `frame` white, and the same region of `page` (which
// `map` maps `frame` from), and notes it in `findings`.
void PaintOut(GrayImage& page, GrayImage& frame, const FrameMap& map, const Quad& frameQuad, Findings& findings);

}  // namespace imaging
