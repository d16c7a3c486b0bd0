/*
 * Keeps one table of the layer's symbol kinds beside the zxing-cpp format and ZBar type that read
 * each, and scans it in both directions. The forward scans (ZXingFormats, ZBarTypes) collect
 * engine settings for a set of wanted kinds. The reverse lookups (KindOfZXing, KindOfZBar) take
 * the first row matching an engine type. So where rows share a type, the kind listed first wins.
 * EngineKinds chains the two, mapping each wanted kind to its zxing-cpp format and back, to
 * predict the kinds a read can report.
 */
#include "ImagingPlatform/real/EngineTypes.h"

namespace imaging {
namespace {

using ZXing::BarcodeFormat;

// One row of the table; each row names a zxing-cpp format, while matrix kinds have no ZBar type.
struct EngineType {
    Kind kind;
    BarcodeFormat zxing;
    zbar::zbar_symbol_type_t zbar;  // ZBAR_NONE: not read with ZBar
};

// Where kinds share an engine type, the first of them is the one the engine
// reports; the page reader tells the others apart (GS1-128 by its leading
// FNC1, stacks by their rows).
constexpr EngineType kEngineTypes[] = {
    {Kind::kEan13, BarcodeFormat::EAN13, zbar::ZBAR_EAN13},
    {Kind::kEan8, BarcodeFormat::EAN8, zbar::ZBAR_EAN8},
    {Kind::kUpcA, BarcodeFormat::UPCA, zbar::ZBAR_UPCA},
    {Kind::kUpcE, BarcodeFormat::UPCE, zbar::ZBAR_UPCE},
    {Kind::kCode39, BarcodeFormat::Code39, zbar::ZBAR_CODE39},
    {Kind::kCode128, BarcodeFormat::Code128, zbar::ZBAR_CODE128},
    {Kind::kGs1_128, BarcodeFormat::Code128, zbar::ZBAR_CODE128},
    {Kind::kCode25Interleaved, BarcodeFormat::ITF, zbar::ZBAR_I25},
    {Kind::kCodabar, BarcodeFormat::Codabar, zbar::ZBAR_CODABAR},
    {Kind::kCode93, BarcodeFormat::Code93, zbar::ZBAR_CODE93},
    {Kind::kDataBar, BarcodeFormat::DataBar, zbar::ZBAR_DATABAR},
    {Kind::kDataBarStacked, BarcodeFormat::DataBar, zbar::ZBAR_DATABAR},
    {Kind::kDataBarExpanded, BarcodeFormat::DataBarExpanded, zbar::ZBAR_DATABAR_EXP},
    {Kind::kDataBarExpandedStacked, BarcodeFormat::DataBarExpanded, zbar::ZBAR_DATABAR_EXP},
    {Kind::kQrCode, BarcodeFormat::QRCode, zbar::ZBAR_NONE},
    {Kind::kMicroQrCode, BarcodeFormat::MicroQRCode, zbar::ZBAR_NONE},
    {Kind::kPdf417, BarcodeFormat::PDF417, zbar::ZBAR_NONE},
    {Kind::kDataMatrix, BarcodeFormat::DataMatrix, zbar::ZBAR_NONE},
    {Kind::kAztec, BarcodeFormat::Aztec, zbar::ZBAR_NONE},
    {Kind::kMaxiCode, BarcodeFormat::MaxiCode, zbar::ZBAR_NONE},
};

// Tests the row's kind against the caller's set by its index.
bool Wanted(const KindSet& kinds, const EngineType& type) {
    return kinds.test(Index(type.kind));
}

}  // namespace

// Example: kinds = {kGs1_128} selects the GS1-128 row, whose format Code128 resolves back through
// KindOfZXing to kCode128, the first row with that format, so the result is {kCode128}.
KindSet EngineKinds(const KindSet& kinds) {
    KindSet reported;
    for (const EngineType& type : kEngineTypes) {
        Kind kind;
        if (Wanted(kinds, type) && KindOfZXing(type.zxing, kind)) reported.set(Index(kind));
    }
    return reported;
}

// Formats are OR-ed into a flag set, so kinds sharing a format add it only once.
ZXing::BarcodeFormats ZXingFormats(const KindSet& kinds) {
    ZXing::BarcodeFormats formats;
    for (const EngineType& type : kEngineTypes) {
        if (Wanted(kinds, type)) formats |= type.zxing;
    }
    return formats;
}

// Types come out in table order; rows without a ZBar type are skipped, so matrix kinds add nothing
// here.
std::vector<zbar::zbar_symbol_type_t> ZBarTypes(const KindSet& kinds) {
    std::vector<zbar::zbar_symbol_type_t> types;
    for (const EngineType& type : kEngineTypes) {
        if (Wanted(kinds, type) && type.zbar != zbar::ZBAR_NONE) types.push_back(type.zbar);
    }
    return types;
}

// On false `kind` is left as the caller had it.
bool KindOfZXing(BarcodeFormat format, Kind& kind) {
    for (const EngineType& type : kEngineTypes) {
        if (type.zxing == format) {
            kind = type.kind;
            return true;
        }
    }
    return false;
}

bool KindOfZBar(zbar::zbar_symbol_type_t symbol, Kind& kind) {
    // Without this check, ZBAR_NONE would match the first matrix row and be reported as a QR Code.
    if (symbol == zbar::ZBAR_NONE) return false;
    for (const EngineType& type : kEngineTypes) {
        if (type.zbar == symbol) {
            kind = type.kind;
            return true;
        }
    }
    return false;
}

}  // namespace imaging
