/*
 * Wraps the imaging layer for the platform tests. Page owns one decoded bitmap and frees it when
 * destroyed. ReadPage brackets a whole read with L_BarCodeInit and L_BarCodeExit, and copies every
 * result into plain Found values before the result array is freed. MakeSymbolPage renders a zint
 * symbol, places it on a gray page large enough for its rotation, and reloads that page to measure
 * where its dark pixels actually fell. Near and Describe compare and print what was found.
 */
#include "tests/platform/PlatformTestUtil.h"

#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <sstream>

namespace platformtest {

const std::vector<uint32_t> kAllCodes = {
    0x8003FFFF, 0x4000001, 0x4000002, 0x4000004, 0x4000008, 0x4000010, 0x4000080,
    0x4000020,  0x4000040, 0x4000100, 0x20002000, 0x20000001, 0x8000001, 0x10000001,
    0x10000002, 0x10000004, 0x21000000, 0x22000000, 0x24000000};

Page::Page(const std::string& pngPath) {
    const std::vector<char> bytes = testsupport::ReadAll(pngPath);
    // loaded_ stays false for an empty or unreadable file or a failed decode, so the destructor
    // then frees nothing.
    loaded_ = !bytes.empty() &&
              L_LoadBitmapMemoryA(bytes.data(), &bitmap_, sizeof bitmap_, 0, 4, bytes.size(), nullptr, nullptr) ==
                  IMG_SUCCESS;
}

Page::~Page() {
    if (loaded_) L_FreeBitmap(&bitmap_);
}

Box Page::DarkBounds() const {
    // The box starts inverted (left = width, right = 0), so the first dark pixel sets all four
    // edges; a page with no dark pixel comes back with left > right. One dark pixel at (3,5) gives
    // {3,5,4,6}.
    Box box{bitmap_.width, bitmap_.height, 0, 0};
    for (int y = 0; y < bitmap_.height; ++y) {
        // Rows are stepped by bytesPerLine, and one byte is read per pixel, as in the 8-bit gray
        // records the layer produces.
        const uint8_t* row = bitmap_.pixels + static_cast<size_t>(y) * bitmap_.bytesPerLine;
        for (int x = 0; x < bitmap_.width; ++x) {
            // Values 0 to 127 count as dark; 128 and above are skipped.
            if (row[x] >= 128) continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }
    return box;
}

ReadOutcome ReadPage(Page& page, const std::vector<uint32_t>& codes, int profile, uint32_t directions,
                     uint32_t engines) {
    ReadOutcome outcome;
    // When Init fails, L_BarCodeExit is not called.
    if (L_BarCodeInit(engines) != IMG_SUCCESS) {
        outcome.status = -1;
        return outcome;
    }
    Records records;
    // The profile fills readValue and the three option records; if this fails, nothing is read and
    // nothing is freed, but Exit still runs.
    outcome.status = records.Fetch(profile);
    if (outcome.status == IMG_SUCCESS) {
        // The caller's directions replace the profile's for the linear and stacked records only;
        // the matrix record keeps the profile's settings.
        records.linear.directions = directions;
        records.stacked.directions = directions;
        const SearchRect rect{0, 0, page.Bitmap()->width, page.Bitmap()->height};
        BarcodeReadResult* results = nullptr;
        // An empty code list is passed as a null pointer with a count of 0.
        outcome.status = L_BarCodesRead(page.Bitmap(), &rect, codes.empty() ? nullptr : codes.data(),
                                        static_cast<uint32_t>(codes.size()), 0, records.readValue, 0,
                                        &records.linear, &records.stacked, &records.matrix, &results,
                                        sizeof(BarcodeReadResult), nullptr, nullptr);
        if (outcome.status == IMG_SUCCESS && results) {
            // The number of results is read from the first record; each record is copied so the
            // values outlive L_BarCodeFree.
            for (int i = 0; i < results[0].count; ++i) {
                const BarcodeReadResult& r = results[i];
                Found f;
                f.symbology = r.symbology;
                f.bytes.assign(reinterpret_cast<const char*>(r.data), static_cast<size_t>(r.dataLength));
                f.left = r.left, f.top = r.top, f.right = r.right, f.bottom = r.bottom;
                f.angle = r.angle;
                const int32_t corners[8] = {r.x1, r.y1, r.x2, r.y2, r.x3, r.y3, r.x4, r.y4};
                std::copy(corners, corners + 8, f.corners);
                outcome.found.push_back(f);
            }
        }
        // Free runs whenever the profile was fetched, even after a failed read or with results
        // still null.
        L_BarCodeFree(&results);
    }
    L_BarCodeExit();
    return outcome;
}

ReadOutcome ReadFile(const std::string& pngPath, const std::vector<uint32_t>& codes, int profile,
                     uint32_t directions) {
    Page page(pngPath);
    // A page that fails to load reports -1, the same status ReadPage gives for a failed Init.
    if (!page.Loaded()) {
        ReadOutcome outcome;
        outcome.status = -1;
        return outcome;
    }
    return ReadPage(page, codes, profile, directions);
}

SymbolPage MakeSymbolPage(const std::string& zintType, const std::string& data, const std::string& options,
                          double rotate, int margin) {
    SymbolPage result;
    const std::string symbol = testsupport::RenderSymbol(zintType, data, options);
    // Each early return leaves path empty, which callers can test.
    if (symbol.empty()) return result;
    // The page is sized from the symbol's own size, turned.
    Page probe(symbol);
    if (!probe.Loaded()) return result;
    const double rad = rotate * 3.14159265358979323846 / 180.0;
    const double w = probe.Bitmap()->width, h = probe.Bitmap()->height;
    // The width and height of the rotated symbol's bounding box, plus 2 pixels of slack. A 100×100
    // symbol at 45° gives ceil(70.71 + 70.71) + 2 = 144.
    const int tw = static_cast<int>(std::ceil(std::fabs(w * std::cos(rad)) + std::fabs(h * std::sin(rad)))) + 2;
    const int th = static_cast<int>(std::ceil(std::fabs(w * std::sin(rad)) + std::fabs(h * std::cos(rad)))) + 2;
    testsupport::Placement placement;
    placement.image = symbol;
    placement.x = margin;
    placement.y = margin;
    placement.rotate = rotate;
    // The margin is added on both sides, so the symbol's box sits margin pixels in from each edge.
    result.path = testsupport::ComposePage(tw + 2 * margin, th + 2 * margin, {placement}, "-colorspace Gray");
    if (result.path.empty()) return result;
    Page page(result.path);
    // The bounds are measured on the composed page, so any resampling from the rotation is
    // included; if the reload fails, symbol stays an all-zero Box while path is set.
    if (page.Loaded()) result.symbol = page.DarkBounds();
    return result;
}

bool Near(const Found& found, const Box& expected, int tolerance) {
    // Each edge is checked on its own; the angle and corners are not compared.
    return std::abs(found.left - expected.left) <= tolerance && std::abs(found.top - expected.top) <= tolerance &&
           std::abs(found.right - expected.right) <= tolerance &&
           std::abs(found.bottom - expected.bottom) <= tolerance;
}

std::string Describe(const std::vector<Found>& found) {
    std::ostringstream out;
    for (const Found& f : found) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%X", f.symbology);
        out << code << " \"" << f.bytes << "\" rect " << f.left << "," << f.top << "," << f.right << ","
            << f.bottom << " angle " << f.angle << " corners";
        for (int c : f.corners) out << " " << c;
        out << "\n";
    }
    return out.str();
}

}  // namespace platformtest
