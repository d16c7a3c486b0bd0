#pragma once

#include <string>
#include <vector>

#include "Common/Types.h"

namespace glyphward {

class BarcodeJob;

// Fills the job from the job file at `jobPath`; writes the fields directly.
void ParseJob(BarcodeJob& job, const std::string& jobPath);

// One validated job: the read options, the result path and the page image bytes.
class BarcodeJob {
public:
    BarcodeJob();
    ~BarcodeJob();

    BarcodeJob(const BarcodeJob&) = delete;
    BarcodeJob& operator=(const BarcodeJob&) = delete;

    qel::Common::UInt32 GetSearchTypeGroups() const { return searchTypeGroups; }
    qel::Common::UInt32 GetSearchDirections() const { return searchDirections; }
    qel::Common::Int32 GetProfile() const { return profile; }
    qel::Common::UInt32 GetOutputFormat() const { return outputFormat; }
    qel::Common::Int32 GetWidth() const { return width; }
    qel::Common::Int32 GetHeight() const { return height; }
    qel::Common::Int32 GetStride() const { return stride; }
    qel::Common::Int32 GetDpi() const { return dpi; }
    std::string GetResultPath() const { return resultPath; }
    // Null when there are no image bytes.
    const char* GetImageData() const { return imageBytes.empty() ? nullptr : imageBytes.data(); }
    qel::Common::UInt64 GetImageSize() const { return imageBytes.size(); }

private:
    friend void ParseJob(BarcodeJob& job, const std::string& jobPath);
    friend struct BarcodeJobTestAccess;  // defined by the tests only

    qel::Common::UInt32 searchTypeGroups;
    qel::Common::UInt32 searchDirections;
    qel::Common::Int32 profile;
    qel::Common::UInt32 outputFormat;
    qel::Common::Int32 width;
    qel::Common::Int32 height;
    qel::Common::Int32 stride;
    qel::Common::Int32 dpi;
    double scalarW;
    double scalarH;
    std::string resultPath;
    std::vector<char> imageBytes;
};

}  // namespace glyphward
