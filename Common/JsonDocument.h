#pragma once

#include <memory>

#include <rapidjson/document.h>

#include "Common/StringView.h"
#include "Common/Types.h"

namespace qel {
namespace Common {

// Read-only view of a JSON text parsed at construction. A text that does not
// parse raises nothing: the root stays null and the error is kept.
class JsonDocument {
public:
    explicit JsonDocument(StringView text);
    ~JsonDocument();
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

    bool IsObject() const;
    bool HasMember(const StringView& name) const;
    // The first member of that name, or a shared null value.
    const rapidjson::Value& GetMember(const StringView& name) const;

    // Each answers false, and stores nothing, for a missing member or one of another type.
    bool GetInt(const StringView& name, Int32& result) const;
    bool GetUint(const StringView& name, UInt32& result) const;
    // The view stays valid as long as the document.
    bool GetString(const StringView& name, StringView& result) const;

    // Byte offset of a parse failure, 0 after a successful parse.
    UInt32 ErrorOffset() const { return errorOffset; }
    // English text of a parse failure, null after a successful parse.
    const char* ErrorMessage() const { return errorMessage; }

private:
    void Parse(StringView text);
    const rapidjson::Value* Root() const;
    const rapidjson::Value* FindMember(const StringView& name) const;

    std::unique_ptr<rapidjson::Document> document;
    const rapidjson::Value* value = nullptr;
    UInt32 errorOffset = 0;
    const char* errorMessage = nullptr;
};

}  // namespace Common
}  // namespace qel
