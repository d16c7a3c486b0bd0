#pragma once

// The read profiles and how the option records hold ReadSettings. The
// profile call fills the records; the read turns them back into settings.

#include "ImagingPlatform/ImagingPlatform.h"
#include "ImagingPlatform/real/ReadSettings.h"
#include "ImagingPlatform/real/Status.h"

#include <cstdint>

namespace imaging {

// Profile read value: page-level passes.
constexpr uint32_t kPageLightOnDark = 0x1;  // also read the inverted page
constexpr uint32_t kPageRescale = 0x2;      // also read small pages enlarged, huge ones reduced

// ReadOptions44::flags: linear passes.
constexpr uint32_t kLinearZXing = 0x1;
constexpr uint32_t kLinearZBar = 0x2;
constexpr uint32_t kLinearSecondBinarizer = 0x4;
constexpr uint32_t kLinearSkewSearch = 0x8;  // frames between the main directions

// ReadOptions44::layer words.
constexpr int kLinearZBarRowStep = 0;   // ZBar scans every n-th row
constexpr int kLinearMinLines = 1;      // rows on which zxing-cpp must agree
constexpr int kLinearMaxSymbols = 2;    // symbols looked for per frame
constexpr int kLinearFramePixels = 3;   // largest diagonal frame, kilopixels (0: any)

// ReadOptions12::layer[0]: matrix passes.
constexpr uint32_t kMatrixTryHarder = 0x1;
constexpr uint32_t kMatrixDownscale = 0x2;
constexpr uint32_t kMatrixSecondBinarizer = 0x4;
constexpr uint32_t kMatrixCandidates = 0x8;  // crops around every dark blob
// ReadOptions12::layer[1]: tile size in pixels for tiled matrix reads (0: none).

constexpr int kProfileCount = 4;

// Fills the records and the read value with profile `index`.
Status FillProfile(int32_t index, uint32_t& readValue, ReadOptions44& linear, ReadOptions8& stacked,
                   ReadOptions12& matrix);

// The settings that the records hold; a null record stands for the default
// profile with every direction.
Status SettingsFromRecords(uint32_t readValue, const ReadOptions44* linear, const ReadOptions8* stacked,
                           const ReadOptions12* matrix, ReadSettings& settings);

}  // namespace imaging
