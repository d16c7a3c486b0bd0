/*
 * Writes pretty-printed JSON into a rapidjson StringBuffer; the class does the layout itself and
 * uses a rapidjson Writer only to format single scalars. A stack of Level entries, one per open
 * container, records whether the container is an array and how many tokens it holds. Prefix reads
 * the top entry to emit separators and indentation before each token, the Start calls push an
 * entry, and the End calls pop it. Keys go through String like values, so an object's count
 * advances on both.
 */
#include "Common/JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <rapidjson/internal/dtoa.h>

namespace qel {
namespace Common {

namespace {
constexpr std::size_t kIndentWidth = 4;
constexpr std::size_t kInitialDepth = 32;
// Longest string escaped in one call of the scalar writer.
constexpr UInt32 kStringPiece = 1u << 16;
}  // namespace

// Reserving 32 levels keeps typical nesting from reallocating the level stack.
JsonWriter::JsonWriter() : scalarWriter(buffer) { levels.reserve(kInitialDepth); }

JsonWriter::~JsonWriter() = default;

void JsonWriter::Indent(std::size_t levelCount) {
    rapidjson::PutN(buffer, ' ', levelCount * kIndentWidth);
}

void JsonWriter::Prefix(bool startsObject) {
    if (levels.empty()) {
        return;
    }
    Level& level = levels.back();
    if (!level.isArray) {
        // In an object, an even count means a key comes next. With count 2 (one key and one value
        // done), it writes ',' then a newline and depth × 4 spaces. An odd count means a value
        // follows its key, so ": " is written.
        if (level.count % 2 == 0) {
            if (level.count != 0) {
                buffer.Put(',');
            }
            buffer.Put('\n');
            Indent(levels.size());
        } else {
            buffer.Put(':');
            buffer.Put(' ');
        }
    } else if (startsObject) {
        if (level.count != 0) {
            buffer.Put(',');
        }
        buffer.Put('\n');
        Indent(levels.size());
    } else if (level.count != 0) {
        buffer.Put(',');
        buffer.Put(' ');
    }
    ++level.count;
}

// Resetting makes each scalar a fresh root for the rapidjson Writer, which otherwise keeps its own
// record of values already written.
void JsonWriter::ResetScalarWriter() { scalarWriter.Reset(buffer); }

JsonWriter& JsonWriter::Double(double value) {
    Prefix(false);
    if (!std::isfinite(value)) {
        // Not representable in JSON; keeps the text well-formed.
        for (const char* c = "null"; *c != '\0'; ++c) {
            buffer.Put(*c);
        }
        return *this;
    }
    if (value == 0.0) {
        ResetScalarWriter();
        scalarWriter.Double(value);
        return *this;
    }
    WriteNumber(value);
    return *this;
}

// The shortest digits that read back as the same double, laid out by
// rapidjson's own number formatting.
void JsonWriter::WriteNumber(double value) {
    char text[40];
    char* out = text;
    if (value < 0) {
        *out++ = '-';
        value = -value;
    }
    char scientific[32];
    const std::to_chars_result converted = std::to_chars(
        scientific, scientific + sizeof(scientific), value, std::chars_format::scientific);
    // scientific holds d[.ddd]e±x: collect the digits and the exponent.
    int length = 0;
    const char* p = scientific;
    for (; p < converted.ptr && *p != 'e'; ++p) {
        if (*p != '.') {
            out[length++] = *p;
        }
    }
    int exponent = 0;
    // Skips an explicit '+' before parsing. Example: 1234.5 prints as 1.2345e+03, giving digits
    // 12345, length 5 and exponent 3. Prettify then gets 3 - 4 = -1 and lays out 1234.5.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), converted.ptr, exponent);
    char* end = rapidjson::internal::Prettify(out, length, exponent - (length - 1), 324);
    std::memcpy(buffer.Push(static_cast<std::size_t>(end - text)), text,
                static_cast<std::size_t>(end - text));
}

JsonWriter& JsonWriter::String(StringView text) {
    Prefix(false);
    const char* data = text.data != nullptr ? text.data : "";
    // The scalar writer reserves 2 + 6 x length in 32 bits, which wraps for
    // long texts: escape them piece by piece (escapes are per byte), each
    // piece's quotes dropped where it joins the piece before.
    UInt32 done = 0;
    do {
        // An empty text still runs once with piece 0 and writes "". Example: 150000 bytes are
        // escaped as pieces of 65536, 65536 and 18928.
        const UInt32 piece = std::min(kStringPiece, text.length - done);
        // Drops the closing quote of the previous piece. After this piece is written, its opening
        // quote is shifted out as well, leaving one continuous quoted string.
        if (done != 0) buffer.Pop(1);
        const std::size_t start = buffer.GetSize();
        ResetScalarWriter();
        scalarWriter.String(data + done, piece, true);
        if (done != 0) {
            char* opening = buffer.stack_.template Bottom<char>() + start;
            std::memmove(opening, opening + 1, buffer.GetSize() - start - 1);
            buffer.Pop(1);
        }
        done += piece;
    } while (done < text.length);
    return *this;
}

JsonWriter& JsonWriter::Key(StringView name) { return String(name); }

JsonWriter& JsonWriter::StartObject() {
    Prefix(true);
    levels.push_back(Level{false, 0});
    buffer.Put('{');
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    bool hadItems = false;
    if (!levels.empty()) {
        hadItems = levels.back().count != 0;
        levels.pop_back();
    }
    // An object with members closes on its own line at the parent's indent, while an empty one
    // gives {}. Arrays instead close right after their last element.
    if (hadItems) {
        buffer.Put('\n');
        Indent(levels.size());
    }
    buffer.Put('}');
    return *this;
}

JsonWriter& JsonWriter::StartArray() {
    Prefix(false);
    levels.push_back(Level{true, 0});
    buffer.Put('[');
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    if (!levels.empty()) {
        levels.pop_back();
    }
    buffer.Put(']');
    return *this;
}

StringView JsonWriter::GetString() const {
    const char* text = buffer.GetString();
    return StringView(text, static_cast<UInt32>(buffer.GetSize()));
}

}  // namespace Common
}  // namespace qel
