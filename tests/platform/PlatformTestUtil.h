#pragma once

// Helpers for the real layer's tests: load a page through the layer, read it
// with a profile and directions, and look at the records as plain values.

#include "ImagingPlatform/ImagingPlatform.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platformtest {

// The 19 codes that the module passes with every group selected.
extern const std::vector<uint32_t> kAllCodes;
constexpr uint32_t kEngineAll = 0xAAA9;
constexpr uint32_t kAllDirections = 0xE0;

constexpr uint32_t kLinearAll = 0x8003FFFF;
constexpr uint32_t kQrRequest = 0x8000001;

struct Found {
    uint32_t symbology = 0;
    std::string bytes;
    int left = 0, top = 0, right = 0, bottom = 0;
    int angle = 0;
    int corners[8] = {0};
};

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// A page decoded by L_LoadBitmapMemoryA, freed on destruction.
class Page {
public:
    explicit Page(const std::string& pngPath);
    ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    bool Loaded() const { return loaded_; }
    PageBitmap* Bitmap() { return &bitmap_; }
    // Bounds of the pixels darker than mid-gray (right and bottom exclusive).
    Box DarkBounds() const;

private:
    PageBitmap bitmap_{};
    bool loaded_ = false;
};

// The three option records and the two profile values, sized and ready for
// L_BarCodeGetProfileSettings.
struct Records {
    uint32_t readValue = 0;
    uint32_t spare = 0;
    ReadOptions44 linear{};
    ReadOptions8 stacked{};
    ReadOptions12 matrix{};
    Records() {
        linear.structSize = sizeof linear;
        stacked.structSize = sizeof stacked;
        matrix.structSize = sizeof matrix;
    }
    int32_t Fetch(int32_t profile) {
        return L_BarCodeGetProfileSettings(profile, &readValue, &linear, &stacked, &matrix, &spare);
    }
};

struct ReadOutcome {
    int32_t status = 0;
    std::vector<Found> found;
};

// L_BarCodeInit(engines), the profile, the directions, the read over the
// whole image, L_BarCodeFree and L_BarCodeExit.
ReadOutcome ReadPage(Page& page, const std::vector<uint32_t>& codes, int profile = 0,
                     uint32_t directions = kAllDirections, uint32_t engines = kEngineAll);
ReadOutcome ReadFile(const std::string& pngPath, const std::vector<uint32_t>& codes, int profile = 0,
                     uint32_t directions = kAllDirections);

// A white page holding one zint symbol (turned clockwise by `rotate` degrees)
// `margin` pixels from each edge, and the bounds of its dark pixels.
struct SymbolPage {
    std::string path;
    Box symbol;
};
SymbolPage MakeSymbolPage(const std::string& zintType, const std::string& data, const std::string& options,
                          double rotate = 0, int margin = 60);

// Whether `found` lies within `tolerance` pixels of `expected` on every side.
bool Near(const Found& found, const Box& expected, int tolerance);

std::string Describe(const std::vector<Found>& found);

}  // namespace platformtest
