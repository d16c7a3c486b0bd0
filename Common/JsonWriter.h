#pragma once

#include <cstddef>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Common/StringView.h"

namespace qel {
namespace Common {

// Builds one pretty-printed JSON text in memory: 4 spaces of indent per open
// container, each member name on its own line; inside arrays, scalars and
// arrays stay on the array's line while objects start a new line, and "]"
// follows the last element directly. The call sequence is not checked.
class JsonWriter {
public:
    JsonWriter();
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    JsonWriter& Double(double value);
    JsonWriter& String(StringView text);
    JsonWriter& Key(StringView name);
    JsonWriter& StartObject();
    JsonWriter& EndObject();
    JsonWriter& StartArray();
    JsonWriter& EndArray();

    // The text so far, NUL-terminated; valid until the next write.
    StringView GetString() const;

private:
    struct Level {
        bool isArray;
        std::size_t count;
    };

    void Prefix(bool startsObject);
    void Indent(std::size_t levelCount);
    void WriteNumber(double value);
    // The scalar writer only formats one value at a time into the buffer.
    void ResetScalarWriter();

    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> scalarWriter;
    std::vector<Level> levels;
};

}  // namespace Common
}  // namespace qel
