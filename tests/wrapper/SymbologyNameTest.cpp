#include "Glyphward/wrapper/SymbologyName.h"

#include <gtest/gtest.h>

namespace glyphward {
namespace {

struct NameCase {
    SymbologyCode code;
    const char* name;
};

// Every named code, spelled as written.
TEST(SymbologyNameTest, TableCodes) {
    const NameCase cases[] = {
        {0x80000001u, "EAN-13"}, {0x80000002u, "EAN-8"}, {0x80000004u, "UPC-A"},
        {0x80000008u, "UPC-E"}, {0x80000010u, "Code 39"}, {0x80000020u, "Code 128"},
        {0x80000040u, "Code I25"}, {0x80000080u, "Codabar"}, {0x80000100u, "UCCEAN-128"},
        {0x80000200u, "Code 93"}, {0x80000400u, "EANEXT-5"}, {0x80000800u, "EANEXT-2"},
        {0x80001000u, "MSI"}, {0x80002000u, "Code 11"}, {0x80004000u, "Code S25"},
        {0x80008000u, "GS1 Databar"}, {0x80010000u, "GS1 Databar Limited"},
        {0x80020000u, "GS1 Databar Expanded"}, {0x4000001u, "Patch Code"},
        {0x4000002u, "Post Net"}, {0x4000004u, "Planet"}, {0x4000008u, "Australia Post"},
        {0x4000010u, "RM4SCC"}, {0x4000020u, "GS1 Databar Stacked"},
        {0x4000040u, "GS1 Databar Expanded Stacked"}, {0x4000080u, "USPS4BC"},
        {0x4000100u, "Pharma Code"}, {0x20000001u, "Micro PDF417"}, {0x20002000u, "PDF417"},
        {0x21000000u, "Aztec Code"}, {0x22000000u, "Maxi Code"}, {0x24000000u, "Micro QR Code"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(SymbologyName(c.code), c.name) << std::hex << c.code;
    }
    EXPECT_EQ(SymbologyName(0x4000040u).size(), 28u);
}

// The ranges, the mask rule that follows them, and codes with no name.
TEST(SymbologyNameTest, RangesMaskRuleAndUnnamedCodes) {
    const NameCase cases[] = {
        {0x8000300u, "QR Code"},
        {0x8000337u, "QR Code"},
        {0x8000338u, "Datamatrix"},  // bit 8, just above the range
        {0x80002FEu, ""},            // below the range, neither bit 0 nor bit 8
        {0x10000101u, "Datamatrix"},
        {0x1000011Fu, "Datamatrix"},
        {0x10000120u, "Datamatrix"},
        {0x10000100u, "Datamatrix"},
        {0x10000001u, "Datamatrix"},
        {0x10000002u, "Datamatrix"},
        {0x10000004u, "Datamatrix"},
        {0x10000000u, "Datamatrix"},
        {0x80000001u | 0x80000002u, "Datamatrix"},  // combined linear codes are not in the table
        {0x80000010u | 0x80000020u, ""},
        {0x80000000u, ""},
        {0x8000001u, "Datamatrix"},  // the QR Code search code is not a result code
        {0u, ""},
        {0xFFFFFFFFu, "Datamatrix"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(SymbologyName(c.code), c.name) << std::hex << c.code;
    }
}

}  // namespace
}  // namespace glyphward
