#pragma once

// The side of a symbol's outline that zxing-cpp did not find, measured from
// the image. zxing-cpp 1.4 reports such corners at the origin of the image
// it read (turned with that image when it read it rotated): a PDF417 decoded
// from its start pattern and left row indicator, its stop pattern cut off or
// too damaged to find, comes with its right side collapsed into that point.

#include "ImagingPlatform/real/Geometry.h"
#include "ImagingPlatform/real/GrayImage.h"

namespace imaging {

// When exactly one side of `quad` has collapsed into a point and the
// opposite side lies inside `region` (of `image`), replaces the collapsed
// corners by the far end of the symbol's dark pixels, measured along lines
// from the known side across the symbol, and returns true. Returns false
// when it can't be measured, or when the symbol runs on to a side of
// `region` that is not a side of the image: a part of a symbol cut by a crop
// or tile, which is read whole elsewhere or not at all.
bool MeasureCollapsedSide(const GrayImage& image, const BoxD& region, Quad& quad);

}  // namespace imaging
