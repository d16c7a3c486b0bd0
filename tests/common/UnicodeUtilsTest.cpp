/*
 * Checks the UTF-8/UTF-16 converters. The whole-string ToUTF16Native and FromUTF16Native write
 * native-order units or bytes into a std::string. The bounded UTF8_to_UTF16Nat and
 * UTF16Nat_to_UTF8 report how much they read and wrote, and CodePoint_to_UTF8_Multi encodes one
 * value. Helpers turn output bytes back into char16_t units and compare each UnicodeException's
 * full report text against a table of expected function, line, condition and message. The tests
 * cover accepted input, which check rejects each bad input, chunk boundaries, the stopping rules
 * of the bounded converters, and a round trip of every scalar value.
 */
#include "Common/UnicodeUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Common/BuildVersion.h"
#include "Common/Exception.h"

namespace {

using qel::Uni::UnicodeException;

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// Reinterprets output bytes as native-order char16_t units, so the byte count must be even;
// ToUTF16 checks this.
std::u16string Units(const std::string& nativeBytes) {
    std::u16string units(nativeBytes.size() / 2, u'\0');
    std::memcpy(&units[0], nativeBytes.data(), nativeBytes.size());
    return units;
}

std::u16string ToUTF16(const std::string& utf8) {
    // Starting from a non-empty string shows the converter replaces its output rather than
    // appending: empty input must come back empty.
    std::string out = "stale";
    qel::Uni::ToUTF16Native(utf8.data(), utf8.size(), out);
    EXPECT_EQ(out.size() % 2, 0u);
    return Units(out);
}

std::string ToUTF8(const std::u16string& units) {
    std::string out = "stale";
    qel::Uni::FromUTF16Native(units.data(), units.size(), out);
    return out;
}

// Rebuilds the exact what() text: message, condition, build version, platform, file name, function
// and line, each on its own tab-indented line.
std::string Diagnostic(const std::string& message, const std::string& condition,
                       const std::string& function, int line) {
    return "Exception: \n\t Message: " + message + "\n\t Conditional expression: " + condition +
           "\n\t Version      : " + qel::Common::GetBuildVersion() +
           "\n\t Platform     : Linux\n\t Architecture : AMD64\n\t Filename     : UnicodeUtils.cpp" +
           "\n\t Function     : " + function + "\n\t Linenumber   : " + std::to_string(line) + "\n";
}

// One expected failure: the raising function, its reported line, the checked condition text and
// the message.
struct Failure {
    const char* function;
    int line;
    const char* condition;
    const char* message;
};

const Failure kSeqLength = {"CodePoint_from_UTF8_Multi", 1491,
                            "!((bytesNeeded < 2) || (bytesNeeded > 4))",
                            "Invalid UTF8 sequence length"};
const Failure kBadData = {"CodePoint_from_UTF8_Multi", 1502,
                          "(utf8In[i] & UINT32_C(0xC0)) == UINT32_C(0x80)", "Invalid UTF8 data"};
const Failure kSurrogate8 = {"CodePoint_from_UTF8_Multi", 1518,
                             "!((0xD800 <= inUnit) && (inUnit <= 0xDFFF))", "Bad UTF8 code point"};
const Failure kRange8 = {"CodePoint_from_UTF8_Multi", 1523, "inUnit <= 0x10FFFF",
                         "UTF8 codepoint is out of range"};
const Failure kIncomplete8 = {"ToUTF16Native", 1167, "writeCount>0",
                              "Incomplete Unicode at end of string"};
const Failure kLeadingLow = {"CodePoint_from_UTF16Nat_Surrogate", 1655, "hiUnit <= 0xDBFF",
                             "Bad UTF16 - leading low surrogate"};
const Failure kIncomplete16 = {"FromUTF16Native", 1272, "writeCount>0",
                               "Incomplete Unicode at end of string"};
const Failure kRange32 = {"CodePoint_to_UTF8_Multi", 1409, "cpIn <= 0x10FFFF",
                          "UTF32 codepoint is out of range"};
const Failure kSurrogate32 = {"CodePoint_to_UTF8_Multi", 1410,
                              "!((0xD800 <= cpIn) && (cpIn <= 0xDFFF))", "Bad UTF32 codepoint"};

// Runs fn and requires a UnicodeException whose report matches the expected one exactly and whose
// Code() is 0. A missing exception or a different text fails under the given label. Other
// exception types are not caught here.
template <typename Fn>
void ExpectFailure(Fn&& fn, const Failure& expected, const std::string& label) {
    try {
        fn();
        ADD_FAILURE() << label << ": no exception";
    } catch (const UnicodeException& e) {
        EXPECT_EQ(e.what(), Diagnostic(expected.message, expected.condition, expected.function,
                                       expected.line))
            << label;
        EXPECT_EQ(e.Code(), 0u) << label;
    }
}

// The decoder accepts overlong forms and keeps their value: C0 80, E0 80 80 and F0 80 80 80 each
// become one zero unit, and C1 BF becomes 0x7F. F0 8D A0 80 decodes to 0xD000 + 0x800 = 0xD800 and
// is stored as that single unit.
TEST(UnicodeUtilsTest, UTF8ToUTF16Results) {
    struct Case {
        std::string utf8;
        std::u16string units;
    };
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {Bytes({0x00}), std::u16string(1, u'\0')},
        {Bytes({0xC0, 0x80}), std::u16string(1, u'\0')},
        {Bytes({0xE0, 0x80, 0x80}), std::u16string(1, u'\0')},
        {Bytes({0xF0, 0x80, 0x80, 0x80}), std::u16string(1, u'\0')},
        {Bytes({0xC1, 0xBF}), u"\u007F"},
        {Bytes({0xF0, 0x8D, 0xA0, 0x80}), std::u16string(1, char16_t(0xD800))},
        {Bytes({0xF0, 0x9F, 0x98, 0x80}), u"\U0001F600"},
        {Bytes({0xF4, 0x8F, 0xBF, 0xBF}), u"\U0010FFFF"},
        {Bytes({0x61, 0xC3, 0xA9, 0x62, 0xE2, 0x82, 0xAC, 0xEF, 0xBF, 0xBF, 0x63}),
         u"a\u00E9b\u20AC\uFFFFc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToUTF16(c.utf8), c.units) << testing::PrintToString(c.utf8);
    }
}

// A lead byte giving a length outside 2–4, or a stray continuation byte, gives kSeqLength. Input
// ending mid-sequence gives kIncomplete8, even if the bytes present are wrong (E2 41) or the lead
// is F5. A full-length sequence with a non-continuation byte gives kBadData. Only then is the
// value checked for surrogates or exceeding U+10FFFF.
TEST(UnicodeUtilsTest, UTF8ToUTF16Failures) {
    struct Case {
        std::string utf8;
        const Failure* failure;
    };
    const Case cases[] = {
        {Bytes({0xED, 0xA0, 0x80}), &kSurrogate8},
        {Bytes({0xED, 0xBF, 0xBF}), &kSurrogate8},
        {Bytes({0xF4, 0x90, 0x80, 0x80}), &kRange8},
        {Bytes({0xF5, 0x80, 0x80, 0x80}), &kRange8},
        {Bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), &kSeqLength},
        {Bytes({0xFE}), &kSeqLength},
        {Bytes({0xFF}), &kSeqLength},
        {Bytes({0x80}), &kSeqLength},
        {Bytes({0x61, 0x80}), &kSeqLength},
        {Bytes({0xC3}), &kIncomplete8},
        {Bytes({0x61, 0x62, 0xC3}), &kIncomplete8},
        {Bytes({0xE2, 0x82}), &kIncomplete8},
        {Bytes({0xE2, 0x41}), &kIncomplete8},
        {Bytes({0xF0, 0x9F, 0x98}), &kIncomplete8},
        {Bytes({0xF5}), &kIncomplete8},
        {Bytes({0xF5, 0x80, 0x80}), &kIncomplete8},
        {Bytes({0xE2, 0x41, 0x42}), &kBadData},
        {Bytes({0xC3, 0x41}), &kBadData},
        {Bytes({0xF0, 0x9F, 0x98, 0x41}), &kBadData},
        // Continuation bytes are checked before the value.
        {Bytes({0xED, 0xA0, 0x41}), &kBadData},
        {Bytes({0xF4, 0x90, 0x80, 0xC0}), &kBadData},
        {Bytes({0xF5, 0x41, 0x80, 0x80}), &kBadData},
    };
    for (const Case& c : cases) {
        ExpectFailure([&] { ToUTF16(c.utf8); }, *c.failure, testing::PrintToString(c.utf8));
    }
}

// A high surrogate combines with the next unit without checking it, and only that unit's low 10
// bits count. For example, D800 then 'A' (0x41) gives 0x10000 + 0x41 = 0x10041, written as F0 90
// 81 81. Likewise DBFF then 0000 gives 0x10FC00.
TEST(UnicodeUtilsTest, UTF16ToUTF8Results) {
    struct Case {
        std::u16string units;
        std::string utf8;
    };
    const Case cases[] = {
        {u"", ""},
        {u"abc", "abc"},
        {std::u16string(1, u'\0'), Bytes({0x00})},
        {u"\u0080\u07FF\u0800\u20AC\uFFFF", Bytes({0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xE2,
                                                   0x82, 0xAC, 0xEF, 0xBF, 0xBF})},
        {u"\U0001F600", Bytes({0xF0, 0x9F, 0x98, 0x80})},
        // A high surrogate takes whatever unit follows as its low half.
        {{char16_t(0xD800), u'A'}, Bytes({0xF0, 0x90, 0x81, 0x81})},
        {{char16_t(0xD800), char16_t(0xD800)}, Bytes({0xF0, 0x90, 0x80, 0x80})},
        {{u'x', char16_t(0xDBFF), char16_t(0x0000), u'y'}, Bytes({0x78, 0xF4, 0x8F, 0xB0, 0x80, 0x79})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToUTF8(c.units), c.utf8) << testing::PrintToString(c.utf8);
    }
}

// A low surrogate where a character starts is rejected as leading low, even as the first unit. A
// high surrogate as the last unit has no partner and gives kIncomplete16.
TEST(UnicodeUtilsTest, UTF16ToUTF8Failures) {
    struct Case {
        std::u16string units;
        const Failure* failure;
    };
    const Case cases[] = {
        {{char16_t(0xDC00)}, &kLeadingLow},
        {{u'A', char16_t(0xDC00)}, &kLeadingLow},
        {{char16_t(0xDFFF), u'A'}, &kLeadingLow},
        {{char16_t(0xD800)}, &kIncomplete16},
        {{u'A', char16_t(0xD800)}, &kIncomplete16},
    };
    for (const Case& c : cases) {
        ExpectFailure([&] { ToUTF8(c.units); }, *c.failure,
                      "first unit " + std::to_string(c.units[0]));
    }
}

TEST(UnicodeUtilsTest, ChunkBoundariesKeepCharactersWhole) {
    // The pair does not fit the last unit of the first 8192-unit chunk.
    const std::u16string units = ToUTF16(std::string(8191, 'a') + Bytes({0xF0, 0x9F, 0x98, 0x80}));
    // 8191 'a' units plus the two surrogate units give 8193.
    ASSERT_EQ(units.size(), 8193u);
    EXPECT_EQ(units.substr(0, 8191), std::u16string(8191, u'a'));
    EXPECT_EQ(units.substr(8191), u"\U0001F600");

    // E2 82 AC does not fit the last byte of the first 16,384-byte chunk.
    const std::string euro = ToUTF8(std::u16string(16383, u'A') + u"\u20AC");
    // 16383 bytes of 'A' leave one byte in the first chunk, so the three-byte euro goes whole into
    // the next one.
    EXPECT_EQ(euro, std::string(16383, 'A') + Bytes({0xE2, 0x82, 0xAC}));

    // A surrogate pair whose 4 bytes do not fit the 2 left is not split.
    const std::string pair = ToUTF8(std::u16string(16382, u'A') + u"\U0001F600");
    EXPECT_EQ(pair, std::string(16382, 'A') + Bytes({0xF0, 0x9F, 0x98, 0x80}));

    // A cut-off sequence after several full chunks still fails.
    ExpectFailure([] { ToUTF16(std::string(20000, 'a') + Bytes({0xE2, 0x82})); }, kIncomplete8,
                  "long cut-off");
}

// Builds UTF-16 for every scalar value from U+0001 to U+10FFFF, skipping surrogates, and encodes
// it to UTF-8 in one call. Each sequence is then decoded independently here, and finally the UTF-8
// must convert back to the same units.
TEST(UnicodeUtilsTest, EveryScalarValueRoundTrips) {
    std::u16string units;
    std::vector<char32_t> scalars;
    for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        scalars.push_back(cp);
        if (cp < 0x10000) {
            units += static_cast<char16_t>(cp);
        } else {
            // For example, U+1F600 minus 0x10000 is 0xF600. Its top 10 bits, 0x3D, give the high
            // unit D83D, and its low 10 bits, 0x200, give DE00.
            units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    const std::string utf8 = ToUTF8(units);
    // Independent decode of the produced bytes: each must be the shortest form.
    size_t pos = 0;
    for (char32_t cp : scalars) {
        const unsigned char lead = static_cast<unsigned char>(utf8[pos]);
        // The expected length comes from the value alone, so any longer form shows up as a
        // misaligned decode.
        const size_t n = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        // 0x7F >> n keeps the lead's payload bits: mask 0x1F for n=2, 0x0F for n=3, 0x07 for n=4.
        char32_t value = n == 1 ? lead : lead & (0x7F >> n);
        for (size_t i = 1; i < n; ++i) {
            value = (value << 6) | (static_cast<unsigned char>(utf8[pos + i]) & 0x3F);
        }
        // A mismatch ends the test at once instead of logging up to a million failures.
        if (value != cp) {
            FAIL() << "code point " << static_cast<unsigned long>(cp);
        }
        pos += n;
    }
    // Every produced byte must be accounted for, with none left over.
    EXPECT_EQ(pos, utf8.size());
    EXPECT_EQ(ToUTF16(utf8), units);
}

// The bounded converters stop before a character that does not fit, and read/written count only
// whole characters. With room for 3 units, 'a' and 'b' fit but the pair needs two more, so both
// counts are 2 and the last two units stay '#'.
TEST(UnicodeUtilsTest, ConvertersStopAtTheirLimits) {
    size_t read = 99;
    size_t written = 99;

    const std::string in8 = Bytes({0x61, 0x62, 0xF0, 0x9F, 0x98, 0x80});
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(in8.data());
    char16_t units[4] = {u'#', u'#', u'#', u'#'};
    qel::Uni::UTF8_to_UTF16Nat(bytes, in8.size(), units, 3, read, written);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(std::u16string(units, 4), u"ab##");

    // A lead byte whose sequence is cut off by the input's end is not consumed.
    qel::Uni::UTF8_to_UTF16Nat(bytes, 5, units, 4, read, written);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(written, 2u);

    // Zero room reads and writes nothing, even though input is available.
    qel::Uni::UTF8_to_UTF16Nat(bytes, in8.size(), units, 0, read, written);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(written, 0u);

    const char16_t in16[] = {u'A', char16_t(0xD800)};
    std::uint8_t out[5] = {'#', '#', '#', '#', '#'};
    // The trailing high surrogate is not consumed; only 'A' is read.
    qel::Uni::UTF16Nat_to_UTF8(in16, 2, out, 5, read, written);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(written, 1u);

    const char16_t pair[] = {u'A', char16_t(0xD83D), char16_t(0xDE00)};
    // With room 4, 'A' takes 1 byte and the pair needs 4, so the conversion stops with 3 bytes
    // unused and untouched.
    qel::Uni::UTF16Nat_to_UTF8(pair, 3, out, 4, read, written);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "A####");

    qel::Uni::UTF16Nat_to_UTF8(pair, 3, out, 0, read, written);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(written, 0u);
}

// Bytes are written only if the room holds the whole sequence. Otherwise written is 0, which the
// empty expected strings check. Values above U+10FFFF and surrogates throw even with room 0.
TEST(UnicodeUtilsTest, CodePointToUTF8) {
    struct Case {
        char32_t cp;
        size_t room;
        std::string bytes;
    };
    const Case cases[] = {
        {0x80, 2, Bytes({0xC2, 0x80})},
        {0x7FF, 4, Bytes({0xDF, 0xBF})},
        {0x800, 3, Bytes({0xE0, 0xA0, 0x80})},
        {0x20AC, 3, Bytes({0xE2, 0x82, 0xAC})},
        {0x10000, 4, Bytes({0xF0, 0x90, 0x80, 0x80})},
        {0x10FFFF, 4, Bytes({0xF4, 0x8F, 0xBF, 0xBF})},
        {0x20AC, 2, ""},
        {0x80, 1, ""},
        {0x10FFFF, 3, ""},
    };
    for (const Case& c : cases) {
        std::uint8_t out[4] = {0, 0, 0, 0};
        size_t written = 99;
        qel::Uni::CodePoint_to_UTF8_Multi(c.cp, out, c.room, written);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), written), c.bytes)
            << static_cast<unsigned long>(c.cp);
    }

    for (size_t room : {size_t(0), size_t(4)}) {
        std::uint8_t out[4];
        size_t written = 0;
        ExpectFailure([&] { qel::Uni::CodePoint_to_UTF8_Multi(0x110000, out, room, written); },
                      kRange32, "0x110000");
        ExpectFailure([&] { qel::Uni::CodePoint_to_UTF8_Multi(0xD800, out, room, written); },
                      kSurrogate32, "0xD800");
        ExpectFailure([&] { qel::Uni::CodePoint_to_UTF8_Multi(0xDFFF, out, room, written); },
                      kSurrogate32, "0xDFFF");
    }
}

}  // namespace
