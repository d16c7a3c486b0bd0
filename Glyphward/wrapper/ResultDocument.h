#pragma once

#include <string>

#include "Common/JsonWriter.h"
#include "Common/Types.h"
#include "ImagingPlatform/ImagingPlatform.h"

namespace glyphward {

// The result JSON: {"page": {"barcodes": [ one object per record ]}}.
// Construction writes the opening; Close writes the rest and returns the text.
class ResultDocument {
public:
    // `dpi` converts pixels to points; `outputFormat` 1 writes every value as base64 "data".
    ResultDocument(qel::Common::Int32 dpi, qel::Common::UInt32 outputFormat);

    ResultDocument(const ResultDocument&) = delete;
    ResultDocument& operator=(const ResultDocument&) = delete;

    // Writes one barcode object from a platform record, read at its packed offsets.
    void AddBarcode(const BarcodeReadResult* record);

    std::string Close();

private:
    double ToPoints(qel::Common::Int32 pixels) const;

    qel::Common::JsonWriter writer;
    double dpi;
    bool dataMode;
};

}  // namespace glyphward
