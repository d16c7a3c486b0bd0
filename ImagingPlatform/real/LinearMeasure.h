#pragma once

// Measuring a linear symbol that an engine read: from the bars it decoded
// on some rows of a frame to the whole symbol, its corners on the page, its
// kind as found (a stack or a row) and the surround it shares with nothing
// else.

#include "ImagingPlatform/real/Detection.h"
#include "ImagingPlatform/real/GrayImage.h"

namespace imaging {

// Where a linear symbol lies in its frame.
struct Outline {
    BoxD box;            // upright bounds in the frame, as first measured
    Quad quad{};         // corners in reading order
    double module = 1;   // bar module width
    int middle = 0;      // the row the measurement starts from
    int bands = 1;       // rows of a stacked DataBar
    bool reversed = false;
};

// Grows the bars of `read` into the whole symbol, upright in its frame.
Outline MeasureUpright(const GrayImage& frame, const Detection& read);

// MeasureUpright, then the symbol measured again turned where its bars lean.
Outline Measure(const GrayImage& frame, const Detection& read);

// The rows of the frame that cross the symbol of `outline` from its first
// bar to its last: its height upright, fewer where it leans, none where it
// leans too far for its length.
double RowsAcross(const Outline& outline);

// The symbol as a detection on the page: its kind as found, its bytes, its
// corners, its scan direction and its surround: the symbol grown over
// whatever touches it without a quiet zone or blank rows between (its
// digits, and any part of it the measurement missed).
Detection LinearDetection(const GrayImage& frame, const FrameMap& map, const Detection& read,
                          const Outline& outline);

bool IsDataBar(Kind kind);

}  // namespace imaging
