#pragma once

// Finds the extent of a linear symbol's bars in a frame in which its bars
// stand upright, from a row on which an engine decoded it.

#include "ImagingPlatform/real/Geometry.h"
#include "ImagingPlatform/real/GrayImage.h"

namespace imaging {

struct BarSpan {
    double x0 = 0;
    double x1 = 0;
    double module = 1;  // narrow element width, pixels
};

// The bars around (x, y) on row y: they end where a space wider than
// `gapModules` narrow elements begins. False when there are no bars near x.
bool ExtendSeed(const GrayImage& frame, double x, int y, double gapModules, BarSpan& span);

// Narrow element width on row y between x0 and x1.
double ModuleWidth(const GrayImage& frame, double x0, double x1, int y);

// The bars (dark runs) on row y between x0 and x1, split at the middle gray
// between that stretch's darkest and lightest pixels; 0 without contrast.
int CountBars(const GrayImage& frame, int y, double x0, double x1);

// How far gray may wander on row y between x0 and x1 and still be flat
// (blank, a quiet zone): a fifth of the stretch's contrast, 8 at least, so
// that low-contrast bars are not taken for blank and uneven light is.
int FlatTolerance(const GrayImage& frame, int y, double x0, double x1);

// The longest run of pixels on row y between x0 and x1 whose gray stays
// within `tolerance`.
int LongestFlatRun(const GrayImage& frame, int y, int x0, int x1, int tolerance);

// Whether row y is flat all the way from x0 to x1: no bars, no text.
bool FlatRow(const GrayImage& frame, int y, int x0, int x1, int tolerance);

// Walking row y from x by `step` (1 or -1), the last pixel where the gray
// leaves flatness before a flat run of `quiet` pixels, at most `limit` away.
int FlatReach(const GrayImage& frame, int y, int x, int step, int quiet, int limit, int tolerance);

// Moves x0 and x1 outward over bars on row y that lie less than `gap`
// pixels beyond them (guard bars that an engine leaves out).
void ExtendEnds(const GrayImage& frame, int y, double gap, double& x0, double& x1);

// The rows [y0, y1) widened up and down while the bar pattern between x0 and
// x1 goes on.
BoxD GrowRows(const GrayImage& frame, double x0, double x1, int y0, int y1);

// GrowRows, then bands of bars stacked above and below it (separated by at
// most `gapModules` narrow elements) joined in.
BoxD GrowStack(const GrayImage& frame, double x0, double x1, int y0, int y1, double module,
               double gapModules);

// The number of distinct bands of bars stacked in `box`.
int CountBands(const GrayImage& frame, const BoxD& box);

// How far the bars inside `box` lean: the symbol's turn in degrees,
// counterclockwise, found by matching a row above `row` (one on which the
// symbol decoded) against one below it; 0 when they match at no shift.
double EstimateSkew(const GrayImage& frame, const BoxD& box, int row);

// Where the bars of an EAN/UPC add-on lie beside `main` (on the left when the
// main symbol reads reversed). False when there are none.
bool FindAddOn(const GrayImage& frame, const BoxD& main, bool reversed, double module, BoxD& addOn);

}  // namespace imaging
