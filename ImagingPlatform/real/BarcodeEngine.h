#pragma once

// The barcode side of the layer behind its C interface: the engines' state,
// the read of one page region into result records and their release.

#include "ImagingPlatform/ImagingPlatform.h"
#include "ImagingPlatform/real/Status.h"

#include <cstdint>

namespace imaging {

// A read as the C interface receives it; the bitmap holds a decoded page.
struct ReadRequest {
    const PageBitmap* bitmap = nullptr;
    const SearchRect* rect = nullptr;  // null: the whole page
    const uint32_t* codes = nullptr;
    uint32_t codeCount = 0;
    uint32_t readValue = 0;
    int32_t maxResults = 0;  // 0 or less: all
    const ReadOptions44* linear = nullptr;
    const ReadOptions8* stacked = nullptr;
    const ReadOptions12* matrix = nullptr;
};

void StartEngines(uint32_t engineFlags);
void StopEngines();

// Reads the request; on success *results holds one block of records that
// ReleaseRecords frees.
Status ReadBarcodes(const ReadRequest& request, BarcodeReadResult** results);

// Frees a block that ReadBarcodes handed out and nulls `results`;
// kErrorInvalidArgument (and the block left alone) for any other.
Status ReleaseRecords(BarcodeReadResult*& results);

}  // namespace imaging
