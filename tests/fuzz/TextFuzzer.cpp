// Fuzz target: the input's bytes as text. They go through UString with every
// source encoding code (and one past the last) in both length modes (the
// byte count, and -1 up to the first NUL byte), through the UTF-8 check,
// through the whole-text UTF-8/UTF-16 conversions and, in small chunks,
// through the buffer-to-buffer converters, and as code points through the
// one-character encoder. Where a round trip is defined, it must give back
// what went in.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/StringView.h"
#include "Common/UStringImpl.h"
#include "Common/UnicodeUtils.h"

namespace {

using qel::Common::Int32;
using qel::Common::StringView;
using qel::Uni::TextEncoding;
using qel::Uni::UnicodeException;
using qel::Uni::UString;

// The code is 0 for checks that are not tied to an encoding.
[[noreturn]] void Fail(const char* what, unsigned code = 0) {
    std::fprintf(stderr, "fuzz: %s (encoding code %u)\n", what, code);
    std::abort();
}

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool IsWellFormedUTF8(const uint8_t* p, size_t n) {
    // The lead byte picks the sequence length, and the second byte's range is narrowed to rule out
    // overlong forms, surrogates and values above U+10FFFF. Example: after 0xED the second byte
    // must be at most 0x9F, so ED A0 80 (U+D800) is rejected. C0, C1 and F5 to FF never start a
    // sequence.
    size_t i = 0;
    while (i < n) {
        const uint8_t b = p[i];
        size_t len;
        uint32_t lo = 0x80, hi = 0xBF;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // A sequence cut short by the end of the input is rejected before any byte past `n` is
        // read.
        if (n - i < len) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (size_t k = 2; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

bool IsWellFormedUTF16(const char16_t* u, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // A low surrogate with no high one before it is rejected.
        if (u[i] >= 0xDC00 && u[i] <= 0xDFFF) return false;
        if (u[i] >= 0xD800 && u[i] <= 0xDBFF) {
            if (i + 1 == n || u[i + 1] < 0xDC00 || u[i + 1] > 0xDFFF) return false;
            // Skips the low surrogate that completes the pair.
            ++i;
        }
    }
    return true;
}

std::u16string Units(const UString& s) {
    if (s.GetLength() < 0) Fail("negative length");
    // A null buffer reads as empty text.
    return std::u16string(s.GetBuffer() == nullptr ? u"" : s.GetBuffer(), size_t(s.GetLength()));
}

// Codes whose units always come out as UTF-8: one unit per byte, or nothing.
bool AlwaysConvertible(unsigned code) { return code <= 2 || code == 7 || code > 7; }

// The text is built twice, each time inside its own try block, once for the unit checks and once
// for ToUTF8. `raw` and `rawSize` are the bytes this length mode covers: all of them for the byte
// count, and only those up to the first NUL for -1.
void CheckUString(const char* bytes, Int32 length, unsigned code, const uint8_t* raw, size_t rawSize) {
    std::u16string units;
    try {
        const UString text(bytes, length, TextEncoding(code));
        units = Units(text);
    } catch (const UnicodeException&) {
        // Only codes 3, 5 and 6 may throw while building the text.
        if (code != 3 && code != 5 && code != 6) Fail("UnicodeException from a one-byte encoding", code);
        return;
    }

    // Bytes up to the first NUL, one unit each.
    if (code == 0 || code == 7) {
        // For codes 0 and 7 the units must be the bytes up to the first NUL, each one widened,
        // even when a byte count is given. Example: 41 00 42 gives the single unit 0x41.
        size_t n = 0;
        while (n < rawSize && raw[n] != 0) ++n;
        if (units.size() != n) Fail("one-unit-per-byte length", code);
        for (size_t i = 0; i < n; ++i) {
            if (units[i] != raw[i]) Fail("one-unit-per-byte value", code);
        }
    }
    // Code 8 lies past the last encoding and must produce no text.
    if (code > 7 && !units.empty()) Fail("unknown code gave text", code);

    std::string utf8;
    try {
        const UString handle(bytes, length, TextEncoding(code));
        utf8 = handle.ToUTF8();
    } catch (const UnicodeException&) {
        // A throw is allowed only for a code outside AlwaysConvertible whose units are ill-formed
        // UTF-16.
        if (AlwaysConvertible(code)) Fail("ToUTF8 threw for text without surrogates", code);
        if (IsWellFormedUTF16(units.data(), units.size())) Fail("ToUTF8 threw for well-formed units", code);
        return;
    }
    if (!IsWellFormedUTF8(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size())) {
        Fail("ToUTF8 gave ill-formed UTF-8", code);
    }
    // Round trip: the UTF-8 form read back as UTF-8 gives the same units.
    try {
        // The read-back must never throw, but it is compared with the units only when they were
        // well-formed UTF-16.
        const UString back(utf8.data(), Int32(utf8.size()), TextEncoding::kUTF8);
        if (IsWellFormedUTF16(units.data(), units.size()) && Units(back) != units) {
            Fail("UTF-8 round trip changed the text", code);
        }
    } catch (const UnicodeException&) {
        Fail("ToUTF8 output did not read back", code);
    }
}

// A buffer-to-buffer converter run in chunks of `capacity` units; false
// when it threw or stopped before the end.
template <typename In, typename Unit, typename Text, typename Convert>
bool Chunked(const In* in, size_t n, size_t capacity, Text& out, Convert convert, const char* countsOutOfRange) {
    // `read` and `written` may not exceed what was offered. A call that reads nothing, for example
    // when the next character needs more room than `capacity`, ends the loop with false instead of
    // spinning forever. Otherwise the written units are appended and the input advances by `read`.
    std::unique_ptr<Unit[]> chunk(new Unit[capacity]);
    size_t pos = 0;
    try {
        while (pos < n) {
            size_t read = 0, written = 0;
            convert(in + pos, n - pos, chunk.get(), capacity, read, written);
            if (read > n - pos || written > capacity) Fail(countsOutOfRange);
            if (read == 0) return false;
            out.append(reinterpret_cast<const typename Text::value_type*>(chunk.get()), written);
            pos += read;
        }
    } catch (const UnicodeException&) {
        return false;
    }
    return true;
}

bool ChunkedToUTF16(const uint8_t* in, size_t n, size_t capacity, std::u16string& out) {
    return Chunked<uint8_t, char16_t>(in, n, capacity, out, qel::Uni::UTF8_to_UTF16Nat,
                                          "UTF8_to_UTF16Nat counts out of range");
}

bool ChunkedToUTF8(const char16_t* in, size_t n, size_t capacity, std::string& out) {
    return Chunked<char16_t, uint8_t>(in, n, capacity, out, qel::Uni::UTF16Nat_to_UTF8,
                                          "UTF16Nat_to_UTF8 counts out of range");
}

void CheckConversions(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const bool wellFormed = IsWellFormedUTF8(data, size);

    // ValidateUTF8 must accept the input only when it is non-empty, contains no NUL and is
    // well-formed.
    bool structural = size != 0 && std::memchr(data, 0, size) == nullptr && wellFormed;
    const uint32_t status = qel::Uni::ValidateUTF8(StringView(bytes, uint32_t(size)));
    if (structural && !qel::Uni::IsValidationSuccess(status)) Fail("ValidateUTF8 rejected well-formed text");

    // UTF-8 -> UTF-16 -> UTF-8.
    std::string wide;
    bool whole = true;
    try {
        qel::Uni::ToUTF16Native(bytes, size, wide);
    } catch (const UnicodeException&) {
        whole = false;
    }
    if (wellFormed && !whole) Fail("ToUTF16Native rejected well-formed UTF-8");
    if (whole) {
        // `wide` holds the UTF-16 result as bytes, so its length must be even.
        if (wide.size() % 2 != 0) Fail("ToUTF16Native gave an odd byte count");
        // The units are copied into char16_t storage rather than read in place from the string's
        // bytes.
        std::vector<char16_t> units(wide.size() / 2);
        if (!units.empty()) std::memcpy(units.data(), wide.data(), wide.size());
        std::string back;
        try {
            qel::Uni::FromUTF16Native(units.data(), units.size(), back);
            if (wellFormed && back != std::string(bytes, size)) Fail("UTF-8 round trip changed the text");
        } catch (const UnicodeException&) {
            if (wellFormed) Fail("FromUTF16Native rejected the form of well-formed UTF-8");
        }
    }
    // The first byte sets the chunk to 1 to 16 units, for example 0x23 gives 3 + 1 = 4. Agreement
    // is required only from 2 units up, because a character that needs a surrogate pair cannot fit
    // in 1.
    const size_t capacity16 = 1 + (size != 0 ? data[0] % 16 : 0);
    std::u16string chunked;
    const bool chunkedOk = ChunkedToUTF16(data, size, capacity16, chunked);
    if (capacity16 >= 2 && chunkedOk != whole) Fail("chunked UTF-8 conversion disagrees with the whole one");
    // When both conversions succeed, the chunked result must match the whole one unit for unit.
    if (chunkedOk && whole && chunked.size() * 2 != wide.size()) Fail("chunked UTF-16 length differs");
    if (chunkedOk && whole && std::memcmp(chunked.data(), wide.data(), wide.size()) != 0) {
        Fail("chunked UTF-16 differs");
    }

    // The bytes as native UTF-16 units -> UTF-8 -> UTF-16.
    const size_t unitCount = size / 2;
    // The input is read again as native UTF-16 units, and an odd last byte is dropped: 5 bytes
    // give 2 units.
    std::unique_ptr<char16_t[]> units(new char16_t[unitCount]);
    if (unitCount != 0) std::memcpy(units.get(), data, unitCount * 2);
    const bool unitsWellFormed = IsWellFormedUTF16(units.get(), unitCount);
    std::string narrow;
    bool wholeNarrow = true;
    try {
        qel::Uni::FromUTF16Native(units.get(), unitCount, narrow);
    } catch (const UnicodeException&) {
        wholeNarrow = false;
    }
    // Well-formed units must convert.
    if (unitsWellFormed && !wholeNarrow) Fail("FromUTF16Native rejected well-formed UTF-16");
    if (wholeNarrow) {
        // Whatever is produced must then be well-formed UTF-8 and must convert back, but it must
        // equal the input units only when those were well-formed.
        if (!IsWellFormedUTF8(reinterpret_cast<const uint8_t*>(narrow.data()), narrow.size())) {
            Fail("FromUTF16Native gave ill-formed UTF-8");
        }
        std::string again;
        try {
            qel::Uni::ToUTF16Native(narrow.data(), narrow.size(), again);
        } catch (const UnicodeException&) {
            Fail("ToUTF16Native rejected FromUTF16Native's output");
        }
        if (unitsWellFormed && (again.size() != unitCount * 2 ||
                                (unitCount != 0 && std::memcmp(again.data(), units.get(), unitCount * 2) != 0))) {
            Fail("UTF-16 round trip changed the text");
        }
    }
    // The second byte sets the chunk to 1 to 16 bytes. Agreement is required only from 4 bytes up,
    // the longest UTF-8 form of a single code point.
    const size_t capacity8 = 1 + (size > 1 ? data[1] % 16 : 0);
    std::string chunked8;
    const bool chunked8Ok = ChunkedToUTF8(units.get(), unitCount, capacity8, chunked8);
    if (capacity8 >= 4 && chunked8Ok != wholeNarrow) Fail("chunked UTF-16 conversion disagrees with the whole one");
    if (chunked8Ok && wholeNarrow && chunked8 != narrow) Fail("chunked UTF-8 differs");

    // Code points, four bytes each, with the room taken from the low bits.
    for (size_t i = 0; i + 4 <= size; i += 4) {
        uint32_t cp;
        std::memcpy(&cp, data + i, 4);
        // Shifting and reducing gives 0 to 0x1107FF, which reaches up to 0x7FF past U+10FFFF so
        // that the rejection path is exercised. Values below 0x80 are lifted so that each one
        // needs at least two bytes. The room, 0 to 7 bytes, comes from the first byte's low three
        // bits.
        cp = (cp >> 3) % 0x110800;
        if (cp < 0x80) cp += 0x80;
        const size_t room = data[i] & 0x7;
        std::unique_ptr<uint8_t[]> out(new uint8_t[room]);
        // Set to 99 so that a call which leaves the count untouched is caught by the check below.
        size_t written = 99;
        const bool valid = cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        try {
            qel::Uni::CodePoint_to_UTF8_Multi(cp, out.get(), room, written);
        } catch (const UnicodeException&) {
            if (valid) Fail("CodePoint_to_UTF8_Multi rejected a valid code point");
            continue;
        }
        if (!valid) Fail("CodePoint_to_UTF8_Multi accepted an invalid code point");
        // Example: U+20AC needs 3 bytes, so with 2 bytes of room the encoder must write 0, and
        // with 5 it must write 3.
        const size_t need = cp <= 0x7FF ? 2 : cp <= 0xFFFF ? 3 : 4;
        if (written != (need <= room ? need : 0)) Fail("CodePoint_to_UTF8_Multi wrote a wrong count");
        if (written != 0 && !IsWellFormedUTF8(out.get(), written)) Fail("CodePoint_to_UTF8_Multi gave ill-formed UTF-8");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Larger inputs are skipped because the length is passed as Int32.
    if (size > 0x7FFFFFFF) return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    // This copy supplies a trailing NUL for the -1 length mode, and `untilNul` counts the bytes
    // that mode sees.
    const std::string terminated(bytes, size);
    size_t untilNul = 0;
    while (untilNul < size && data[untilNul] != 0) ++untilNul;
    // Codes 0 to 8 are tried, 8 being one past the last encoding, each in both length modes.
    for (unsigned code = 0; code <= 8; ++code) {
        CheckUString(bytes, Int32(size), code, data, size);
        CheckUString(terminated.c_str(), -1, code, data, untilNul);
    }
    CheckConversions(data, size);
    return 0;
}
