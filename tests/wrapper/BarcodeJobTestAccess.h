/*
 * Lets tests set a BarcodeJob's fields directly. A test starts from the defaults in JobValues,
 * changes the fields it cares about, and passes the result to BarcodeJobTestAccess::Fill, which
 * copies them into the job.
 */
#pragma once

// Builds jobs in tests the way the job reader would leave them.

#include <string>
#include <vector>

#include "Glyphward/wrapper/BarcodeJob.h"

namespace glyphward {

struct JobValues {
    qel::Common::UInt32 searchTypeGroups = 0xFFFFFFFF;
    qel::Common::UInt32 searchDirections = 0xFFFFFFFF;
    qel::Common::Int32 profile = 1;
    qel::Common::UInt32 outputFormat = 0;
    qel::Common::Int32 width = 640;
    qel::Common::Int32 height = 480;
    qel::Common::Int32 stride = 640;
    qel::Common::Int32 dpi = 72;
    std::string resultPath = "result.json";
    // The default image is only four bytes, not a whole image.
    std::vector<char> imageBytes = {'\x89', 'P', 'N', 'G'};
};

struct BarcodeJobTestAccess {
    static void Fill(BarcodeJob& job, const JobValues& values) {
        job.searchTypeGroups = values.searchTypeGroups;
        job.searchDirections = values.searchDirections;
        job.profile = values.profile;
        job.outputFormat = values.outputFormat;
        job.width = values.width;
        job.height = values.height;
        job.stride = values.stride;
        job.dpi = values.dpi;
        // scalarW and scalarH have no field in JobValues, so Fill always sets both to 1.0.
        job.scalarW = 1.0;
        job.scalarH = 1.0;
        job.resultPath = values.resultPath;
        job.imageBytes = values.imageBytes;
    }
};

}  // namespace glyphward
