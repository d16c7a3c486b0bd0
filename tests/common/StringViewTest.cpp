/*
 * Checks StringView, a pointer and length pair, and its substring search through Find and
 * FindSubstring. A zero length or a null pointer collapses to a null view of length 0, but a view
 * of an empty std::string keeps that string's pointer. Find returns the offset of the leftmost
 * match, or kNotFound, and an empty needle matches at 0. The search compares raw bytes, including
 * NUL and high bytes, which the randomized test checks against std::string::find.
 */
#include "Common/StringView.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using qel::Common::FindSubstring;
using qel::Common::StringView;

TEST(StringViewTest, Construction) {
    const char bytes[] = "abc";

    StringView empty;
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.length, 0u);

    StringView zeroLength(bytes, 0);
    EXPECT_EQ(zeroLength.data, nullptr);
    EXPECT_TRUE(zeroLength.IsEmpty());
    EXPECT_EQ(zeroLength.Begin(), nullptr);
    EXPECT_EQ(zeroLength.End(), nullptr);
    EXPECT_EQ(zeroLength.ToStdString(), "");

    // A null pointer with length 5 is reduced to length 0.
    StringView nullPointer(nullptr, 5);
    EXPECT_EQ(nullPointer.data, nullptr);
    EXPECT_EQ(nullPointer.length, 0u);

    StringView some(bytes, 2);
    EXPECT_EQ(some.Begin(), bytes);
    EXPECT_EQ(some.End(), bytes + 2);
    EXPECT_EQ(some.ToStdString(), "ab");

    const std::string emptyString;
    StringView ofEmpty(emptyString);
    EXPECT_TRUE(ofEmpty.IsEmpty());
    // Unlike the (pointer, 0) form, the std::string form keeps a non-null pointer even for empty
    // text.
    EXPECT_NE(ofEmpty.Begin(), nullptr);
    EXPECT_EQ(ofEmpty.Begin(), emptyString.data());

    const std::string withNul("a\0b", 3);
    StringView ofString(withNul);
    EXPECT_EQ(ofString.length, 3u);
    EXPECT_EQ(ofString.ToStdString(), withNul);
}

TEST(StringViewTest, FindCases) {
    struct Case {
        std::string text;
        std::string needle;
        unsigned expected;
    };
    const unsigned kNo = StringView::kNotFound;
    // Several cases begin a partial match that fails partway, so the search must resume correctly.
    // For example, in "abcabcd" the first try matches abc and then fails on a, and the match is
    // found at 3.
    const Case cases[] = {
        {"", "", 0},
        {"abc", "", 0},
        {"", "a", kNo},
        {"ab", "abc", kNo},           // text is a prefix of the needle
        {"abcde", "abcdef", kNo},
        {"xyz", "z", 2},
        {"xyz", "q", kNo},
        {"aaa", "aa", 0},              // leftmost of overlapping occurrences
        {"aab", "ab", 1},
        {"ba", "ab", kNo},
        {"b", "b", 0},
        {"abab", "bab", 1},
        {"abxab", "abc", kNo},         // first two bytes match, third does not
        {"xxabcabd", "abd", 5},
        {"abcabcd", "abcd", 3},
        {"abcx", "abcd", kNo},
        {"aXbcaXbd", "aXbd", 4},
        {"zzzzzabcdef", "abcdef", 5},  // 6-byte needle at the very end
        {"zzzzzabcde", "abcdef", kNo}, // first byte only in the last 5 bytes
        {"abcdeabcdf", "abcdf", 5},
        {"bacdeabcde", "abcde", 5},    // equal byte sum, different bytes
        {"acbdeabcde", "abcde", 5},    // equal sum and first byte, not a match
        {"abcdfabcde", "abcde", 5},
        {"abcde", "abcde", 0},
        {std::string("x\0\0y\0z", 6), std::string("\0y", 2), 2},
        {std::string("x\0\0y\0z", 6), std::string("\0z", 2), 4},
        {std::string("\x80\xff\x01\xff\x80\xff\x81", 7), "\xff\x80\xff\x81", 3},
        {std::string("\xfe\xff\x00\xfe\xff\xfe\xff\x00\x01", 9), std::string("\xfe\xff\x00\x01\x02", 5), kNo},
        {std::string("\x7f\x80\x7f\x80\x80\x7f\x80\x7f\x80\x80\x01", 11), "\x7f\x80\x7f\x80\x80\x01", 5},
    };
    for (const Case& c : cases) {
        const StringView text(c.text);
        EXPECT_EQ(text.Find(StringView(c.needle)), c.expected)
            << "text \"" << c.text << "\" needle \"" << c.needle << "\"";
    }
}

TEST(StringViewTest, FindOnNullViews) {
    EXPECT_EQ(StringView().Find(StringView()), 0u);
    EXPECT_EQ(StringView().Find(StringView("a", 1)), StringView::kNotFound);
    // FindSubstring returns a pointer into the text, null on a miss, and the text's start for an
    // empty needle.
    EXPECT_EQ(FindSubstring(StringView(), StringView("abcdef", 6)), nullptr);
    const char text[] = "abc";
    EXPECT_EQ(FindSubstring(StringView(text, 3), StringView()), text);
}

// Every needle length and position against std::string::find on texts over a
// small alphabet, where partial matches and equal byte sums are frequent.
TEST(StringViewTest, FindAgreesWithStdFind) {
    std::mt19937 random(12345);
    const char alphabet[] = {'a', 'b', 'c', '\0', '\x80', '\xff'};
    auto randomText = [&](size_t length, int letters) {
        std::string s(length, ' ');
        for (char& ch : s) {
            ch = alphabet[random() % letters];
        }
        return s;
    };
    // letters cycles from 2 to 6, so small alphabets give frequent repeats. Every third round the
    // needle is cut from the text itself, so a match exists whenever the text is not empty.
    for (int round = 0; round < 20000; ++round) {
        const int letters = 2 + round % 5;
        const std::string text = randomText(random() % 40, letters);
        std::string needle;
        if (round % 3 == 0 && !text.empty()) {
            const size_t start = random() % text.size();
            needle = text.substr(start, 1 + random() % 9);
        } else {
            needle = randomText(random() % 10, letters);
        }
        const size_t expected = text.find(needle);
        // npos maps to kNotFound so both results compare as unsigned offsets.
        const unsigned wanted =
            expected == std::string::npos ? StringView::kNotFound : static_cast<unsigned>(expected);
        ASSERT_EQ(StringView(text).Find(StringView(needle)), wanted)
            << "text size " << text.size() << " needle size " << needle.size();
    }
}

}  // namespace
