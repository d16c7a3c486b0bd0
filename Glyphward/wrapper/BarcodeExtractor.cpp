/*
 * Reads barcodes from one encoded image through the imaging platform's C API and returns the
 * collected results as text. Extract takes every setting from the job given to SetJob, which must
 * be non-null by then. It loads the image into a bitmap, turns the job's group bits into a list of
 * symbology codes plus engine flags, and starts the reader with those flags. It then fetches the
 * profile's read options, replaces their directions, reads, and passes each found record to a
 * ResultDocument. Guards release the bitmap, the reader and the result array in reverse order
 * whenever Extract returns or throws.
 */
#include "Glyphward/wrapper/BarcodeExtractor.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Glyphward/wrapper/ResultDocument.h"
#include "ImagingPlatform/ImagingPlatform.h"

namespace glyphward {
namespace {

using qel::Common::Int32;
using qel::Common::UInt32;

// Ties one bit of the job's search groups to the engine flag the reader is started with and to up
// to three symbology codes; codeCount says how many entries of codes are used.
struct SymbologyGroup {
    UInt32 groupBit;
    UInt32 engineFlag;
    UInt32 codeCount;
    SymbologyCode codes[3];
};

// In the order the codes go to the read.
constexpr SymbologyGroup kGroups[] = {
    {0x1, 0x1, 1, {0x8003FFFF}},                          // every linear symbology
    {0x800, 0x1, 1, {0x4000001}},                         // Patch Code
    {0x2, 0x1, 2, {0x4000002, 0x4000004}},                // POSTNET, PLANET
    {0x4, 0x1, 3, {0x4000008, 0x4000010, 0x4000080}},     // Australia Post, RM4SCC, USPS 4-state
    {0x8, 0x1, 2, {0x4000020, 0x4000040}},                // GS1 DataBar Stacked, Expanded Stacked
    {0x1000, 0x1, 1, {0x4000100}},                        // Pharmacode
    {0x200, 0x8, 1, {0x20002000}},                        // PDF417
    {0x400, 0x200, 1, {0x20000001}},                      // MicroPDF417
    {0x10, 0x80, 1, {0x8000001}},                         // QR Code
    {0x20, 0x20, 3, {0x10000001, 0x10000002, 0x10000004}},  // Data Matrix
    {0x40, 0x2000, 1, {0x21000000}},                      // Aztec
    {0x80, 0x8000, 1, {0x22000000}},                      // MaxiCode
    {0x100, 0x800, 1, {0x24000000}},                      // Micro QR Code
};

// Bits 0x1, 0x2 and 0x4 select horizontal, vertical and diagonal; other bits are ignored, and 0
// gives no direction flags.
UInt32 DirectionFlags(UInt32 searchDirections) {
    UInt32 flags = 0;
    if (searchDirections & 0x1) flags |= IMG_DIR_HORIZONTAL;
    if (searchDirections & 0x2) flags |= IMG_DIR_VERTICAL;
    if (searchDirections & 0x4) flags |= IMG_DIR_DIAGONAL;
    return flags;
}

// Profiles 2, 3 and 4 map to indices 1-3; every other value, 1 included, maps to index 0.
Int32 ProfileIndex(Int32 profile) {
    return (profile >= 2 && profile <= 4) ? profile - 1 : 0;
}

// Each guard releases its platform resource once, when its scope ends.
class BitmapGuard {
public:
    explicit BitmapGuard(PageBitmap* bitmap) : bitmap(bitmap) {}
    ~BitmapGuard() { L_FreeBitmap(bitmap); }
    BitmapGuard(const BitmapGuard&) = delete;
    BitmapGuard& operator=(const BitmapGuard&) = delete;

private:
    PageBitmap* bitmap;
};

class ReaderGuard {
public:
    ReaderGuard() = default;
    ~ReaderGuard() { L_BarCodeExit(); }
    ReaderGuard(const ReaderGuard&) = delete;
    ReaderGuard& operator=(const ReaderGuard&) = delete;
};

class ResultsGuard {
public:
    explicit ResultsGuard(BarcodeReadResult** results) : results(results) {}
    // Holds the variable's address so it sees the value L_BarCodesRead stores; an array is freed
    // only if one was returned.
    ~ResultsGuard() {
        if (*results != nullptr) L_BarCodeFree(results);
    }
    ResultsGuard(const ResultsGuard&) = delete;
    ResultsGuard& operator=(const ResultsGuard&) = delete;

private:
    BarcodeReadResult** results;
};

}  // namespace

BarcodeExtractor::BarcodeExtractor() : job(nullptr) {}

BarcodeExtractor::~BarcodeExtractor() = default;

void BarcodeExtractor::SetJob(const BarcodeJob* newJob) { job = newJob; }

std::string BarcodeExtractor::Extract() {
    const char* imageData = job->GetImageData();
    const qel::Common::UInt64 imageSize = job->GetImageSize();
    const Int32 width = job->GetWidth();
    const Int32 height = job->GetHeight();
    const Int32 dpi = job->GetDpi();
    const UInt32 searchTypeGroups = job->GetSearchTypeGroups();
    const UInt32 searchDirections = job->GetSearchDirections();
    const Int32 profile = job->GetProfile();
    const UInt32 outputFormat = job->GetOutputFormat();

    PageBitmap bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    if (L_LoadBitmapMemoryA(imageData, &bitmap, sizeof(PageBitmap), 0, 4, imageSize, nullptr,
                            nullptr) != IMG_SUCCESS) {
        throw std::runtime_error("Could not create bitmap image");
    }
    // Created only after a successful load, so a failed load never frees the bitmap.
    BitmapGuard bitmapGuard(&bitmap);

    const UInt32 directionFlags = DirectionFlags(searchDirections);
    ResultDocument document(dpi, outputFormat);
    const Int32 profileIndex = ProfileIndex(profile);

    std::vector<SymbologyCode> symbologies;
    UInt32 engineFlags = 0;
    // A group contributes only when its bit is set, and the OR merges shared engine flags.
    // Example: bits 0x2 | 0x10 give codes 0x4000002, 0x4000004, 0x8000001 and flags 0x1 | 0x80 =
    // 0x81.
    for (const SymbologyGroup& group : kGroups) {
        if ((searchTypeGroups & group.groupBit) == 0) continue;
        symbologies.insert(symbologies.end(), group.codes, group.codes + group.codeCount);
        engineFlags |= group.engineFlag;
    }

    if (L_BarCodeInit(engineFlags) != IMG_SUCCESS) {
        throw std::runtime_error("Could not initialize barcode reader");
    }
    // Created only after a successful init, so L_BarCodeExit runs only for a started reader.
    ReaderGuard readerGuard;

    ReadOptions44 linear;
    std::memset(&linear, 0, sizeof linear);
    linear.structSize = sizeof(ReadOptions44);
    ReadOptions8 stacked = {sizeof(ReadOptions8), 0};
    ReadOptions12 matrix = {sizeof(ReadOptions12), {0, 0}};
    UInt32 readValue = 0;
    UInt32 spareValue = 0;
    if (L_BarCodeGetProfileSettings(profileIndex, &readValue, &linear, &stacked, &matrix,
                                    &spareValue) != IMG_SUCCESS) {
        throw std::runtime_error("Could not initialize profile settings");
    }
    // Only the directions come from the job; every other option keeps the profile's value.
    linear.directions = directionFlags;
    stacked.directions = directionFlags;

    SearchRect rect = {0, 0, width, height};
    BarcodeReadResult* results = nullptr;
    ResultsGuard resultsGuard(&results);
    // An empty code list is passed as null with a count of 0.
    const Int32 status = L_BarCodesRead(
        &bitmap, &rect, symbologies.empty() ? nullptr : symbologies.data(),
        static_cast<UInt32>(symbologies.size()), 0, readValue, 0, &linear, &stacked, &matrix,
        &results, sizeof(BarcodeReadResult), nullptr, nullptr);

    Int32 count = 0;
    // A null results pointer after success leaves count at 0.
    if (status == IMG_SUCCESS) {
        if (results != nullptr) {
            std::memcpy(&count, reinterpret_cast<const unsigned char*>(results) +
                                    offsetof(BarcodeReadResult, count),
                        sizeof count);
        }
    } else if (status != IMG_NO_BARCODE_FOUND) {
        char message[1024];
        std::memset(message, 0, sizeof message);
        L_GetFriendlyErrorMessageA(status, message, sizeof message, 0);
        // The last byte is forced to zero, so the message ends even if the platform filled the
        // whole buffer.
        message[sizeof message - 1] = '\0';
        throw std::runtime_error(message);
    }

    // The array's length is known only from the first record's count.
    for (Int32 i = 0; i < count; ++i) {
        document.AddBarcode(results + i);
    }
    return document.Close();
}

}  // namespace glyphward
