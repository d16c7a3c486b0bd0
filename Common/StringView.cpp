#include "Common/StringView.h"

#include <cstdint>
#include <cstring>

namespace qel {
namespace Common {

namespace {

// A byte read as signed 8-bit, widened for a 32-bit sum that wraps.
inline UInt32 SignedByte(char byte) {
    return static_cast<UInt32>(static_cast<Int32>(static_cast<std::int8_t>(byte)));
}

template <typename Word>
inline Word LoadWord(const char* bytes) {
    Word word;
    std::memcpy(&word, bytes, sizeof(Word));
    return word;
}

// Finds an n-byte needle (2 to 4) by skipping to its last byte with memchr and
// checking the window that ends there with one word compare.
UInt32 FindShort(const StringView& text, const StringView& needle) {
    const UInt32 n = needle.length;
    const char* begin = text.data;
    const char* end = begin + text.length;
    const char last = needle.data[n - 1];
    const char* from = begin + (n - 1);
    while (from < end) {
        const char* hit = static_cast<const char*>(
            std::memchr(from, static_cast<unsigned char>(last), static_cast<size_t>(end - from)));
        if (hit == nullptr) {
            break;
        }
        const char* start = hit - (n - 1);
        bool match;
        if (n == 2) {
            match = LoadWord<std::uint16_t>(start) == LoadWord<std::uint16_t>(needle.data);
        } else if (n == 3) {
            match = LoadWord<std::uint16_t>(start) == LoadWord<std::uint16_t>(needle.data) &&
                    start[2] == needle.data[2];
        } else {
            match = LoadWord<std::uint32_t>(start) == LoadWord<std::uint32_t>(needle.data);
        }
        if (match) {
            return static_cast<UInt32>(start - begin);
        }
        from = hit + 1;
    }
    return StringView::kNotFound;
}

}  // namespace

std::string StringView::ToStdString() const {
    if (data == nullptr) {
        return std::string();
    }
    return std::string(data, length);
}

UInt32 StringView::Find(const StringView& needle) const {
    if (needle.length > length) {
        return kNotFound;
    }
    if (needle.length == 0) {
        return 0;
    }
    if (needle.length > 4) {
        const char* found = FindSubstring(*this, needle);
        return found != nullptr ? static_cast<UInt32>(found - data) : kNotFound;
    }
    if (needle.length == 1) {
        const void* hit =
            std::memchr(data, static_cast<unsigned char>(needle.data[0]), length);
        return hit != nullptr ? static_cast<UInt32>(static_cast<const char*>(hit) - data)
                              : kNotFound;
    }
    return FindShort(*this, needle);
}

const char* FindSubstring(const StringView& text, const StringView& needle) {
    const UInt32 n = needle.length;
    if (n == 0) {
        return text.data;
    }
    if (text.length == 0) {
        return nullptr;
    }
    const char* end = text.data + text.length;
    const char* p = static_cast<const char*>(
        std::memchr(text.data, static_cast<unsigned char>(needle.data[0]), text.length));
    if (p == nullptr) {
        return nullptr;
    }

    // First window at p: running sum of byte differences, and whether all were equal.
    UInt32 sum = 0;
    bool equal = true;
    UInt32 i = 1;
    for (; i < n && p + i < end; ++i) {
        sum += SignedByte(p[i]) - SignedByte(needle.data[i]);
        equal = equal && p[i] == needle.data[i];
    }
    if (i < n) {
        return nullptr;
    }
    if (equal) {
        return p;
    }

    // Slide the window one byte at a time; the sum filters, memcmp confirms.
    const char* w = p;
    while (w + n < end) {
        sum += SignedByte(w[n]) - SignedByte(w[0]);
        ++w;
        if (sum == 0 && w[0] == needle.data[0] && std::memcmp(w, needle.data, n - 1) == 0) {
            return w;
        }
    }
    return nullptr;
}

}  // namespace Common
}  // namespace qel
