#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/Types.h"

namespace qel {
namespace Uni {

// Replaces `out` with the UTF-16 form of `count` UTF-8 bytes: each unit is
// stored as its two bytes in host byte order. Throws UnicodeException on
// malformed input or input that ends inside a sequence.
void ToUTF16Native(const char* bytes, size_t count, std::string& out);

// Replaces `out` with the UTF-8 form of `count` native UTF-16 units. Throws
// UnicodeException on a leading low surrogate or a trailing high surrogate.
void FromUTF16Native(const char16_t* units, size_t count, std::string& out);

// Converts from the front of `utf8In` until the input is consumed, the output
// is full or the next sequence is cut off by the end of the input. Never
// writes more than `utf16Capacity` units.
void UTF8_to_UTF16Nat(const std::uint8_t* utf8In, size_t utf8Count, char16_t* utf16Out,
                      size_t utf16Capacity, size_t& readCount, size_t& writeCount);

// The same in the other direction; `utf8Capacity` is in bytes.
void UTF16Nat_to_UTF8(const char16_t* utf16In, size_t utf16Count, std::uint8_t* utf8Out,
                      size_t utf8Capacity, size_t& readCount, size_t& writeCount);

// Writes the UTF-8 form of `cpIn` when it fits in `room` bytes and sets
// `written` to its length, else writes nothing and sets `written` to 0.
// Throws for values above 0x10FFFF and for surrogates, whatever the room.
// Values below 0x80 are written as their single byte.
void CodePoint_to_UTF8_Multi(Common::UInt32 cpIn, std::uint8_t* utf8Out, size_t room,
                             size_t& written);

}  // namespace Uni
}  // namespace qel
