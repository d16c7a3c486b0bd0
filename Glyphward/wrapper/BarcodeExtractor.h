#pragma once

#include <string>

#include "Glyphward/wrapper/BarcodeJob.h"

namespace glyphward {

// Runs the platform's barcode read for one job and returns the result JSON.
class BarcodeExtractor {
public:
    BarcodeExtractor();
    ~BarcodeExtractor();

    // The job is not owned and must outlive every Extract call.
    void SetJob(const BarcodeJob* job);

    // Decodes the job's page image, reads its barcodes and returns the result
    // document's text. Throws on failure, after releasing every platform
    // resource it took.
    std::string Extract();

private:
    const BarcodeJob* job;
};

}  // namespace glyphward
