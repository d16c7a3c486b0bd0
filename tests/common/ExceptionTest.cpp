/*
 * Checks the text that Exception and its subclasses build. what() joins the message, condition,
 * build version, platform, architecture, file base name, function and line in a fixed layout,
 * which Expected rebuilds. The tests also cover type names and codes, taking the base name from
 * paths with either separator, line numbers at the int extremes, and printf-style messages.
 */
#include "Common/Exception.h"

#include <gtest/gtest.h>

#include <string>

#include "Common/BuildVersion.h"

namespace {

using qel::Common::BadAllocException;
using qel::Common::Exception;
using qel::Uni::UnicodeException;

// Platform and architecture are written in as fixed text, so this layout matches only where
// GetPlatformName and GetArchitectureName return Linux and AMD64, as the last test checks.
std::string Expected(const std::string& message, const std::string& condition,
                     const std::string& file, const std::string& function, const std::string& line) {
    return "Exception: \n\t Message: " + message + "\n\t Conditional expression: " + condition +
           "\n\t Version      : " + qel::Common::GetBuildVersion() +
           "\n\t Platform     : Linux\n\t Architecture : AMD64\n\t Filename     : " + file +
           "\n\t Function     : " + function + "\n\t Linenumber   : " + line + "\n";
}

TEST(ExceptionTest, FullTextOfEachClass) {
    // The arguments go condition, line, file, function, message, code; what() shows only the
    // file's base name, X.cpp.
    Exception plain("a>b", 12, "/src/Common/X.cpp", "F(int)", "msg", 0);
    EXPECT_EQ(plain.what(), Expected("msg", "a>b", "X.cpp", "F(int)", "12"));
    EXPECT_STREQ(plain.TypeName(), "unspecified");

    BadAllocException bad("allocated_array == 0", 223, "Common/AlignedBuffer.cpp",
                          "Allocate(UInt32 num_bytes)", "Bad Allocation", 528);
    EXPECT_EQ(bad.what(), Expected("Bad Allocation", "allocated_array == 0", "AlignedBuffer.cpp",
                                   "Allocate(UInt32 num_bytes)", "223"));
    EXPECT_STREQ(bad.TypeName(), "BadAllocException");
    EXPECT_EQ(bad.Code(), 528u);

    UnicodeException uni("writeCount>0", 1167, "C:\\src\\UnicodeUtils.cpp", "ToUTF16Native",
                         "Incomplete Unicode at end of string", 0);
    EXPECT_EQ(uni.what(), Expected("Incomplete Unicode at end of string", "writeCount>0",
                                   "UnicodeUtils.cpp", "ToUTF16Native", "1167"));
    EXPECT_STREQ(uni.TypeName(), "UnicodeException");
}

TEST(ExceptionTest, FileBaseNameAndLineText) {
    struct Case {
        const char* file;
        int line;
        const char* base;
        const char* lineText;
    };
    // The base name is what follows the last '/' or '\', whichever comes later, so mixed
    // separators work either way round. A trailing separator or an empty path gives an empty name.
    // INT_MIN is written as -2147483647 - 1 because 2147483648 does not fit in int.
    const Case cases[] = {
        {"plain.cpp", 0, "plain.cpp", "0"},
        {"dir/", -7, "", "-7"},
        {"a\\b/c.cpp", 1, "c.cpp", "1"},
        {"a/b\\c.cpp", 2147483647, "c.cpp", "2147483647"},
        {"", -2147483647 - 1, "", "-2147483648"},
    };
    for (const Case& c : cases) {
        Exception e("", c.line, c.file, "", "", 0);
        EXPECT_EQ(e.FileName(), c.base) << c.file;
        EXPECT_EQ(e.what(), Expected("", "", c.base, "", c.lineText)) << c.file;
    }
}

TEST(ExceptionTest, PrintfStyleMessage) {
    // With kFormatted the next argument is a format string; here it has no conversions and no
    // further arguments, and the code is 0.
    Exception none("buf_sz>-1", 156, "UStringImpl.cpp", "f", qel::Common::kFormatted,
                   "Buffer size is negative");
    EXPECT_EQ(none.Message(), "Buffer size is negative");
    EXPECT_EQ(none.Code(), 0u);

    Exception formatted("c", 1, "f", "g", qel::Common::kFormatted, "%d-%s-%x", -5, "ab", 255u);
    EXPECT_EQ(formatted.Message(), "-5-ab-ff");

    // A 1502-character result shows that the formatted message is not cut short at a smaller size.
    const std::string longText(1500, 'q');
    Exception longer("c", 1, "f", "g", qel::Common::kFormatted, "<%s>", longText.c_str());
    EXPECT_EQ(longer.Message(), "<" + longText + ">");

    // %c with 0 writes a NUL byte, and the message ends there, keeping only what came before it.
    Exception withNul("c", 1, "f", "g", qel::Common::kFormatted, "ab%cde", 0);
    EXPECT_EQ(withNul.Message(), "ab");
}

TEST(ExceptionTest, ArchitectureIsStable) {
    EXPECT_STREQ(qel::Common::GetArchitectureName(), "AMD64");
    // Called twice to show that a repeat call returns the same text.
    EXPECT_STREQ(qel::Common::GetArchitectureName(), "AMD64");
    EXPECT_STREQ(qel::Common::GetPlatformName(), "Linux");
}

}  // namespace
