#pragma once

// The engines' names for the layer's symbologies: one table, read in both
// directions.

#include "ImagingPlatform/real/Symbology.h"

#include <ZXing/BarcodeFormat.h>
#include <zbar.h>

#include <vector>

namespace imaging {

// The kinds the engines report for `kinds`: each one an engine reads, as
// the engines name it (a stack as its row kind, GS1-128 as Code 128).
KindSet EngineKinds(const KindSet& kinds);

// The zxing-cpp formats that read `kinds`.
ZXing::BarcodeFormats ZXingFormats(const KindSet& kinds);

// The ZBar types that read `kinds`.
std::vector<zbar::zbar_symbol_type_t> ZBarTypes(const KindSet& kinds);

// The kind of a symbol an engine reported; false for a type the layer does not read.
bool KindOfZXing(ZXing::BarcodeFormat format, Kind& kind);
bool KindOfZBar(zbar::zbar_symbol_type_t type, Kind& kind);

}  // namespace imaging
