#pragma once

// The reads done with zxing-cpp. Linear symbols are read one row and one
// symbol per call, so that the library never compares two linear results:
// it asserts on results read on several rows and would end the process.
// The layer itself checks that a symbol decodes on a second row.

#include "ImagingPlatform/real/Detection.h"
#include "ImagingPlatform/real/GrayImage.h"

#include <string>
#include <vector>

namespace imaging {

struct LinearReadOptions {
    LinearTypes types;
    int minLines = 2;  // rows on which the symbol must decode
    bool alternateBinarizer = false;
    bool downscale = false;  // also read a reduced copy (costly: made on every call)
};

// Reads at most one linear symbol of `frame`, upright or upside down.
// `read.confirmed` tells whether it decoded on as many rows as asked.
bool ReadOneLinear(const GrayImage& frame, const LinearReadOptions& options, LinearRead& read);

// The digits of the EAN/UPC add-on of the symbol inside `region`; empty when
// it has none.
std::string ReadAddOnDigits(const GrayImage& frame, const BoxD& region);

struct MatrixReadOptions {
    KindSet kinds;
    bool tryHarder = true;
    bool downscale = true;
    bool alternateBinarizer = false;
};

struct MatrixRead {
    Kind kind = Kind::kQrCode;
    std::string bytes;
    Quad quad{};  // image coordinates; all zero when the engine gave none
    bool hasPosition = false;
    bool rectangular = false;
};

// Reads every matrix symbol of the given kinds inside the region of `image`.
void ReadMatrix(const GrayImage& image, int left, int top, int width, int height,
                const MatrixReadOptions& options, std::vector<MatrixRead>& reads);

}  // namespace imaging
