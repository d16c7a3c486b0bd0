// The four read profiles, and the packing of ReadSettings into the option
// records and back.

#include "ImagingPlatform/real/Profiles.h"

#include <cstddef>
#include <cstring>

namespace imaging {
namespace {

// Index 0, and any index that no case below names, gets the default ReadSettings, which is the
// balanced profile; cases 1 to 3 change only the fields they list.
ReadSettings Profile(int index) {
    ReadSettings s;  // 0: balanced
    switch (index) {
        case 1:  // fast, for clean scans
            s.linear.zbarRowStep = 2;
            s.linear.framePixels = 1024 * 1024;
            s.matrix.tryHarder = false;
            break;
        case 2:  // thorough
            s.readInverted = true;
            s.linear.secondBinarizer = true;
            s.matrix.secondBinarizer = true;
            break;
        case 3:  // exhaustive
            s.readInverted = true;
            s.rescale = true;
            s.linear.secondBinarizer = true;
            s.linear.skewFrames = true;
            s.linear.maxSymbols = 1000;
            s.matrix.secondBinarizer = true;
            s.matrix.tileSize = 768;
            break;
        default:
            break;
    }
    return s;
}

// One named switch and its bit in a record's flag word.
template <typename Settings>
struct Flag {
    // The record bit that mirrors the field, set when the field is true.
    uint32_t bit;
    // A pointer to a bool member, so one table drives both Pack and Unpack for any settings type.
    bool Settings::*field;
};

const Flag<ReadSettings> kPageFlags[] = {
    {kPageLightOnDark, &ReadSettings::readInverted},
    {kPageRescale, &ReadSettings::rescale},
};

const Flag<LinearSettings> kLinearFlags[] = {
    {kLinearZXing, &LinearSettings::zxing},
    {kLinearZBar, &LinearSettings::zbar},
    {kLinearSecondBinarizer, &LinearSettings::secondBinarizer},
    {kLinearSkewSearch, &LinearSettings::skewFrames},
};

const Flag<MatrixSettings> kMatrixFlags[] = {
    {kMatrixTryHarder, &MatrixSettings::tryHarder},
    {kMatrixDownscale, &MatrixSettings::downscale},
    {kMatrixSecondBinarizer, &MatrixSettings::secondBinarizer},
    {kMatrixCandidates, &MatrixSettings::blobCrops},
};

// ORs together the bits of the flags whose fields are true; a field with no table entry never
// reaches the word.
template <typename Settings, size_t N>
uint32_t Pack(const Settings& settings, const Flag<Settings> (&flags)[N]) {
    uint32_t word = 0;
    for (const Flag<Settings>& flag : flags) {
        if (settings.*flag.field) word |= flag.bit;
    }
    return word;
}

// Bits the layer does not know are ignored.
template <typename Settings, size_t N>
void Unpack(uint32_t word, Settings& settings, const Flag<Settings> (&flags)[N]) {
    // Every field in the table is overwritten, and cleared when its bit is absent, so the word
    // replaces those switches rather than adding to them.
    for (const Flag<Settings>& flag : flags) settings.*flag.field = (word & flag.bit) != 0;
}

}  // namespace

Status FillProfile(int32_t index, uint32_t& readValue, ReadOptions44& linear, ReadOptions8& stacked,
                   ReadOptions12& matrix) {
    // The index is checked here, because Profile itself accepts any int.
    if (index < 0 || index >= kProfileCount) return kErrorBadProfile;
    const ReadSettings s = Profile(index);
    // Zeroing first leaves every layer slot and field not written below at 0 in the records handed
    // back.
    std::memset(&linear, 0, sizeof linear);
    std::memset(&stacked, 0, sizeof stacked);
    std::memset(&matrix, 0, sizeof matrix);
    linear.structSize = sizeof linear;
    linear.flags = Pack(s.linear, kLinearFlags);
    linear.directions = s.linear.directions;
    linear.layer[kLinearZBarRowStep] = static_cast<uint32_t>(s.linear.zbarRowStep);
    linear.layer[kLinearMinLines] = static_cast<uint32_t>(s.linear.minLines);
    linear.layer[kLinearMaxSymbols] = static_cast<uint32_t>(s.linear.maxSymbols);
    // Frame pixels travel in units of 1024: 1024 * 1024 becomes 1024, and SettingsFromRecords
    // multiplies back, so a count that is not a multiple of 1024 loses its remainder (1500 comes
    // back as 1024).
    linear.layer[kLinearFramePixels] = static_cast<uint32_t>(s.linear.framePixels / 1024);
    stacked.structSize = sizeof stacked;
    stacked.directions = s.stackedDirections;
    matrix.structSize = sizeof matrix;
    // Slot 0 holds the matrix switches and slot 1 the tile size, the layout SettingsFromRecords
    // reads.
    matrix.layer[0] = Pack(s.matrix, kMatrixFlags);
    matrix.layer[1] = static_cast<uint32_t>(s.matrix.tileSize);
    readValue = Pack(s, kPageFlags);
    return kSuccess;
}

Status SettingsFromRecords(uint32_t readValue, const ReadOptions44* linear, const ReadOptions8* stacked,
                           const ReadOptions12* matrix, ReadSettings& settings) {
    // Starting from the balanced profile means a null record keeps its balanced values; when a
    // later record fails, settings already holds what earlier steps wrote.
    settings = Profile(0);
    Unpack(readValue, settings, kPageFlags);
    if (linear) {
        if (linear->structSize != sizeof *linear) return kErrorStructSize;
        const uint32_t rowStep = linear->layer[kLinearZBarRowStep];
        const uint32_t minLines = linear->layer[kLinearMinLines];
        const uint32_t maxSymbols = linear->layer[kLinearMaxSymbols];
        // Capping frame pixels at 1 << 20 units keeps the times-1024 product at 2^30, within int.
        if (rowStep < 1 || rowStep > 16 || minLines < 1 || minLines > 16 || maxSymbols < 1 ||
            maxSymbols > 10000 || linear->layer[kLinearFramePixels] > (1u << 20)) {
            return kErrorBadOptions;
        }
        // Direction bits outside kAllDirections are dropped, not rejected.
        settings.linear.directions = linear->directions & kAllDirections;
        Unpack(linear->flags, settings.linear, kLinearFlags);
        settings.linear.zbarRowStep = static_cast<int>(rowStep);
        settings.linear.minLines = static_cast<int>(minLines);
        settings.linear.maxSymbols = static_cast<int>(maxSymbols);
        settings.linear.framePixels = static_cast<int>(linear->layer[kLinearFramePixels]) * 1024;
    }
    if (stacked) {
        if (stacked->structSize != sizeof *stacked) return kErrorStructSize;
        settings.stackedDirections = stacked->directions & kAllDirections;
    }
    if (matrix) {
        if (matrix->structSize != sizeof *matrix) return kErrorStructSize;
        const uint32_t tile = matrix->layer[1];
        // A tile of 0 passes; any other value must lie between 64 and 16384.
        if (tile != 0 && (tile < 64 || tile > 16384)) return kErrorBadOptions;
        Unpack(matrix->layer[0], settings.matrix, kMatrixFlags);
        settings.matrix.tileSize = static_cast<int>(tile);
    }
    return kSuccess;
}

}  // namespace imaging
