/*
 * Encodes bytes as standard base64. Each full group of three bytes becomes four alphabet
 * characters, and a trailing one or two bytes become two or three characters followed by '='
 * padding.
 */
#include "Common/Base64.h"

namespace qel {
namespace Common {

const std::string kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(const unsigned char* bytes, size_t count) {
    std::string result;
    if (count == 0) {
        return result;
    }
    result.reserve((count + 2) / 3 * 4);
    size_t i = 0;
    // Testing the remainder rather than i + 3 cannot overflow. Example: bytes 0x4D 0x61 0x6E give
    // indices 19, 22, 5 and 46, which is "TWFu".
    for (; count - i >= 3; i += 3) {
        const unsigned b0 = bytes[i];
        const unsigned b1 = bytes[i + 1];
        const unsigned b2 = bytes[i + 2];
        result += kBase64Alphabet[b0 >> 2];
        result += kBase64Alphabet[((b0 & 0x03) << 4) + (b1 >> 4)];
        result += kBase64Alphabet[((b1 & 0x0F) << 2) + (b2 >> 6)];
        result += kBase64Alphabet[b2 & 0x3F];
    }
    const size_t left = count - i;
    if (left == 1) {
        const unsigned b0 = bytes[i];
        result += kBase64Alphabet[b0 >> 2];
        // A lone trailing byte 0x4D gives indices 19 and 16, so "TQ==".
        result += kBase64Alphabet[(b0 & 0x03) << 4];
        result += "==";
    } else if (left == 2) {
        const unsigned b0 = bytes[i];
        const unsigned b1 = bytes[i + 1];
        result += kBase64Alphabet[b0 >> 2];
        result += kBase64Alphabet[((b0 & 0x03) << 4) + (b1 >> 4)];
        result += kBase64Alphabet[(b1 & 0x0F) << 2];
        result += '=';
    }
    return result;
}

}  // namespace Common
}  // namespace qel
