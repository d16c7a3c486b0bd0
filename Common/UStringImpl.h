#pragma once

#include <cstdint>
#include <string>

#include "Common/StringView.h"
#include "Common/Types.h"

namespace qel {
namespace Uni {

// Source encoding of the bytes handed to UString.
enum class TextEncoding : Common::UInt32 {
    kAscii = 0,        // one unit per byte, of the same value (ISO/IEC 8859-1)
    kPDFDoc,           // one unit per byte through kPDFDocEncodingToUnicode
    kWindows1252,      // one unit per byte through kWindows1252ToUnicode
    kDetectBOM,        // FE FF: UTF-16BE, FF FE: UTF-16LE, EF BB BF: UTF-8, else as kPDFDoc
    kUTF16BE,          // big-endian UTF-16, an optional leading FE FF skipped
    kUTF8,             // UTF-8
    kUTF8Escaped,      // UTF-8 if valid, else bytes 0x80-0xFF as "\xHH"; "\x" becomes "\\x"
    kByteCopy,         // as kAscii
};

// Unicode value of every byte; undefined codes give U+FFFD, only 0x00 gives 0.
extern const char16_t kPDFDocEncodingToUnicode[256];
extern const char16_t kWindows1252ToUnicode[256];

// Storage of one string: native-order UTF-16 units.
class UStringImpl {
public:
    std::u16string units;
};

// Handle on a UStringImpl; owns it when built from bytes.
class UString {
public:
    static constexpr std::uint8_t kOwnsImpl = 0x80;

    // Text of `length` bytes (negative: up to the first NUL byte) in `encoding`.
    UString(const char* bytes, Common::Int32 length, TextEncoding encoding);
    // Non-owning handle.
    explicit UString(UStringImpl* impl);
    UString(UString&& other) noexcept;
    UString(const UString&) = delete;
    UString& operator=(const UString&) = delete;
    UString& operator=(UString&&) = delete;
    ~UString();

    // Throws UnicodeException for ill-formed surrogates.
    std::string ToUTF8() const;
    // Number of units; a null impl gives 0.
    Common::Int32 GetLength() const;
    const char16_t* GetBuffer() const;

    UStringImpl* impl = nullptr;
    std::uint8_t flags = 0;
};

// Status values of ValidateUTF8; success is any status below 2.
constexpr Common::UInt32 kUTF8Valid = 1;
constexpr Common::UInt32 kUTF8Invalid = 10;

// Replaces the content of target's UStringImpl (which must exist) with the
// text of the bytes. Bytes that give U+0000 in the one-unit-per-byte and
// UTF-16 forms end the text: the string holds only what came before them.
void IMPL_QEL_UStringAssignAscii(UString& target, const char* bytes, Common::Int32 length,
                                 TextEncoding encoding);
// Replaces target's units with the UTF-16 form of `length` UTF-8 bytes (a
// negative length converts nothing); leaves them untouched when the
// conversion throws.
void UStringAssignUTF8(const char* bytes, Common::Int32 length, UStringImpl* target);
// A new UStringImpl filled from the bytes; the caller owns it.
UStringImpl* NewUStringImpl(const char* bytes, Common::Int32 length, TextEncoding encoding);
// Frees the handle's UStringImpl, if any, and clears the pointer.
void DeleteUStringImpl(UString& handle);

// Structural UTF-8 check: kUTF8Valid or kUTF8Invalid (empty text, NUL bytes,
// bad leads or continuations, a cut-off sequence).
Common::UInt32 ValidateUTF8(const Common::StringView& text);
bool IsValidationSuccess(Common::UInt32 status);

// UTF-8 form of the text.
std::string PathFromUString(const UString& text);
// The view's bytes, unchanged.
std::string PathFromStringView(const Common::StringView& view);
// The UTF-8 text up to its first NUL byte; throws UnicodeException when not UTF-8.
UString UStringFromUTF8(const std::string& text);

}  // namespace Uni
}  // namespace qel
