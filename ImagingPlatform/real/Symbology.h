#pragma once

// The symbologies the layer knows, the codes that request them, the code each
// found symbol reports and the engine bit each needs.

#include <bitset>
#include <cstdint>
#include <string>

#include "ImagingPlatform/real/Status.h"

namespace imaging {

enum class Kind : int {
    // Linear (bit 31 family), in the order of their code bits.
    kEan13, kEan8, kUpcA, kUpcE, kCode39, kCode128, kCode25Interleaved, kCodabar, kGs1_128,
    kCode93, kEanExt5, kEanExt2, kMsi, kCode11, kCode25Standard, kDataBar, kDataBarLimited,
    kDataBarExpanded,
    // Second family (0x4000000 plus one bit), in the order of their code bits.
    kPatchCode, kPostnet, kPlanet, kAustraliaPost, kRm4scc, kDataBarStacked,
    kDataBarExpandedStacked, kUsps4State, kPharmacode,
    // Two-dimensional.
    kMicroPdf417, kPdf417, kQrCode, kDataMatrix, kAztec, kMaxiCode, kMicroQrCode,
    kCount
};

constexpr int kKindCount = static_cast<int>(Kind::kCount);
using KindSet = std::bitset<kKindCount>;

inline size_t Index(Kind kind) { return static_cast<size_t>(kind); }

// Engine bits of L_BarCodeInit.
constexpr uint32_t kEngineLinear = 0x1;
constexpr uint32_t kEnginePdf417 = 0x8;
constexpr uint32_t kEngineDataMatrix = 0x20;
constexpr uint32_t kEngineQr = 0x80;
constexpr uint32_t kEngineMicroPdf417 = 0x200;
constexpr uint32_t kEngineMicroQr = 0x800;
constexpr uint32_t kEngineAztec = 0x2000;
constexpr uint32_t kEngineMaxiCode = 0x8000;

// Adds the kinds that `code` requests to `kinds`; kErrorUnknownSymbology for
// a code the layer does not know.
Status AddRequestedKinds(uint32_t code, KindSet& kinds);

uint32_t EngineBit(Kind kind);

// The code reported for a found symbol of `kind`; `rectangular` tells a
// rectangular Data Matrix from a square one.
uint32_t ResultCode(Kind kind, bool rectangular);

// Symbologies that no engine of the layer reads: requested, they find nothing.
bool IsReadable(Kind kind);

// Linear symbols follow the linear scan directions, stacked linear ones the
// stacked directions, all others are found in any orientation.
bool IsLinear(Kind kind);
bool IsStacked(Kind kind);

// An EAN-13 or UPC-A symbol's 13 digits (a UPC-A is the EAN-13 of its
// digits after a leading 0); empty for other kinds.
std::string AsEan13(Kind kind, const std::string& bytes);
// Whether two kinds are one symbology: the same kind, or EAN-13 and UPC-A.
bool SameSymbology(Kind a, Kind b);

KindSet LinearKinds();
KindSet StackedKinds();
KindSet MatrixKinds();

}  // namespace imaging
