/*
 * Checks JsonDocument, which parses JSON text given as a StringView and answers member lookups on
 * an object root. Each test builds a document from text. It then reads IsObject, ErrorMessage and
 * ErrorOffset, or looks up members by name through HasMember, GetMember and the typed GetInt,
 * GetUint and GetString. The typed getters return false and leave their output argument untouched
 * when the member is missing or has another type. The cases fix the error text and byte offset for
 * rejected input, the roots that are accepted, and the split of numbers into signed and unsigned
 * 32-bit ranges. They also cover how names with escapes or NUL bytes match, that the text is
 * copied, and that very deep nesting still parses.
 */
#include "Common/JsonDocument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using qel::Common::Int32;
using qel::Common::JsonDocument;
using qel::Common::StringView;
using qel::Common::UInt32;

// Builds a view over a NUL-terminated literal, with the length taken by strlen, so the terminator
// is not part of the view.
StringView V(const char* text) { return StringView(text, static_cast<UInt32>(std::strlen(text))); }

// Each case gives the text, the byte offset the error is reported at, and the exact message. For
// example, "   " is reported at 3, its end, because only whitespace was seen, and "{} x" is
// reported at 3, where the x begins.
TEST(JsonDocumentTest, ParseErrors) {
    struct Case {
        std::string text;
        UInt32 offset;
        const char* message;
    };
    // The NUL case is built with an explicit length of 12 so the NUL reaches the parser; it is
    // reported at offset 8, inside the string, as a missing quote. Comments, trailing commas,
    // single quotes, NaN and Infinity are each rejected, so only strict JSON passes.
    const Case cases[] = {
        {"", 0, "The document is empty."},
        {"   ", 3, "The document is empty."},
        {"{} x", 3, "The document root must not follow by other values."},
        {std::string("{\"a\": \"b\0c\"}", 12), 8, "Missing a closing quotation mark in string."},
        {"{\"a\": \"\tb\"}", 7, "Invalid encoding in string."},
        {"\xef\xbb\xbf{}", 0, "Invalid value."},
        {"{\"a\": 1 /* c */}", 8, "Missing a comma or '}' after an object member."},
        {"// c\n{}", 0, "Invalid value."},
        {"{\"a\": 1,}", 8, "Missing a name for object member."},
        {"[1,]", 3, "Invalid value."},
        {"{\"a\": NaN}", 6, "Invalid value."},
        {"[Infinity]", 1, "Invalid value."},
        {"{'a': 1}", 1, "Missing a name for object member."},
        {"{\"a\" 1}", 5, "Missing a colon after a name of object member."},
        {"[1 2]", 3, "Missing a comma or ']' after an array element."},
        {"}", 0, "Invalid value."},
        {"  ]", 2, "Invalid value."},
        {",", 0, "Invalid value."},
        {"[\"\\x\"]", 2, "Invalid escape character in string."},
        {"[\"\\ud800\"]", 2, "The surrogate pair in string is invalid."},
        {"[\"\\u12\"]", 2, "Incorrect hex digit after \\u escape in string."},
        {"[1e]", 3, "Miss exponent in number."},
        {"[1.]", 3, "Miss fraction part in number."},
        {"[1e400]", 1, "Number too big to be stored in double."},
        {"[tru]", 4, "Invalid value."},
        {"[\"a\x01\"]", 3, "Invalid encoding in string."},
        {"[\"\\\t\"]", 2, "Invalid escape character in string."},
        {std::string("{\"a\"\0: 1}", 9), 4, "Missing a colon after a name of object member."},
    };
    // A failed parse must also behave as a non-object: lookups miss, and GetInt leaves its output
    // at 7.
    for (const Case& c : cases) {
        JsonDocument document{StringView(c.text)};
        EXPECT_FALSE(document.IsObject()) << c.text;
        EXPECT_EQ(document.ErrorOffset(), c.offset) << c.text;
        ASSERT_NE(document.ErrorMessage(), nullptr) << c.text;
        EXPECT_STREQ(document.ErrorMessage(), c.message) << c.text;
        EXPECT_FALSE(document.HasMember(V("a")));
        Int32 value = 7;
        EXPECT_FALSE(document.GetInt(V("a"), value));
        EXPECT_EQ(value, 7);
    }
}

// Any JSON value is accepted as the root, but only an object root reports IsObject. A successful
// parse leaves ErrorMessage null and ErrorOffset at 0. The 18-byte case shows that text after a
// NUL byte following the root is not checked, unlike the " x" in ParseErrors.
TEST(JsonDocumentTest, RootsThatParse) {
    struct Case {
        std::string text;
        bool isObject;
    };
    const Case cases[] = {
        {"{}", true},
        {" \t\r\n{\"a\": 1} \n", true},
        {std::string("{\"a\": 1}\0garbage {", 18), true},
        {"[1, 2]", false},
        {"\"s\"", false},
        {"-12.5", false},
        {"true", false},
        {"false", false},
        {"null", false},
    };
    for (const Case& c : cases) {
        JsonDocument document{StringView(c.text)};
        EXPECT_EQ(document.ErrorMessage(), nullptr) << c.text;
        EXPECT_EQ(document.ErrorOffset(), 0u) << c.text;
        EXPECT_EQ(document.IsObject(), c.isObject) << c.text;
        // On a non-object root, GetMember still returns a value, and that value is null.
        if (!c.isObject) {
            EXPECT_FALSE(document.HasMember(V("a")));
            EXPECT_TRUE(document.GetMember(V("a")).IsNull());
        }
    }
}

// An empty object misses every lookup, including the empty name given as a null view, and the
// getters leave i, u and s as they were.
TEST(JsonDocumentTest, EmptyObjectHasNoMembers) {
    JsonDocument document(V("{}"));
    EXPECT_TRUE(document.IsObject());
    EXPECT_FALSE(document.HasMember(StringView()));
    EXPECT_FALSE(document.HasMember(V("a")));
    Int32 i = 1;
    UInt32 u = 2;
    StringView s(V("keep"));
    EXPECT_FALSE(document.GetInt(StringView(), i));
    EXPECT_FALSE(document.GetUint(V("a"), u));
    EXPECT_FALSE(document.GetString(V("a"), s));
    EXPECT_EQ(i, 1);
    EXPECT_EQ(u, 2u);
    EXPECT_EQ(s.ToStdString(), "keep");
}

// Each value is placed as member k after another member, so the lookup must search past the first
// one. GetInt accepts only integer literals in the Int32 range, and GetUint only those in the
// UInt32 range. For example, 2147483648 fails GetInt but passes GetUint, -5 does the reverse, and
// -0 passes both as 0. Whole values written with a fraction or exponent, such as 5.0 or 1e2, are
// not integers, and a quoted "5" is only a string.
TEST(JsonDocumentTest, TypedGetters) {
    struct Case {
        const char* value;
        bool isInt;
        Int32 intValue;
        bool isUint;
        UInt32 uintValue;
        bool isString;
    };
    const Case cases[] = {
        {"5", true, 5, true, 5, false},
        {"-5", true, -5, false, 0, false},
        {"-0", true, 0, true, 0, false},
        {"2147483647", true, 2147483647, true, 2147483647u, false},
        {"2147483648", false, 0, true, 2147483648u, false},
        {"4294967295", false, 0, true, 4294967295u, false},
        {"4294967296", false, 0, false, 0, false},
        {"-2147483648", true, -2147483647 - 1, false, 0, false},
        {"-2147483649", false, 0, false, 0, false},
        {"18446744073709551616", false, 0, false, 0, false},
        {"5.0", false, 0, false, 0, false},
        {"1e2", false, 0, false, 0, false},
        {"0.5", false, 0, false, 0, false},
        {"\"5\"", false, 0, false, 0, true},
        {"true", false, 0, false, 0, false},
        {"false", false, 0, false, 0, false},
        {"null", false, 0, false, 0, false},
        {"{\"k\": 5}", false, 0, false, 0, false},
        {"[5]", false, 0, false, 0, false},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("{\"other\": 1, \"k\": ") + c.value + "}";
        JsonDocument document{StringView(text)};
        ASSERT_TRUE(document.IsObject()) << text;
        EXPECT_TRUE(document.HasMember(V("k")));
        Int32 i = 99;
        UInt32 u = 98;
        StringView s(V("untouched"));
        EXPECT_EQ(document.GetInt(V("k"), i), c.isInt) << c.value;
        // On a false return the output keeps its sentinel (99, 98 or "untouched"), so a failing
        // getter does not write its argument.
        EXPECT_EQ(i, c.isInt ? c.intValue : 99) << c.value;
        EXPECT_EQ(document.GetUint(V("k"), u), c.isUint) << c.value;
        EXPECT_EQ(u, c.isUint ? c.uintValue : 98u) << c.value;
        EXPECT_EQ(document.GetString(V("k"), s), c.isString) << c.value;
        EXPECT_EQ(s.ToStdString(), c.isString ? "5" : "untouched") << c.value;

        EXPECT_FALSE(document.HasMember(V("missing")));
        EXPECT_FALSE(document.GetInt(V("missing"), i));
        EXPECT_FALSE(document.GetUint(V("missing"), u));
        EXPECT_FALSE(document.GetString(V("missing"), s));
    }
}

TEST(JsonDocumentTest, MemberLookup) {
    const std::string text =
        "{\"dup\": \"first\", \"dup\": 5, \"Case\": 1, \"\\u0061b\": 2, \"\": 3, "
        "\"n\\u0000l\": 4, \"ab\\u0000\": 6}";
    JsonDocument document{StringView(text)};
    ASSERT_TRUE(document.IsObject());

    EXPECT_TRUE(document.HasMember(V("dup")));
    Int32 i = 0;
    EXPECT_FALSE(document.GetInt(V("dup"), i));
    StringView s;
    EXPECT_TRUE(document.GetString(V("dup"), s));
    EXPECT_EQ(s.ToStdString(), "first");

    EXPECT_FALSE(document.HasMember(V("case")));
    EXPECT_TRUE(document.GetInt(V("ab"), i));
    EXPECT_EQ(i, 2);
    EXPECT_TRUE(document.GetInt(StringView(), i));
    EXPECT_EQ(i, 3);
    EXPECT_TRUE(document.GetInt(StringView("n\0l", 3), i));
    EXPECT_EQ(i, 4);
    EXPECT_FALSE(document.HasMember(V("n")));
    EXPECT_TRUE(document.GetInt(StringView("ab\0", 3), i));
    EXPECT_EQ(i, 6);

    // A miss answers the one shared null value.
    const rapidjson::Value& missing = document.GetMember(V("missing"));
    EXPECT_TRUE(missing.IsNull());
    JsonDocument other(V("[]"));
    // The same address comes back from a second document whose root is an array, so this null
    // value is shared across documents rather than held by either one.
    EXPECT_EQ(&other.GetMember(V("x")), &missing);
}

TEST(JsonDocumentTest, StringValues) {
    const std::string text =
        "{\"empty\": \"\", \"nul\": \"a\\u0000b\", \"raw\": \"\xc3\x28\", "
        "\"esc\": \"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\"}";
    JsonDocument document{StringView(text)};
    ASSERT_TRUE(document.IsObject());

    StringView s(V("x"));
    EXPECT_TRUE(document.GetString(V("empty"), s));
    // The empty value comes back as a null view, not a pointer into the document's text.
    EXPECT_EQ(s.data, nullptr);
    EXPECT_EQ(s.length, 0u);

    EXPECT_TRUE(document.GetString(V("nul"), s));
    EXPECT_EQ(s.ToStdString(), std::string("a\0b", 3));
    EXPECT_TRUE(document.GetString(V("raw"), s));
    EXPECT_EQ(s.ToStdString(), "\xc3\x28");
    EXPECT_TRUE(document.GetString(V("esc"), s));
    EXPECT_EQ(s.ToStdString(), "\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(JsonDocumentTest, TextIsCopied) {
    // 255 and 256 bytes: inline and heap copies answer alike; the source may go away.
    for (size_t size : {255u, 256u, 5000u}) {
        std::string text = "{\"k\": \"v\"}";
        // Pads with spaces after the opening brace until the text is exactly size bytes; for 255
        // that is the 10-byte object plus 245 spaces.
        text.insert(1, std::string(size - text.size(), ' '));
        ASSERT_EQ(text.size(), size);
        auto document = std::make_unique<JsonDocument>(StringView(text));
        // Overwrites the caller's text before the lookup, so a document that still read it would
        // not find k.
        text.assign(text.size(), 'x');
        StringView s;
        ASSERT_TRUE(document->GetString(V("k"), s)) << size;
        EXPECT_EQ(s.ToStdString(), "v");
    }
}

// A million unmatched '[' give an error at offset 1000000, the end of the input. The same depth of
// closed arrays, or of single-member objects, parses without error.
TEST(JsonDocumentTest, DeepNestingDoesNotExhaustTheStack) {
    const size_t depth = 1000000;
    const std::string open(depth, '[');

    JsonDocument unclosed{StringView(open)};
    EXPECT_FALSE(unclosed.IsObject());
    EXPECT_EQ(unclosed.ErrorOffset(), depth);
    EXPECT_STREQ(unclosed.ErrorMessage(), "Invalid value.");

    JsonDocument arrays{StringView(open + std::string(depth, ']'))};
    EXPECT_EQ(arrays.ErrorMessage(), nullptr);
    EXPECT_FALSE(arrays.IsObject());

    std::string objects;
    for (size_t i = 0; i < depth; ++i) {
        objects += "{\"a\":";
    }
    // The innermost object holds the value 1 and is followed by depth closing braces, so the
    // root's member a is itself an object.
    objects += "1" + std::string(depth, '}');
    JsonDocument nested{StringView(objects)};
    EXPECT_EQ(nested.ErrorMessage(), nullptr);
    EXPECT_TRUE(nested.IsObject());
    EXPECT_TRUE(nested.GetMember(V("a")).IsObject());
}

}  // namespace
