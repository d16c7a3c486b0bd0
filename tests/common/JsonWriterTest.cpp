/*
 * Checks JsonWriter, a chained builder that emits indented JSON text read back through GetString.
 * Each call returns the writer, so a call opens or closes an object or array, sets a key, or
 * writes a string or double within one expression. The expected texts fix the layout. Object
 * members go on their own lines with four spaces per nesting level, and array elements stay on one
 * line separated by ", ". An object element starts on a new line, and an array's closing bracket
 * follows its last element directly. Further tests cover string escaping, very long strings,
 * number text that reads back exactly, and deep nesting.
 */
#include "Common/JsonWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "tests/common/RepeatedText.h"

namespace {

using qel::Common::JsonWriter;
using qel::Common::StringView;

StringView V(const char* text) { return StringView(text, static_cast<qel::Common::UInt32>(std::strlen(text))); }

// Copies the writer's current output into a std::string for comparison.
std::string Text(const JsonWriter& writer) { return writer.GetString().ToStdString(); }

// The expected text shows that whole numbers keep a .0, that an empty object stays as {} even as
// an array element, and that ']' follows the last '}' of an array directly.
TEST(JsonWriterTest, NineLineLayout) {
    JsonWriter writer;
    writer.StartObject()
        .Key(V("a")).StartArray().Double(1.0).Double(2.5).EndArray()
        .Key(V("b")).StartArray()
            .StartObject().Key(V("c")).String(V("x")).EndObject()
            .StartObject().EndObject()
        .EndArray()
        .Key(V("d")).StartObject().EndObject()
        .EndObject();
    EXPECT_EQ(Text(writer),
              "{\n"
              "    \"a\": [1.0, 2.5],\n"
              "    \"b\": [\n"
              "        {\n"
              "            \"c\": \"x\"\n"
              "        },\n"
              "        {}],\n"
              "    \"d\": {}\n"
              "}");
}

// Builds a result-like document: a page object with two barcode objects holding number arrays,
// then a nested array mixing arrays, an object and a number. The barcode object text is built once
// and used twice in the expectation.
TEST(JsonWriterTest, ResultShapedDocument) {
    JsonWriter writer;
    writer.StartObject().Key(V("page")).StartObject().Key(V("barcodes")).StartArray();
    for (int i = 0; i < 2; ++i) {
        writer.StartObject()
            .Key(V("rect")).StartArray().Double(72).Double(36).Double(144).Double(54).EndArray()
            .Key(V("type")).String(V("Code 128"))
            .Key(V("vertices")).StartArray();
        for (int v = 0; v < 8; ++v) {
            writer.Double(v);
        }
        writer.EndArray().EndObject();
    }
    // These two closing calls end barcodes and page, so the keys empty and nested are added to the
    // root object.
    writer.EndArray().EndObject().Key(V("empty")).StartArray().EndArray()
        .Key(V("nested")).StartArray()
            .StartArray().Double(1).EndArray().StartArray().Double(2).EndArray()
            .StartArray().EndArray().StartObject().Key(V("k")).Double(0).EndObject().Double(3)
        .EndArray()
        .EndObject();
    const std::string object =
        "            {\n"
        "                \"rect\": [72.0, 36.0, 144.0, 54.0],\n"
        "                \"type\": \"Code 128\",\n"
        "                \"vertices\": [0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0]\n"
        "            }";
    EXPECT_EQ(Text(writer),
              "{\n"
              "    \"page\": {\n"
              "        \"barcodes\": [\n" +
                  object + ",\n" + object +
                  "]\n"
                  "    },\n"
                  "    \"empty\": [],\n"
                  "    \"nested\": [[1.0], [2.0], [],\n"
                  "        {\n"
                  "            \"k\": 0.0\n"
                  "        }, 3.0]\n"
                  "}");
}

// A writer that has written nothing returns a null view of length 0, and a single scalar can form
// the whole document.
TEST(JsonWriterTest, EmptyWriterAndRootValues) {
    JsonWriter empty;
    EXPECT_EQ(empty.GetString().length, 0u);
    EXPECT_EQ(empty.GetString().data, nullptr);

    JsonWriter emptyObject;
    emptyObject.StartObject().EndObject();
    EXPECT_EQ(Text(emptyObject), "{}");

    JsonWriter array;
    array.StartArray().StartObject().EndObject().EndArray();
    // An object inside a root array starts on a new line, indented one level.
    EXPECT_EQ(Text(array), "[\n    {}]");

    JsonWriter scalar;
    scalar.String(V("s"));
    EXPECT_EQ(Text(scalar), "\"s\"");
}

// GetString can be called in the middle of a document. The partial text is NUL-terminated, so it
// reads as a C string, and writing can continue afterwards. The final length of 5 excludes the
// terminator.
TEST(JsonWriterTest, GetStringIsNulTerminatedAndReusable) {
    JsonWriter writer;
    writer.StartArray().Double(1);
    StringView partial = writer.GetString();
    EXPECT_EQ(std::string(partial.data), "[1.0");
    writer.EndArray();
    StringView whole = writer.GetString();
    EXPECT_EQ(whole.length, 5u);
    EXPECT_EQ(whole.data[whole.length], '\0');
    EXPECT_EQ(whole.ToStdString(), "[1.0]");
}

TEST(JsonWriterTest, StringEscapes) {
    struct Case {
        std::string bytes;
        std::string written;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"\"\\", "\"\\\"\\\\\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {std::string("\x0b\x00\x01\x1f", 4), "\"\\u000B\\u0000\\u0001\\u001F\""},
        {"/\x7f\x80\xc3\xa9\xff", "\"/\x7f\x80\xc3\xa9\xff\""},
        {std::string("q\"b\\t\tv\x0bn\x00z", 11), "\"q\\\"b\\\\t\\tv\\u000Bn\\u0000z\""},
    };
    for (const Case& c : cases) {
        JsonWriter writer;
        // The std::string converts to a StringView of its full length, so embedded NUL bytes reach
        // the writer and are escaped.
        writer.StartObject().Key(c.bytes).String(c.bytes).EndObject();
        EXPECT_EQ(Text(writer), "{\n    " + c.written + ": " + c.written + "\n}");
    }
}

// Only the view's length counts: 3 of the 6 bytes are written, and the null view writes "".
TEST(JsonWriterTest, StringTakesTheViewLength) {
    const char bytes[] = "abcdef";
    JsonWriter writer;
    writer.StartArray().String(StringView(bytes, 3)).String(StringView()).EndArray();
    EXPECT_EQ(Text(writer), "[\"abc\", \"\"]");
}

TEST(JsonWriterTest, LongStringsAreEscapedWhole) {
    // Escapes fall at every position of the text, far beyond 64 KiB.
    std::string bytes, written = "[\"";
    // Each round adds a quote, a 0x01 byte and z, which escape to 2 + 6 + 1 = 9 output bytes, so
    // the body is 900000 bytes.
    for (int i = 0; i < 100000; ++i) {
        bytes += std::string("\"\x01z", 3);
        written += "\\\"\\u0001z";
    }
    written += "\", \"end\"]";
    JsonWriter writer;
    writer.StartArray().String(bytes).String(V("end")).EndArray();
    EXPECT_EQ(Text(writer), written);
}

// 715827883 × 6 is 4294967298, just above the UInt32 maximum of 4294967295.
TEST(JsonWriterTest, StringLongerThanASixthOf4GiB) {
    // 6 x length no longer fits 32 bits.
    constexpr qel::Common::UInt32 kLength = 715827883;
    // The input is mapped rather than allocated, but the written copy still takes about 683 MiB.
    const RepeatedText text(kLength);
    ASSERT_NE(text.Data(), nullptr);
    JsonWriter writer;
    writer.String(StringView(text.Data(), kLength));
    const StringView written = writer.GetString();
    // Plain 'a' bytes need no escaping, so the output is the input plus two quotes.
    ASSERT_EQ(written.length, kLength + 2);
    EXPECT_EQ(written.data[0], '"');
    EXPECT_EQ(written.data[kLength + 1], '"');
    EXPECT_TRUE(std::all_of(written.data + 1, written.data + 1 + kLength, [](char c) { return c == 'a'; }));
}

// Finite doubles print as text that reads back to the same value. Values from 1e-6 up to just
// below 1e21 use plain decimal with at least one digit after the point. Other values use exponent
// form with no '+', and NaN and infinities become null. For example, 1e20 prints all 21 digits
// plus .0, while 1e21 prints as 1e21, and 0.1 + 0.2 keeps 17 significant digits.
TEST(JsonWriterTest, NumberText) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "0.0"},
        {72.0, "72.0"},
        {0.5, "0.5"},
        {3.25, "3.25"},
        {-3.25, "-3.25"},
        {0.05, "0.05"},
        {1e-6, "0.000001"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {1e20, "100000000000000000000.0"},
        {1e21, "1e21"},
        {2.5e22, "2.5e22"},
        {1.0 / 300.0 * 72.0, "0.24000000000000002"},
        {0.24, "0.24"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456789012.0, "123456789012.0"},
        {-1.0, "-1.0"},
        {DBL_MAX, "1.7976931348623157e308"},
        {5e-324, "5e-324"},
        {-0.0, "-0.0"},
        {NAN, "null"},
        {-INFINITY, "null"},
        {123.456e-300, "1.23456e-298"},
        {0.000123, "0.000123"},
        {999999999999999900000.0, "999999999999999900000.0"},
    };
    for (const Case& c : cases) {
        JsonWriter writer;
        writer.StartArray().Double(c.value).EndArray();
        EXPECT_EQ(Text(writer), std::string("[") + c.text + "]") << c.text;
    }
}

// Random finite doubles: the text reads back as the same value and is never
// longer than rapidjson's own Grisu2 text.
TEST(JsonWriterTest, NumbersReadBackExactly) {
    // The fixed seed makes the same 100000 bit patterns on every run; patterns that are NaN or
    // infinite are skipped.
    std::mt19937_64 random(2024);
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof(value));
        if (!std::isfinite(value)) {
            continue;
        }
        JsonWriter writer;
        writer.Double(value);
        const std::string text = Text(writer);
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;

        rapidjson::StringBuffer reference;
        rapidjson::Writer<rapidjson::StringBuffer> referenceWriter(reference);
        referenceWriter.Double(value);
        ASSERT_LE(text.size(), reference.GetSize()) << text << " vs " << reference.GetString();
        // Only digits, '-', '.' and 'e' may appear, so no '+' and no words such as NaN or
        // Infinity.
        ASSERT_EQ(text.find_first_not_of("-0123456789.e"), std::string::npos) << text;
    }
}

// The 100 arrays open on one line. The object inside starts on a new line indented 400 spaces, its
// member is indented 404 spaces, and all 100 brackets follow the '}' directly.
TEST(JsonWriterTest, DeepNesting) {
    const int depth = 100;
    JsonWriter writer;
    for (int i = 0; i < depth; ++i) {
        writer.StartArray();
    }
    writer.StartObject().Key(V("k")).String(V("v")).EndObject();
    for (int i = 0; i < depth; ++i) {
        writer.EndArray();
    }
    const std::string expected = std::string(depth, '[') + "\n" + std::string(depth * 4, ' ') +
                                 "{\n" + std::string(depth * 4 + 4, ' ') + "\"k\": \"v\"\n" +
                                 std::string(depth * 4, ' ') + "}" + std::string(depth, ']');
    EXPECT_EQ(Text(writer), expected);
}

}  // namespace
