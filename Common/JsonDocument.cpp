#include "Common/JsonDocument.h"

#include <cstring>

#include <rapidjson/error/en.h>

#include "Common/StackBackedStorage.h"

namespace qel {
namespace Common {

namespace {

const rapidjson::Value& SharedNullValue() {
    static const rapidjson::Value null;
    return null;
}

// The iterative parse accepts the same texts as the default recursive one but
// keeps its nesting on the heap, so no nesting depth can exhaust the stack.
constexpr unsigned kParseFlags = rapidjson::kParseDefaultFlags | rapidjson::kParseIterativeFlag;

// rapidjson's English text for a parse failure at `offset` in `text`, with the
// wording this library reports: a raw control byte in a string is an invalid
// encoding (not an invalid escape), and the root-not-singular text is the older one.
const char* ParseErrorText(rapidjson::ParseErrorCode code, const char* text, UInt32 offset) {
    const unsigned char at = static_cast<unsigned char>(text[offset]);
    switch (code) {
        case rapidjson::kParseErrorDocumentEmpty:
            // The iterative parse calls a root that starts with a delimiter
            // ("}", "]", ",", ":") empty; the recursive one calls it invalid.
            if (at != 0) {
                code = rapidjson::kParseErrorValueInvalid;
            }
            break;
        case rapidjson::kParseErrorDocumentRootNotSingular:
            return "The document root must not follow by other values.";
        case rapidjson::kParseErrorStringEscapeInvalid:
            if (at < 0x20) {
                code = rapidjson::kParseErrorStringInvalidEncoding;
            }
            break;
        default:
            break;
    }
    return rapidjson::GetParseError_En(code);
}

}  // namespace

JsonDocument::JsonDocument(StringView text) { Parse(text); }

JsonDocument::~JsonDocument() = default;

void JsonDocument::Parse(StringView text) {
    if (!document) {
        document.reset(new rapidjson::Document());
    }
    StackBackedStorage<256> copy;
    if (text.length != 0) {
        copy.Append(text.data, text.length);
    }
    document->Parse<kParseFlags>(copy.Data());
    if (document->HasParseError()) {
        errorOffset = static_cast<UInt32>(document->GetErrorOffset());
        errorMessage = ParseErrorText(document->GetParseError(), copy.Data(), errorOffset);
    }
}

const rapidjson::Value* JsonDocument::Root() const {
    return document ? document.get() : value;
}

const rapidjson::Value* JsonDocument::FindMember(const StringView& name) const {
    const rapidjson::Value* root = Root();
    if (root == nullptr || !root->IsObject()) {
        return nullptr;
    }
    for (auto member = root->MemberBegin(); member != root->MemberEnd(); ++member) {
        const rapidjson::Value& key = member->name;
        if (key.GetStringLength() == name.length &&
            (name.length == 0 || std::memcmp(key.GetString(), name.data, name.length) == 0)) {
            return &member->value;
        }
    }
    return nullptr;
}

bool JsonDocument::IsObject() const {
    const rapidjson::Value* root = Root();
    return root != nullptr && root->IsObject();
}

bool JsonDocument::HasMember(const StringView& name) const { return FindMember(name) != nullptr; }

const rapidjson::Value& JsonDocument::GetMember(const StringView& name) const {
    const rapidjson::Value* found = FindMember(name);
    return found != nullptr ? *found : SharedNullValue();
}

bool JsonDocument::GetInt(const StringView& name, Int32& result) const {
    const rapidjson::Value& member = GetMember(name);
    if (!member.IsInt()) {
        return false;
    }
    result = member.GetInt();
    return true;
}

bool JsonDocument::GetUint(const StringView& name, UInt32& result) const {
    const rapidjson::Value& member = GetMember(name);
    if (!member.IsUint()) {
        return false;
    }
    result = member.GetUint();
    return true;
}

bool JsonDocument::GetString(const StringView& name, StringView& result) const {
    const rapidjson::Value& member = GetMember(name);
    if (!member.IsString()) {
        return false;
    }
    result = StringView(member.GetString(), member.GetStringLength());
    return true;
}

}  // namespace Common
}  // namespace qel
