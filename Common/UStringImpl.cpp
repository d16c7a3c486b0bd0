/*
 * Fills and reads the UTF-16 storage behind UString handles. Byte input enters through
 * IMPL_QEL_UStringAssignAscii, which turns a negative length into a strlen result and then picks a
 * decoder by TextEncoding: one unit per byte through a 256-entry table or unchanged, UTF-16 byte
 * pairs, or UTF-8 conversion through ToUTF16Native. NewUStringImpl wraps a fresh UStringImpl in a
 * temporary non-owning UString to run that assignment. The owning UString constructor keeps the
 * result and sets kOwnsImpl so its destructor frees it. ToUTF8 runs the reverse conversion through
 * FromUTF16Native.
 */
#include "Common/UStringImpl.h"

#include <cstring>
#include <memory>

#include "Common/Exception.h"
#include "Common/StackBackedStorage.h"
#include "Common/UnicodeUtils.h"

namespace qel {
namespace Uni {

using Common::Int32;
using Common::StringView;
using Common::UInt32;

// Used for kPDFDoc and as the fallback of kDetectBOM, one-byte input included; indexed directly by
// the byte value.
const char16_t kPDFDocEncodingToUnicode[256] = {
    0x0000, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD,  // 00
    0xFFFD, 0x0009, 0x000A, 0xFFFD, 0xFFFD, 0x000D, 0xFFFD, 0xFFFD,  // 08
    0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD,  // 10
    0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0xFFFD,  // 78
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,  // 80
    0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,  // 88
    0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,  // 90
    0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD,  // 98
    0x20AC, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0xFFFD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8
};

// Used only for kWindows1252; unlike the PDFDoc table, bytes 0x01-0x1F and 0x7F map to themselves
// here.
const char16_t kWindows1252ToUnicode[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007,  // 00
    0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F,  // 08
    0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017,  // 10
    0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F,  // 78
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,  // 88
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,  // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8
};

namespace {

// Uppercase digits indexed by a nibble (0-15), so byte 0xE9 is spelled "\xE9".
const char kHexDigits[] = "0123456789ABCDEF";

// ToUTF16Native returns host-order UTF-16 as raw bytes, two per unit, so half the byte count is
// the unit count. Example: "é" (C3 A9) gives 2 bytes, hence 1 unit. The target is resized only
// after the conversion has returned, so a throw leaves its units as they were.
void AssignUTF8(const char* bytes, size_t count, UStringImpl& target) {
    std::string native;
    ToUTF16Native(bytes, count, native);
    target.units.resize(native.size() / 2);
    // Skipped for empty output, so memcpy is never given a pointer into an empty buffer.
    if (!native.empty()) {
        std::memcpy(&target.units[0], native.data(), native.size());
    }
}

// Null for kAscii, kByteCopy and any other value, which makes AssignBytes widen each byte
// unchanged.
const char16_t* TableFor(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::kPDFDoc: return kPDFDocEncodingToUnicode;
        case TextEncoding::kWindows1252: return kWindows1252ToUnicode;
        default: return nullptr;
    }
}

// One unit per byte, through `table` or, without one, the byte's own value.
// The first byte that gives 0 ends the text.
void AssignBytes(std::u16string& units, const std::uint8_t* bytes, size_t count,
                 const char16_t* table) {
    // Sized for the worst case of one unit per byte, then trimmed to the units actually stored, so
    // an early stop at a zero leaves no unset units behind.
    units.resize(count);
    size_t i = 0;
    for (; i < count; ++i) {
        const char16_t unit = table != nullptr ? table[bytes[i]] : char16_t(bytes[i]);
        if (unit == 0) {
            break;
        }
        units[i] = unit;
    }
    units.resize(i);
}

// UTF-16 pairs of bytes; an odd last byte is ignored and a zero unit ends the text.
void AssignUTF16(std::u16string& units, const std::uint8_t* bytes, size_t count, bool bigEndian) {
    // Example: 5 bytes give 2 pairs and the fifth byte is never read.
    const size_t pairs = count / 2;
    units.resize(pairs);
    size_t i = 0;
    for (; i < pairs; ++i) {
        const std::uint8_t first = bytes[2 * i];
        const std::uint8_t second = bytes[2 * i + 1];
        // Example: bytes 00 41 give 0x0041 big-endian and 0x4100 little-endian.
        const char16_t unit =
            bigEndian ? char16_t((first << 8) | second) : char16_t((second << 8) | first);
        if (unit == 0) {
            break;
        }
        units[i] = unit;
    }
    units.resize(i);
}

// Reached only with length of at least 1, because the caller returns earlier on 0.
void AssignDetectBOM(UStringImpl& impl, const std::uint8_t* bytes, Int32 length) {
    const size_t count = static_cast<size_t>(length);
    // A single byte cannot hold a two-byte mark, so it goes straight to the PDFDoc table; testing
    // this first keeps bytes[1] from being read.
    if (count == 1) {
        AssignBytes(impl.units, bytes, count, kPDFDocEncodingToUnicode);
    } else if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
        // The mark is dropped; with exactly 2 bytes the decoder gets 0 bytes and the string ends
        // empty.
        AssignUTF16(impl.units, bytes + 2, count - 2, true);
    } else if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
        AssignUTF16(impl.units, bytes + 2, count - 2, false);
    } else if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        // The three-byte mark is skipped; the bytes after it must be UTF-8, or ToUTF16Native
        // throws UnicodeException.
        AssignUTF8(reinterpret_cast<const char*>(bytes) + 3, count - 3, impl);
    } else {
        AssignBytes(impl.units, bytes, count, kPDFDocEncodingToUnicode);
    }
}

// Without a leading FE FF, every byte pair is read big-endian from the first byte.
void AssignUTF16BE(UStringImpl& impl, const std::uint8_t* bytes, Int32 length) {
    const size_t count = static_cast<size_t>(length);
    if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        AssignUTF16(impl.units, bytes + 2, count - 2, true);
    } else {
        AssignUTF16(impl.units, bytes, count, true);
    }
}

// Valid UTF-8 is converted with every "\x" turned into "\\x"; other text keeps
// bytes below 0x80 as units (NUL included) and spells each byte from 0x80 up
// as "\xHH".
void AssignUTF8Escaped(UStringImpl& impl, const char* bytes, Int32 length) {
    const size_t count = static_cast<size_t>(length);
    const StringView text(bytes, static_cast<UInt32>(length));
    // ValidateUTF8 treats any NUL byte as invalid, so input containing 0x00 always takes the
    // per-byte branch below.
    if (IsValidationSuccess(ValidateUTF8(text))) {
        // Without any backslash-x pair the bytes are converted as they are, with no staged copy.
        if (text.Find(StringView("\\x", 2)) == StringView::kNotFound) {
            AssignUTF8(bytes, count, impl);
            return;
        }
        // Copy of the input with a second backslash inserted after each one that is followed by
        // 'x': the 4 bytes a\xb become the 5 bytes a\\xb. Up to 128 bytes are held on the stack.
        Common::StackBackedStorage<128> staged;
        staged.Reserve(static_cast<UInt32>(length) + 1);
        for (size_t i = 0; i < count; ++i) {
            staged.PushBack(bytes[i]);
            if (bytes[i] == '\\' && i + 1 < count && bytes[i + 1] == 'x') {
                staged.PushBack('\\');
            }
        }
        AssignUTF8(staged.Data(), staged.Size(), impl);
        return;
    }
    // Units were cleared by the caller, so appending builds the whole text; reserving 4 per byte
    // covers the longest spelling, "\xHH".
    std::u16string& units = impl.units;
    units.reserve(4 * count);
    for (size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = static_cast<std::uint8_t>(bytes[i]);
        // A backslash is doubled only when 'x' follows, as in the valid branch, so a literal "\x"
        // in the input stays distinguishable from the escapes written for high bytes.
        if (byte == '\\') {
            units += u'\\';
            if (i + 1 < count && bytes[i + 1] == 'x') {
                units += u'\\';
            }
        } else if (byte < 0x80) {
            units += char16_t(byte);
        } else {
            // Example: byte 0xC3 becomes the four units \, x, C, 3 from its high and low nibbles.
            units += u'\\';
            units += u'x';
            units += char16_t(kHexDigits[byte >> 4]);
            units += char16_t(kHexDigits[byte & 0x0F]);
        }
    }
}

}  // namespace

// The target is cleared before the arguments are checked, so a throw for a null pointer or an
// oversized text leaves an empty string.
void IMPL_QEL_UStringAssignAscii(UString& target, const char* bytes, Int32 length,
                                 TextEncoding encoding) {
    UStringImpl& impl = *target.impl;
    impl.units.clear();
    if (bytes == nullptr) {
        throw Common::Exception("buf", 108, __FILE__, "IMPL_QEL_UStringAssignAscii",
                                Common::kFormatted, "");
    }
    // A negative length means NUL-terminated input; a strlen result above 0x7FFFFFFF becomes -1 so
    // that the check below throws.
    if (length < 0) {
        // A text of 2^31 bytes or more does not fit the signed length.
        const size_t terminated = std::strlen(bytes);
        length = terminated > 0x7FFFFFFFu ? -1 : static_cast<Int32>(terminated);
    }
    if (length < 0) {
        throw Common::Exception("buf_sz>-1", 156, __FILE__, "IMPL_QEL_UStringAssignAscii",
                                Common::kFormatted, "Buffer size is negative");
    }
    // Empty input ends with no units, so every decoder below can read at least one byte.
    if (length == 0) {
        return;
    }
    const std::uint8_t* data = reinterpret_cast<const std::uint8_t*>(bytes);
    const size_t count = static_cast<size_t>(length);
    // An encoding value outside the listed cases leaves the string empty.
    switch (encoding) {
        case TextEncoding::kAscii:
        case TextEncoding::kByteCopy:
        case TextEncoding::kPDFDoc:
        case TextEncoding::kWindows1252:
            AssignBytes(impl.units, data, count, TableFor(encoding));
            break;
        case TextEncoding::kDetectBOM:
            AssignDetectBOM(impl, data, length);
            break;
        case TextEncoding::kUTF16BE:
            AssignUTF16BE(impl, data, length);
            break;
        case TextEncoding::kUTF8:
            AssignUTF8(bytes, count, impl);
            break;
        case TextEncoding::kUTF8Escaped:
            AssignUTF8Escaped(impl, bytes, length);
            break;
        default:
            break;
    }
}

// A negative length is passed as 0, which leaves the target with no units.
void UStringAssignUTF8(const char* bytes, Int32 length, UStringImpl* target) {
    AssignUTF8(bytes, length > 0 ? static_cast<size_t>(length) : 0, *target);
}

// The unique_ptr frees the new storage if the assignment throws; on success release hands
// ownership to the caller. The temporary UString has flags 0, so its destructor leaves the storage
// alone.
UStringImpl* NewUStringImpl(const char* bytes, Int32 length, TextEncoding encoding) {
    std::unique_ptr<UStringImpl> impl(new UStringImpl);
    UString filler(impl.get());
    IMPL_QEL_UStringAssignAscii(filler, bytes, length, encoding);
    return impl.release();
}

// A second call finds the pointer null, and deleting null does nothing.
void DeleteUStringImpl(UString& handle) {
    delete handle.impl;
    handle.impl = nullptr;
}

// Checks only the lead-byte ranges and that each continuation lies in 0x80-0xBF; a NUL byte is an
// invalid lead. Example: C3 A9 passes (lead in C2-DF, one continuation), C0 80 fails on its lead.
UInt32 ValidateUTF8(const StringView& text) {
    if (text.IsEmpty()) {
        return kUTF8Invalid;
    }
    const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(text.data);
    const std::uint8_t* end = p + text.length;
    while (p < end) {
        const std::uint8_t lead = *p++;
        size_t continuations;
        if (lead >= 0x01 && lead <= 0x7F) {
            continuations = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            continuations = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuations = 2;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuations = 3;
        } else {
            return kUTF8Invalid;
        }
        // A sequence cut off by the end fails here, before any byte past the end is read.
        if (static_cast<size_t>(end - p) < continuations) {
            return kUTF8Invalid;
        }
        for (size_t i = 0; i < continuations; ++i, ++p) {
            if (*p < 0x80 || *p > 0xBF) {
                return kUTF8Invalid;
            }
        }
    }
    return kUTF8Valid;
}

// kUTF8Valid (1) passes and kUTF8Invalid (10) fails.
bool IsValidationSuccess(UInt32 status) { return status < 2; }

// kOwnsImpl makes the destructor free the storage that NewUStringImpl allocated.
UString::UString(const char* bytes, Int32 length, TextEncoding encoding)
    : impl(NewUStringImpl(bytes, length, encoding)), flags(kOwnsImpl) {}

UString::UString(UStringImpl* wrapped) : impl(wrapped), flags(0) {}

// The source is emptied and loses kOwnsImpl, so only the new handle frees the storage.
UString::UString(UString&& other) noexcept : impl(other.impl), flags(other.flags) {
    other.impl = nullptr;
    other.flags = 0;
}

UString::~UString() {
    if (flags & kOwnsImpl) {
        DeleteUStringImpl(*this);
    }
}

// A null impl gives an empty string. The reserve of one byte per unit is superseded, since
// FromUTF16Native clears and reserves again.
std::string UString::ToUTF8() const {
    std::string utf8;
    if (impl != nullptr) {
        utf8.reserve(impl->units.size());
        FromUTF16Native(impl->units.data(), impl->units.size(), utf8);
    }
    return utf8;
}

Int32 UString::GetLength() const {
    return impl != nullptr ? static_cast<Int32>(impl->units.size()) : 0;
}

// With a null impl an empty literal is returned, so the pointer is never null and always ends in a
// zero unit.
const char16_t* UString::GetBuffer() const { return impl != nullptr ? impl->units.data() : u""; }

std::string PathFromUString(const UString& text) { return text.ToUTF8(); }

std::string PathFromStringView(const StringView& view) { return view.ToStdString(); }

// The -1 length makes the assignment stop at the first NUL through strlen, so anything after an
// embedded NUL in the std::string is dropped.
UString UStringFromUTF8(const std::string& text) {
    return UString(text.c_str(), -1, TextEncoding::kUTF8);
}

}  // namespace Uni
}  // namespace qel
