#pragma once

#include <cstddef>
#include <string>

namespace qel {
namespace Common {

// The 64 characters of the standard base64 alphabet, in value order.
extern const std::string kBase64Alphabet;

// Base64 text of `count` bytes (standard alphabet, '=' padding, no line
// breaks). `bytes` is not read when `count` is 0.
std::string Base64Encode(const unsigned char* bytes, size_t count);

}  // namespace Common
}  // namespace qel
