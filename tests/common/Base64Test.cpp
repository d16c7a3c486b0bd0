/*
 * Checks Base64Encode against fixed input and output pairs, against a null pointer with a zero
 * count, and against a long input. Together these cover padding, the full alphabet and output that
 * stays on one unbroken line.
 */
#include "Common/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using qel::Common::Base64Encode;

// Turns a std::string into the pointer-and-count form; strings built with an explicit length keep
// their embedded NUL bytes.
std::string Encode(const std::string& bytes) {
    return Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(Base64Test, StandardVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string(1, '\0'), "AA=="},
        {std::string(3, '\0'), "AAAA"},
        {"\xFF", "/w=="},
        {"\xFF\xFF\xFF", "////"},
        {"\xFB\xEF\xBE", "++++"},
        {std::string("\x00\x10\x83\x10\x51\x87\x20\x92\x8B\x30\xD3\x8F\x41\x14\x93\x51\x55\x97\x61\x96"
         "\x9B\x71\xD7\x9F\x82\x18\xA3\x92\x59\xA7\xA2\x9A\xAB\xB2\xDB\xAF\xC3\x1C\xB3\xD3"
         "\x5D\xB7\xE3\x9E\xBB\xF3\xDF\xBF",
         48),
         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Encode(c.first), c.second) << testing::PrintToString(c.first);
    }
}

TEST(Base64Test, NullPointerWithZeroCount) { EXPECT_EQ(Base64Encode(nullptr, 0), ""); }

TEST(Base64Test, LongInputHasNoLineBreaks) {
    std::string bytes;
    for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i * 7);
    const std::string text = Encode(bytes);
    // Each 3 bytes become 4 characters, with padding rounding up: 5000 bytes give 4 * 1667 = 6668
    // characters, so any line break added would change the size.
    EXPECT_EQ(text.size(), 4u * ((bytes.size() + 2) / 3));
    EXPECT_EQ(text.find_first_not_of(qel::Common::kBase64Alphabet + "="), std::string::npos);
    // The first 6 bytes are two whole groups, so they must give the first 8 characters; 5000 = 3 *
    // 1666 + 2, so the last 2 bytes encode alone into the final 4, padded.
    EXPECT_EQ(text.substr(0, 8), Encode(bytes.substr(0, 6)));
    EXPECT_EQ(text.substr(text.size() - 4), Encode(bytes.substr(bytes.size() - 2)));
}

}  // namespace
