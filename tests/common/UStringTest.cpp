/*
 * Checks how UString turns byte buffers into UTF-16 units for each TextEncoding, including how a
 * NUL byte or a negative length ends the input, BOM detection, the escaped UTF-8 mode, and which
 * inputs throw UnicodeException. Small helpers build raw byte strings, convert them through a
 * fresh UString, check that the UString owns its implementation, and read back exactly its stored
 * units. Other tests cover the Windows-1252 and PDFDocEncoding lookup tables, ValidateUTF8 status
 * codes, and the diagnostics of the fill routine. The last tests cover the free conversions
 * between UTF-8, UString and paths.
 */
#include "Common/UStringImpl.h"

#include <gtest/gtest.h>

#include <string>

#include "Common/BuildVersion.h"
#include "Common/Exception.h"
#include "Common/StringView.h"
#include "tests/common/RepeatedText.h"

namespace {

using qel::Common::StringView;
using qel::Uni::TextEncoding;
using qel::Uni::UString;
using qel::Uni::UnicodeException;

// Builds a byte string from integer values. Each value is cast to char, so values from 0x80 up
// become single raw bytes; for example {0xC3, 0xA9} gives two bytes.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// The bytes from `first` to `last`, both included.
std::string Range(int first, int last) {
    std::string s;
    for (int b = first; b <= last; ++b) s += static_cast<char>(b);
    return s;
}

// Copies exactly GetLength() units from the buffer, so embedded zero units are kept and the result
// does not depend on a terminator.
std::u16string UnitsOf(const UString& s) {
    return std::u16string(s.GetBuffer(), static_cast<size_t>(s.GetLength()));
}

// Every conversion here constructs a fresh UString, which must end up owning its impl (flags equal
// to kOwnsImpl); callers then compare only the units.
std::u16string Convert(const std::string& bytes, TextEncoding encoding) {
    UString s(bytes.data(), static_cast<qel::Common::Int32>(bytes.size()), encoding);
    EXPECT_EQ(s.flags, UString::kOwnsImpl);
    return UnitsOf(s);
}

// Casts a raw number to TextEncoding so tests can reach codes by value, including out-of-range
// ones such as 0xFFFFFFFF.
TextEncoding Code(unsigned value) { return static_cast<TextEncoding>(value); }

const std::u16string kEmpty;

// With zero length, codes 0 to 9 each give an empty but allocated, owned impl. Codes 8, 9 and
// 0xFFFFFFFF yield no units even for the non-empty input "abc".
TEST(UStringTest, EmptyInputForEveryCode) {
    const char byte = 'A';
    for (unsigned code = 0; code <= 9; ++code) {
        UString s(&byte, 0, Code(code));
        EXPECT_EQ(s.GetLength(), 0) << code;
        EXPECT_NE(s.impl, nullptr) << code;
        EXPECT_EQ(s.flags, UString::kOwnsImpl) << code;
        EXPECT_EQ(s.ToUTF8(), "") << code;
    }
    for (unsigned code : {8u, 9u, 0xFFFFFFFFu}) {
        EXPECT_EQ(Convert("abc", Code(code)), u"") << code;
    }
}

// For these codes each byte becomes exactly one unit. ASCII and byte copy pass a byte through as
// its Latin-1 value. The two table codes look each byte up, and slots with no character give
// U+FFFD; for example, Windows-1252 maps 0x80 to U+20AC and 0x81 to U+FFFD.
TEST(UStringTest, OneUnitPerByteCodes) {
    struct Case {
        TextEncoding encoding;
        std::string bytes;
        std::u16string units;
    };
    const Case cases[] = {
        {TextEncoding::kAscii, "abc", u"abc"},
        {TextEncoding::kAscii, Bytes({0xE9, 0x80, 0xFF}), u"\u00E9\u0080\u00FF"},
        {TextEncoding::kByteCopy, Bytes({0xE9, 0x80, 0x01}), u"\u00E9\u0080\u0001"},
        {TextEncoding::kWindows1252, Bytes({0x80, 0x81, 0x8A, 0x93, 0x9F, 0xA0, 0xFF, 0x41}),
         u"\u20AC\uFFFD\u0160\u201C\u0178\u00A0\u00FFA"},
        {TextEncoding::kWindows1252, Bytes({0x8D, 0x8F, 0x90, 0x9D, 0x7F, 0x01}),
         u"\uFFFD\uFFFD\uFFFD\uFFFD\u007F\u0001"},
        {TextEncoding::kPDFDoc, Bytes({0x80, 0xA0, 0x18, 0x1F, 0x84, 0x92, 0x93, 0x9E}),
         u"\u2022\u20AC\u02D8\u02DC\u2014\u2122\uFB01\u017E"},
        {TextEncoding::kPDFDoc, Bytes({0x7F, 0x9F, 0xAD, 0x01, 0x0B, 0x17}),
         u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {TextEncoding::kPDFDoc, Bytes({0x09, 0x0A, 0x0D, 0x41, 0xA1, 0xAE, 0xFF}),
         u"\t\n\rA\u00A1\u00AE\u00FF"},
        // 0x80 to 0x9F of both tables whole, and the accents of PDFDocEncoding.
        {TextEncoding::kWindows1252, Range(0x80, 0x9F),
         u"\u20AC\uFFFD\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\uFFFD\u017D\uFFFD"
         u"\uFFFD\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\uFFFD\u017E\u0178"},
        {TextEncoding::kPDFDoc, Range(0x80, 0x9F),
         u"\u2022\u2020\u2021\u2026\u2014\u2013\u0192\u2044\u2039\u203A\u2212\u2030\u201E\u201C\u201D\u2018"
         u"\u2019\u201A\u2122\uFB01\uFB02\u0141\u0152\u0160\u0178\u017D\u0131\u0142\u0153\u0161\u017E\uFFFD"},
        {TextEncoding::kPDFDoc, Range(0x18, 0x1F), u"\u02D8\u02C7\u02C6\u02D9\u02DD\u02DB\u02DA\u02DC"},
        // A NUL byte ends the text.
        {TextEncoding::kAscii, std::string("ab\0cd", 5), u"ab"},
        {TextEncoding::kWindows1252, std::string("\0a", 2), u""},
        {TextEncoding::kPDFDoc, std::string("\x80\0\x80", 3), u"\u2022"},
    };
    // The failure message prints the numeric encoding and the escaped input bytes, so a failing
    // case can be told apart.
    for (const Case& c : cases) {
        EXPECT_EQ(Convert(c.bytes, c.encoding), c.units)
            << static_cast<unsigned>(c.encoding) << " " << testing::PrintToString(c.bytes);
    }
}

// Walks bytes 1 to 255 of both tables. No entry is zero, and Windows-1252 equals the byte outside
// 0x80–0x9F. PDFDocEncoding equals the byte for 0x20–0x7E and from 0xA1 up, except 0xAD. Byte 0 is
// not checked; in conversion a NUL byte ends the text.
TEST(UStringTest, TablesAgreeWithLatin1WhereDefined) {
    for (int b = 1; b < 256; ++b) {
        const char16_t win = qel::Uni::kWindows1252ToUnicode[b];
        const char16_t pdf = qel::Uni::kPDFDocEncodingToUnicode[b];
        EXPECT_NE(win, 0) << b;
        EXPECT_NE(pdf, 0) << b;
        if (b < 0x80 || b >= 0xA0) {
            EXPECT_EQ(win, b) << b;
        }
        if ((b >= 0x20 && b < 0x7F) || (b >= 0xA1 && b != 0xAD)) {
            EXPECT_EQ(pdf, b) << b;
        }
    }
}

// Windows-1252 bytes E9 74 E9 become U+00E9, 't', U+00E9, which ToUTF8 writes as C3 A9 74 C3 A9.
TEST(UStringTest, Windows1252ToUTF8) {
    UString s("\xE9t\xE9", 3, TextEncoding::kWindows1252);
    EXPECT_EQ(s.ToUTF8(), Bytes({0xC3, 0xA9, 0x74, 0xC3, 0xA9}));
}

// Any negative length, down to the Int32 minimum, makes the constructor stop at the first NUL, so
// "abc\0de" yields "abc".
TEST(UStringTest, NegativeLengthRunsToNul) {
    for (int length : {-1, -2, -2147483647 - 1}) {
        UString s("abc\0de", length, TextEncoding::kAscii);
        EXPECT_EQ(UnitsOf(s), u"abc") << length;
    }
}

// FE FF selects big-endian UTF-16, FF FE little-endian, and EF BB BF UTF-8, and the mark is
// dropped. A partial or absent mark falls back to the PDFDoc byte mapping, so 0x80 gives U+2022
// and FE 41 gives U+00FE 'A'. In the UTF-16 modes a trailing odd byte is dropped, a zero unit ends
// the text, and a lone surrogate such as D83D is stored as is.
TEST(UStringTest, DetectBOM) {
    struct Case {
        std::string bytes;
        std::u16string units;
    };
    const Case cases[] = {
        {Bytes({0xFE, 0xFF, 0x00, 0x41}), u"A"},
        {Bytes({0xFF, 0xFE, 0x41, 0x00}), u"A"},
        {Bytes({0xFF, 0xFE, 0xAC, 0x20, 0x3D, 0xD8}), u"\u20AC\xD83D"},
        {Bytes({0xEF, 0xBB, 0xBF, 0x41}), u"A"},
        {Bytes({0xEF, 0xBB, 0xBF}), u""},
        {Bytes({0xEF, 0xBB, 0xBF, 0xE2, 0x82, 0xAC}), u"\u20AC"},
        {Bytes({0xFE, 0xFF}), u""},
        {Bytes({0xFE, 0xFF, 0x00}), u""},
        {Bytes({0xFE, 0x41}), u"\u00FEA"},
        {Bytes({0xEF, 0xBB}), u"\u00EF\u00BB"},
        {Bytes({0xEF, 0xBB, 0x41}), u"\u00EF\u00BBA"},
        {Bytes({0x41}), u"A"},
        {Bytes({0xFE}), u"\u00FE"},
        {Bytes({0x80, 0x41}), u"\u2022A"},
        {Bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0x00, 0x00, 0x42}), u"A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Convert(c.bytes, TextEncoding::kDetectBOM), c.units)
            << testing::PrintToString(c.bytes);
    }
    // A cut-off sequence after the UTF-8 mark throws instead of falling back to the byte mapping.
    EXPECT_THROW(Convert(Bytes({0xEF, 0xBB, 0xBF, 0xC3}), TextEncoding::kDetectBOM),
                 UnicodeException);
}

// Big-endian pairs become units. A leading FE FF is dropped, but FF FE stays as the unit U+FFFE. A
// trailing odd byte is ignored, and a zero unit ends the text.
TEST(UStringTest, UTF16BigEndian) {
    struct Case {
        std::string bytes;
        std::u16string units;
    };
    const Case cases[] = {
        {Bytes({0x00, 0x41, 0x00, 0x42}), u"AB"},
        {Bytes({0xFE, 0xFF, 0x00, 0x41}), u"A"},
        {Bytes({0x00, 0x41, 0x42}), u"A"},
        {Bytes({0xFF, 0xFE, 0x00, 0x41}), u"\uFFFEA"},
        {Bytes({0x41}), u""},
        {Bytes({0x20, 0xAC, 0xD8, 0x3D, 0xDE, 0x00}), u"\u20AC\U0001F600"},
        {Bytes({0x00, 0x41, 0x00, 0x00, 0x00, 0x42}), u"A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Convert(c.bytes, TextEncoding::kUTF16BE), c.units)
            << testing::PrintToString(c.bytes);
    }

    // Surrogates are stored unchecked and rejected on the way out.
    UString lone("\xDC\x00", 2, TextEncoding::kUTF16BE);
    // The lone low surrogate DC00 is stored as one unit; only ToUTF8 throws.
    ASSERT_EQ(lone.GetLength(), 1);
    EXPECT_THROW(lone.ToUTF8(), UnicodeException);
}

TEST(UStringTest, UTF8) {
    EXPECT_EQ(Convert(Bytes({0x63, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80}), TextEncoding::kUTF8),
              u"c\u00E9\U0001F600");
    // With an explicit length a NUL byte is an ordinary character.
    EXPECT_EQ(Convert(std::string("a\0b", 3), TextEncoding::kUTF8), std::u16string(u"a\0b", 3));
    // Overlong forms come back in their shortest form.
    UString overlong("\xC1\xBF", 2, TextEncoding::kUTF8);
    // C1 BF decodes to 0x7F, which ToUTF8 writes back as the single byte 7F.
    EXPECT_EQ(overlong.ToUTF8(), "\x7F");
    // Lead byte C3 followed by a non-continuation byte throws UnicodeException.
    EXPECT_THROW(Convert(Bytes({0xC3, 0x41}), TextEncoding::kUTF8), UnicodeException);
}

// Backslashes are doubled where they precede 'x', as in "C:\x", and other backslashes stay single.
// A byte that cannot be decoded becomes \xHH in uppercase hex, while ASCII stays. Once the input
// fails validation, as C3 A9 00 shows, even the well-formed pair C3 A9 is escaped byte by byte and
// the NUL stays a unit.
TEST(UStringTest, UTF8Escaped) {
    struct Case {
        std::string bytes;
        std::u16string units;
    };
    const Case cases[] = {
        {Bytes({0x63, 0x61, 0x66, 0xC3, 0xA9}), u"caf\u00E9"},
        {Bytes({0x61, 0xFF, 0x62}), u"a\\xFFb"},
        {"C:\\x", u"C:\\\\x"},
        {"\\x\\", u"\\\\x\\"},
        {"a\\b\\", u"a\\b\\"},
        {Bytes({0x5C, 0x78, 0xFF}), u"\\\\x\\xFF"},
        {Bytes({0xC3, 0xA9, 0x00}), std::u16string(u"\\xC3\\xA9\0", 9)},
        {Bytes({0x5C, 0xC3}), u"\\\\xC3"},
        {Bytes({0xE2, 0x82}), u"\\xE2\\x82"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Convert(c.bytes, TextEncoding::kUTF8Escaped), c.units)
            << testing::PrintToString(c.bytes);
    }

    // Valid text past the inline staging area, with pairs to double.
    std::string longText;
    std::u16string longUnits;
    // Each group of backslash, 'x', C3 A9 is four bytes and gives four units: two backslashes, 'x'
    // and U+00E9. So 400 bytes must come back as 400 units.
    for (int i = 0; i < 100; ++i) {
        longText += "\\x\xC3\xA9";
        longUnits += u"\\\\x\u00E9";
    }
    EXPECT_EQ(Convert(longText, TextEncoding::kUTF8Escaped), longUnits);

    // Structurally valid, but a surrogate: the conversion rejects it.
    EXPECT_THROW(Convert(Bytes({0xED, 0xA0, 0x80}), TextEncoding::kUTF8Escaped),
                 UnicodeException);
}

// ValidateUTF8 returns 1 for well-formed structure. It returns 10 for empty input, a NUL byte, a
// stray continuation byte, a cut-off or bad continuation, and leads C0, C1 or F5. The overlong E0
// 80 80, the surrogate ED A0 80 and F4 90 80 80 (past U+10FFFF) still give 1.
TEST(UStringTest, ValidateUTF8) {
    struct Case {
        std::string bytes;
        qel::Common::UInt32 status;
    };
    const Case cases[] = {
        {"", 10},
        {"A", 1},
        {Bytes({0xC0, 0x80}), 10},
        {Bytes({0xC1, 0xBF}), 10},
        {Bytes({0xC2, 0x80}), 1},
        {Bytes({0xE0, 0x80, 0x80}), 1},
        {Bytes({0xED, 0xA0, 0x80}), 1},
        {Bytes({0xF4, 0x90, 0x80, 0x80}), 1},
        {Bytes({0xF5, 0x80, 0x80, 0x80}), 10},
        {Bytes({0xE2, 0x82}), 10},
        {Bytes({0xE2, 0x82, 0xC0}), 10},
        {Bytes({0xE2, 0x82, 0x7F}), 10},
        {Bytes({0x80}), 10},
        {Bytes({0x41, 0x00, 0x42}), 10},
        {Bytes({0x41, 0xF0, 0x9F, 0x98, 0x80, 0x42}), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qel::Uni::ValidateUTF8(StringView(c.bytes)), c.status)
            << testing::PrintToString(c.bytes);
    }
    // A default-constructed StringView also gives status 10.
    EXPECT_EQ(qel::Uni::ValidateUTF8(StringView()), 10u);
    // IsValidationSuccess accepts 0 and 1 and rejects 2 and 10.
    EXPECT_TRUE(qel::Uni::IsValidationSuccess(0));
    EXPECT_TRUE(qel::Uni::IsValidationSuccess(1));
    EXPECT_FALSE(qel::Uni::IsValidationSuccess(2));
    EXPECT_FALSE(qel::Uni::IsValidationSuccess(10));
}

// A null buffer throws the general qel::Common::Exception for zero, positive and negative lengths
// alike. The UnicodeException handler comes first, so that class counts as a wrong result.
TEST(UStringTest, FillFailures) {
    const std::string base = "Exception: \n\t Message: ";
    const std::string tail = "\n\t Version      : " + std::string(qel::Common::GetBuildVersion()) +
                             "\n\t Platform     : Linux\n\t Architecture : AMD64" +
                             "\n\t Filename     : UStringImpl.cpp" +
                             "\n\t Function     : IMPL_QEL_UStringAssignAscii\n\t Linenumber   : ";
    for (int length : {0, 5, -1}) {
        try {
            UString s(nullptr, length, TextEncoding::kUTF8);
            ADD_FAILURE() << "no exception for length " << length;
        } catch (const UnicodeException&) {
            ADD_FAILURE() << "wrong exception class";
        } catch (const qel::Common::Exception& e) {
            // what() is a fixed multi-line report: an empty message, the failed condition "buf",
            // the build version, platform, file, function and source line.
            EXPECT_EQ(e.what(), base + "\n\t Conditional expression: buf" + tail + "108\n");
            EXPECT_EQ(e.Code(), 0u);
        }
    }

    // A fill on an existing handle empties it first.
    qel::Uni::UStringImpl impl;
    impl.units = u"old";
    // A UString built from a raw impl pointer has flags 0, so it does not own the impl, which
    // lives on this stack frame.
    UString handle(&impl);
    EXPECT_EQ(handle.flags, 0);
    EXPECT_THROW(qel::Uni::IMPL_QEL_UStringAssignAscii(handle, nullptr, 3, TextEncoding::kAscii),
                 qel::Common::Exception);
    // The fill empties the units before the null check throws, so "old" is gone even though the
    // call failed.
    EXPECT_EQ(impl.units, u"");
    // Length -1 runs to the NUL, so the same handle now holds "new".
    qel::Uni::IMPL_QEL_UStringAssignAscii(handle, "new", -1, TextEncoding::kAscii);
    EXPECT_EQ(impl.units, u"new");
}

// 2^31 bytes do not fit in Int32, whose maximum is 2^31−1. Scanning to the NUL therefore trips the
// "buf_sz>-1" check, and the report fields are read through the Exception accessors.
TEST(UStringTest, TextOfTwoGigabytesIsRejected) {
    // 2^31 non-NUL bytes followed by a NUL.
    const RepeatedText huge(size_t(1) << 31);
    // Stops the test if the huge buffer could not be provided.
    ASSERT_NE(huge.Data(), nullptr);
    try {
        UString s(huge.Data(), -1, TextEncoding::kAscii);
        ADD_FAILURE() << "no exception";
    } catch (const qel::Common::Exception& e) {
        EXPECT_EQ(e.Condition(), "buf_sz>-1");
        EXPECT_EQ(e.Line(), 156);
        EXPECT_EQ(e.Message(), "Buffer size is negative");
        EXPECT_EQ(e.FileName(), "UStringImpl.cpp");
        EXPECT_EQ(e.Function(), "IMPL_QEL_UStringAssignAscii");
        EXPECT_EQ(e.Code(), 0u);
    }
}

// UStringAssignUTF8 leaves the impl's units untouched when the input is rejected and replaces them
// only when decoding succeeds.
TEST(UStringTest, UTF8AssignReplacesOnlyOnSuccess) {
    qel::Uni::UStringImpl impl;
    impl.units = u"old";
    EXPECT_THROW(qel::Uni::UStringAssignUTF8("\xC3", 1, &impl), UnicodeException);
    EXPECT_EQ(impl.units, u"old");
    qel::Uni::UStringAssignUTF8("\xC3\xA9", 2, &impl);
    EXPECT_EQ(impl.units, u"\u00E9");
}

TEST(UStringTest, ModuleConversions) {
    // All 12 bytes are passed, but the result ends at the raw NUL byte, so "tail" is lost.
    const UString path = qel::Uni::UStringFromUTF8(std::string("/tmp/\xC3\xA9\0tail", 12));
    EXPECT_EQ(path.flags, UString::kOwnsImpl);
    EXPECT_EQ(qel::Uni::PathFromUString(path), "/tmp/\xC3\xA9");
    EXPECT_EQ(qel::Uni::PathFromUString(qel::Uni::UStringFromUTF8("")), "");
    // The overlong E0 80 80 decodes to U+0000, which comes back as a real NUL byte inside the
    // path, followed by 'x'.
    EXPECT_EQ(qel::Uni::PathFromUString(qel::Uni::UStringFromUTF8("\xE0\x80\x80x")),
              std::string("\0x", 2));
    // Invalid UTF-8 throws UnicodeException.
    EXPECT_THROW(qel::Uni::UStringFromUTF8("a\xFF"), UnicodeException);

    const std::string raw("a\0\xFF", 3);
    // PathFromStringView copies bytes as they are, keeping NUL and 0xFF; an empty view gives an
    // empty path.
    EXPECT_EQ(qel::Uni::PathFromStringView(StringView(raw)), raw);
    EXPECT_EQ(qel::Uni::PathFromStringView(StringView()), "");
}

}  // namespace
