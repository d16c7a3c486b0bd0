#pragma once

// The reads done with zxing-cpp. Linear symbols are read one row and one
// symbol per call, so that the library never compares two linear results:
// it asserts on results read on several rows and would end the process.
// The layer itself checks that a symbol decodes on a second row.

#include "ImagingPlatform/real/Detection.h"
#include "ImagingPlatform/real/GrayImage.h"

#include <memory>
#include <string>
#include <vector>

namespace imaging {

struct LinearReadOptions {
    KindSet kinds;  // as the engines report them (EngineKinds)
    int minLines = 2;  // rows on which the symbol must decode
    bool alternateBinarizer = false;
    bool downscale = false;  // also read a reduced copy (costly: made on every call)
};

// Reads linear symbols one at a time, all with the same options, which are
// turned into the engine's settings once.
class LinearReader {
public:
    explicit LinearReader(const LinearReadOptions& options);
    ~LinearReader();
    LinearReader(const LinearReader&) = delete;
    LinearReader& operator=(const LinearReader&) = delete;

    // Reads at most one linear symbol of `frame`, upright or upside down.
    // `read.confirmed` tells whether it decoded on as many rows as asked.
    bool ReadOne(const GrayImage& frame, Detection& read) const;
    // Reads row `y` of `frame` between x0 and x1 alone: its kind and bytes.
    bool ReadRow(const GrayImage& frame, int y, int x0, int x1, Detection& read) const;

private:
    struct Hints;
    std::unique_ptr<const Hints> hints_;  // null: no format wanted
    int minLines_;
};

// The digits of the add-on of the EAN/UPC symbol `main` inside `region`;
// empty when it has none, or when what zxing-cpp reads there is another symbol.
std::string ReadAddOnDigits(const GrayImage& frame, const BoxD& region, const Detection& main);

struct MatrixReadOptions {
    KindSet kinds;
    bool tryHarder = true;
    bool downscale = true;
    bool alternateBinarizer = false;
    // The local-average binarizer's work done on several threads here, not by
    // zxing-cpp on one: the same pixels, and so the same symbols.
    bool threadedBinarizer = true;
    // PDF417 turned a quarter read in a turned view of the image, after the
    // rest: zxing-cpp would turn a copy of its bit matrix, and hold both.
    bool pdf417TurnedView = false;
};

// Reads every matrix symbol of the given kinds inside the region of `image`;
// their corners are in `image` coordinates, all zero when the engine gave none.
void ReadMatrix(const GrayImage& image, int left, int top, int width, int height,
                const MatrixReadOptions& options, std::vector<Detection>& reads);

}  // namespace imaging
