#pragma once

#include <string>

#include "Common/Types.h"

namespace qel {
namespace Common {

// Non-owning view of bytes. A null pointer always has length 0; views built
// from a pointer and a length have a null pointer whenever the length is 0.
class StringView {
public:
    static constexpr UInt32 kNotFound = 0xFFFFFFFF;

    StringView() = default;
    StringView(const char* bytes, UInt32 count)
        : data(count != 0 ? bytes : nullptr), length(bytes != nullptr ? count : 0) {}
    // Keeps the string's buffer even when it is empty; takes the low 32 bits of its size.
    StringView(const std::string& text)  // NOLINT: implicit by design
        : data(text.data()), length(static_cast<UInt32>(text.size())) {}

    const char* Begin() const { return data; }
    const char* End() const { return data + length; }
    bool IsEmpty() const { return length == 0; }
    std::string ToStdString() const;

    // Index of the leftmost occurrence of `needle`; 0 for an empty needle,
    // kNotFound when absent or longer than the view.
    UInt32 Find(const StringView& needle) const;

    const char* data = nullptr;
    UInt32 length = 0;
};

// First occurrence of `needle` in `text`, or null; text.data for an empty needle.
const char* FindSubstring(const StringView& text, const StringView& needle);

}  // namespace Common
}  // namespace qel
