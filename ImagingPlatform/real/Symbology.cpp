/*
 * Maps symbology request codes to a set of kinds, and each kind back to the code it reports and
 * the engine bit that reads it. Linear and second-family codes carry a family bit plus one bit per
 * kind. Each kind's enum index, minus its family's first index, is its bit position.
 * Two-dimensional kinds use fixed codes or ranges. The kind sets and predicates split kinds into
 * linear, stacked and matrix groups by the same enum order.
 */
#include "ImagingPlatform/real/Symbology.h"

namespace imaging {

namespace {

constexpr uint32_t kLinearFamily = 0x80000000u;
constexpr uint32_t kLinearBits = 0x3FFFFu;
constexpr uint32_t kSecondFamily = 0x4000000u;
constexpr uint32_t kSecondBits = 0x1FFu;
constexpr uint32_t kDataMatrixFamily = 0x10000000u;
constexpr uint32_t kDataMatrixBits = 0x7u;
constexpr uint32_t kQrFirst = 0x8000300u, kQrLast = 0x8000337u;
constexpr uint32_t kDataMatrixFirst = 0x10000101u, kDataMatrixLast = 0x1000011Fu;

// Reordering the enum shifts these offsets and breaks every code-to-kind mapping in both
// directions.
constexpr int kFirstLinear = static_cast<int>(Kind::kEan13);
constexpr int kFirstSecond = static_cast<int>(Kind::kPatchCode);

struct MatrixCode {
    Kind kind;
    uint32_t code;
};

// Two-dimensional symbologies with a single code, requested and reported alike.
constexpr MatrixCode kMatrixCodes[] = {
    {Kind::kMicroPdf417, 0x20000001u}, {Kind::kPdf417, 0x20002000u}, {Kind::kAztec, 0x21000000u},
    {Kind::kMaxiCode, 0x22000000u},    {Kind::kMicroQrCode, 0x24000000u},
};

}  // namespace

Status AddRequestedKinds(uint32_t code, KindSet& kinds) {
    // Accepted only with the family bit, no bits outside the family's 18, and at least one kind
    // bit. For example, 0x80000005 sets bits 0 and 2, which are kEan13 and kUpcA.
    if ((code & kLinearFamily) && (code & ~(kLinearFamily | kLinearBits)) == 0 && (code & kLinearBits)) {
        for (int bit = 0; bit < 18; ++bit) {
            if (code & (1u << bit)) kinds.set(static_cast<size_t>(kFirstLinear + bit));
        }
        return kSuccess;
    }
    // Same test over 9 bits from kPatchCode: 0x4000020 has bit 5, giving kDataBarStacked.
    if ((code & kSecondFamily) && (code & ~(kSecondFamily | kSecondBits)) == 0 && (code & kSecondBits)) {
        for (int bit = 0; bit < 9; ++bit) {
            if (code & (1u << bit)) kinds.set(static_cast<size_t>(kFirstSecond + bit));
        }
        return kSuccess;
    }
    if ((code & kDataMatrixFamily) && (code & ~(kDataMatrixFamily | kDataMatrixBits)) == 0 &&
        (code & kDataMatrixBits)) {
        kinds.set(Index(Kind::kDataMatrix));
        return kSuccess;
    }
    if (code >= kDataMatrixFirst && code <= kDataMatrixLast) {
        kinds.set(Index(Kind::kDataMatrix));
        return kSuccess;
    }
    if (code == 0x8000001u || (code >= kQrFirst && code <= kQrLast)) {
        kinds.set(Index(Kind::kQrCode));
        return kSuccess;
    }
    for (const MatrixCode& matrix : kMatrixCodes) {
        if (matrix.code == code) {
            kinds.set(Index(matrix.kind));
            return kSuccess;
        }
    }
    // Reached by 0 or a bare family bit too. On this path `kinds` is left unchanged.
    return kErrorUnknownSymbology;
}

// Every kind not listed, second-family ones included, falls to the linear engine.
uint32_t EngineBit(Kind kind) {
    switch (kind) {
        case Kind::kPdf417: return kEnginePdf417;
        case Kind::kMicroPdf417: return kEngineMicroPdf417;
        case Kind::kQrCode: return kEngineQr;
        case Kind::kDataMatrix: return kEngineDataMatrix;
        case Kind::kAztec: return kEngineAztec;
        case Kind::kMaxiCode: return kEngineMaxiCode;
        case Kind::kMicroQrCode: return kEngineMicroQr;
        default: return kEngineLinear;
    }
}

// Linear and second-family kinds report a single bit. QR and Data Matrix report values inside the
// ranges AddRequestedKinds accepts, so a reported code requests its kind again. 0 means no code,
// which only kCount gets.
uint32_t ResultCode(Kind kind, bool rectangular) {
    const int k = static_cast<int>(kind);
    if (k >= kFirstLinear && k < kFirstSecond) return kLinearFamily | (1u << (k - kFirstLinear));
    if (k >= kFirstSecond && k < static_cast<int>(Kind::kMicroPdf417)) {
        return kSecondFamily | (1u << (k - kFirstSecond));
    }
    if (kind == Kind::kQrCode) return kQrFirst;
    if (kind == Kind::kDataMatrix) return rectangular ? kDataMatrixFirst + 1 : kDataMatrixFirst;
    for (const MatrixCode& matrix : kMatrixCodes) {
        if (matrix.kind == kind) return matrix.code;
    }
    return 0;
}

bool IsReadable(Kind kind) {
    switch (kind) {
        case Kind::kMsi:
        case Kind::kCode11:
        case Kind::kCode25Standard:
        case Kind::kDataBarLimited:
        case Kind::kPatchCode:
        case Kind::kPostnet:
        case Kind::kPlanet:
        case Kind::kAustraliaPost:
        case Kind::kRm4scc:
        case Kind::kUsps4State:
        case Kind::kPharmacode:
        case Kind::kMicroPdf417:
            return false;
        default:
            // kCount is the enum's size, not a symbology.
            return kind != Kind::kCount;
    }
}

bool IsLinear(Kind kind) {
    return static_cast<int>(kind) >= kFirstLinear && static_cast<int>(kind) < kFirstSecond;
}

bool IsStacked(Kind kind) {
    return kind == Kind::kDataBarStacked || kind == Kind::kDataBarExpandedStacked;
}

// For example, a UPC-A "012345678905" becomes "0012345678905".
std::string AsEan13(Kind kind, const std::string& bytes) {
    if (kind == Kind::kEan13) return bytes;
    if (kind == Kind::kUpcA) return "0" + bytes;
    return {};
}

bool SameSymbology(Kind a, Kind b) {
    const auto ean13 = [](Kind k) { return k == Kind::kEan13 || k == Kind::kUpcA; };
    return a == b || (ean13(a) && ean13(b));
}

KindSet LinearKinds() {
    KindSet set;
    for (int k = kFirstLinear; k < kFirstSecond; ++k) set.set(static_cast<size_t>(k));
    return set;
}

KindSet StackedKinds() {
    KindSet set;
    set.set(Index(Kind::kDataBarStacked));
    set.set(Index(Kind::kDataBarExpandedStacked));
    return set;
}

// Every kind from kMicroPdf417 on: the seven two-dimensional kinds.
KindSet MatrixKinds() {
    KindSet set;
    for (int k = static_cast<int>(Kind::kMicroPdf417); k < kKindCount; ++k) set.set(static_cast<size_t>(k));
    return set;
}

}  // namespace imaging
