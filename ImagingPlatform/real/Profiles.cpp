// L_BarCodeGetProfileSettings and the four read profiles.

#include "ImagingPlatform/real/Profiles.h"

#include <algorithm>
#include <cstring>

namespace imaging {
namespace {

ReadSettings Profile(int index) {
    ReadSettings s;  // 0: balanced
    switch (index) {
        case 1:  // fast, for clean scans
            s.zbarDensity = 2;
            s.framePixels = 1024 * 1024;
            s.matrix = kMatrixDownscale | kMatrixCandidates;
            break;
        case 2:  // thorough
            s.page = kPageLightOnDark;
            s.linear |= kLinearSecondBinarizer;
            s.matrix |= kMatrixSecondBinarizer;
            break;
        case 3:  // exhaustive
            s.page = kPageLightOnDark | kPageRescale;
            s.linear |= kLinearSecondBinarizer | kLinearSkewSearch;
            s.maxSymbols = 1000;
            s.matrix |= kMatrixSecondBinarizer;
            s.tileSize = 768;
            break;
        default:
            break;
    }
    return s;
}

}  // namespace

Status FillProfile(int32_t index, uint32_t& readValue, ReadOptions44& linear, ReadOptions8& stacked,
                   ReadOptions12& matrix) {
    if (index < 0 || index >= kProfileCount) return kErrorBadProfile;
    const ReadSettings s = Profile(index);
    std::memset(&linear, 0, sizeof linear);
    std::memset(&stacked, 0, sizeof stacked);
    std::memset(&matrix, 0, sizeof matrix);
    linear.structSize = sizeof linear;
    linear.flags = s.linear;
    linear.directions = s.linearDirections;
    linear.layer[kLinearZBarDensity] = static_cast<uint32_t>(s.zbarDensity);
    linear.layer[kLinearMinLines] = static_cast<uint32_t>(s.minLines);
    linear.layer[kLinearMaxSymbols] = static_cast<uint32_t>(s.maxSymbols);
    linear.layer[kLinearFramePixels] = static_cast<uint32_t>(s.framePixels / 1024);
    stacked.structSize = sizeof stacked;
    stacked.directions = s.stackedDirections;
    matrix.structSize = sizeof matrix;
    matrix.layer[0] = s.matrix;
    matrix.layer[1] = static_cast<uint32_t>(s.tileSize);
    readValue = s.page;
    return kSuccess;
}

Status SettingsFromRecords(uint32_t readValue, const ReadOptions44* linear, const ReadOptions8* stacked,
                           const ReadOptions12* matrix, ReadSettings& settings) {
    settings = Profile(0);
    settings.page = readValue & (kPageLightOnDark | kPageRescale);
    if (linear) {
        if (linear->structSize != sizeof *linear) return kErrorStructSize;
        settings.linearDirections = linear->directions & kAllDirections;
        settings.linear = linear->flags;
        const uint32_t density = linear->layer[kLinearZBarDensity];
        const uint32_t minLines = linear->layer[kLinearMinLines];
        const uint32_t maxSymbols = linear->layer[kLinearMaxSymbols];
        if (density < 1 || density > 16 || minLines < 1 || minLines > 16 || maxSymbols < 1 ||
            maxSymbols > 10000 || linear->layer[kLinearFramePixels] > (1u << 20)) {
            return kErrorBadOptions;
        }
        settings.zbarDensity = static_cast<int>(density);
        settings.minLines = static_cast<int>(minLines);
        settings.maxSymbols = static_cast<int>(maxSymbols);
        settings.framePixels = static_cast<int>(linear->layer[kLinearFramePixels]) * 1024;
    }
    if (stacked) {
        if (stacked->structSize != sizeof *stacked) return kErrorStructSize;
        settings.stackedDirections = stacked->directions & kAllDirections;
    }
    if (matrix) {
        if (matrix->structSize != sizeof *matrix) return kErrorStructSize;
        settings.matrix = matrix->layer[0];
        const uint32_t tile = matrix->layer[1];
        if (tile != 0 && (tile < 64 || tile > 16384)) return kErrorBadOptions;
        settings.tileSize = static_cast<int>(tile);
    }
    return kSuccess;
}

}  // namespace imaging

int32_t L_BarCodeGetProfileSettings(int32_t profileIndex, uint32_t* readValue, ReadOptions44* linear,
                                    ReadOptions8* stacked, ReadOptions12* matrix, uint32_t* spareValue) {
    if (!readValue || !linear || !stacked || !matrix) return imaging::kErrorInvalidArgument;
    if (linear->structSize != sizeof *linear || stacked->structSize != sizeof *stacked ||
        matrix->structSize != sizeof *matrix) {
        return imaging::kErrorStructSize;
    }
    const imaging::Status status = imaging::FillProfile(profileIndex, *readValue, *linear, *stacked, *matrix);
    if (status == imaging::kSuccess && spareValue) *spareValue = 0;
    return status;
}
