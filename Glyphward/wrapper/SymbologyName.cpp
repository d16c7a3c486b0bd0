/*
 * Maps a platform symbology code to the name written under "type". Exact matches in a fixed table
 * come first, then two inclusive ranges, then a bit test, with an empty string when nothing
 * matches. The order of these checks decides the answer for any code that fits more than one of
 * them.
 */
#include "Glyphward/wrapper/SymbologyName.h"

namespace glyphward {
namespace {

struct NamedCode {
    SymbologyCode code;
    const char* name;
};

// Searched front to back; the first entry with an equal code wins.
constexpr NamedCode kNames[] = {
    {0x80000001u, "EAN-13"},
    {0x80000002u, "EAN-8"},
    {0x80000004u, "UPC-A"},
    {0x80000008u, "UPC-E"},
    {0x80000010u, "Code 39"},
    {0x80000020u, "Code 128"},
    {0x80000040u, "Code I25"},
    {0x80000080u, "Codabar"},
    {0x80000100u, "UCCEAN-128"},
    {0x80000200u, "Code 93"},
    {0x80000400u, "EANEXT-5"},
    {0x80000800u, "EANEXT-2"},
    {0x80001000u, "MSI"},
    {0x80002000u, "Code 11"},
    {0x80004000u, "Code S25"},
    {0x80008000u, "GS1 Databar"},
    {0x80010000u, "GS1 Databar Limited"},
    {0x80020000u, "GS1 Databar Expanded"},
    {0x4000001u, "Patch Code"},
    {0x4000002u, "Post Net"},
    {0x4000004u, "Planet"},
    {0x4000008u, "Australia Post"},
    {0x4000010u, "RM4SCC"},
    {0x4000020u, "GS1 Databar Stacked"},
    {0x4000040u, "GS1 Databar Expanded Stacked"},
    {0x4000080u, "USPS4BC"},
    {0x4000100u, "Pharma Code"},
    {0x20000001u, "Micro PDF417"},
    {0x20002000u, "PDF417"},
    {0x21000000u, "Aztec Code"},
    {0x22000000u, "Maxi Code"},
    {0x24000000u, "Micro QR Code"},
};

}  // namespace

std::string SymbologyName(SymbologyCode code) {
    for (const NamedCode& entry : kNames) {
        if (entry.code == code) return entry.name;
    }
    // Both ranges are inclusive at each end and are tried only after the table finds no exact
    // match.
    if (code >= 0x8000300u && code <= 0x8000337u) return "QR Code";
    if (code >= 0x10000101u && code <= 0x1000011Fu) return "Datamatrix";
    // Tested last: many named codes share these bits.
    if ((code & 0x10000101u) != 0) return "Datamatrix";
    // Empty marks a code with no name; the caller writes it as it is.
    return std::string();
}

}  // namespace glyphward
