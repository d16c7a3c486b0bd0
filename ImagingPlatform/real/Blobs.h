#pragma once

// Dark blobs of a page: where matrix symbols may stand. The matrix readers
// of zxing-cpp search outward from the middle of their image, so each blob is
// read again in a crop centred on it.

#include "ImagingPlatform/real/Geometry.h"
#include "ImagingPlatform/real/GrayImage.h"

#include <vector>

namespace imaging {

struct Blob {
    BoxD box;       // tight bounds of the blob's dark pixels
    double angle;   // turn of its smallest enclosing rectangle, degrees in (-45, 45]
    Quad rectangle; // that rectangle, corners as it reads when turned by `angle`
};

// Blobs of dark pixels (darker than `threshold`), joined across gaps of up
// to about `joinPixels`, that are large enough to hold a symbol; at most
// `limit`, largest first.
std::vector<Blob> FindBlobs(const GrayImage& image, int threshold, size_t limit, int joinPixels);

// Whether the middle of `box` holds concentric rings, as MaxiCode's does.
bool HasBullseye(const GrayImage& image, const BoxD& box, int threshold);

// The corners of `quad` for a symbol turned a further `quarterTurns` x 90
// degrees counterclockwise.
Quad TurnCorners(const Quad& quad, int quarterTurns);

}  // namespace imaging
