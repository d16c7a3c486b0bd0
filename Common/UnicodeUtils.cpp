/*
 * Converts between UTF-8 and host-order UTF-16. UTF8_to_UTF16Nat and UTF16Nat_to_UTF8 copy runs of
 * ASCII directly and hand every other code point to a per-sequence helper, stopping when output
 * room or input runs out. ToUTF16Native and FromUTF16Native repeat these over fixed stack buffers
 * and append each chunk to a std::string. Malformed data throws UnicodeException through
 * QEL_CHECK_AT, and a pass that converts nothing is reported as incomplete input at the end of the
 * string.
 */
#include "Common/UnicodeUtils.h"

#include <algorithm>

#include "Common/Exception.h"

namespace qel {
namespace Uni {

using Common::UInt32;

namespace {

// Each buffer holds 16384 bytes, so every pass appends at most that much to the output.
constexpr size_t kUTF16ChunkUnits = 8192;
constexpr size_t kUTF8ChunkBytes = 16384;

// Decodes the multi-byte sequence at the front of `utf8In`. Returns false,
// consuming nothing, when the input ends before the sequence does.
bool CodePoint_from_UTF8_Multi(const std::uint8_t* utf8In, size_t utf8Left, UInt32& cpOut,
                               size_t& bytesUsed) {
    // Lead C0-DF takes 2 bytes, E0-EF 3 and F0-F7 4; any other lead, such as a stray continuation
    // byte, leaves bytesNeeded at 0 and throws.
    const UInt32 lead = utf8In[0];
    size_t bytesNeeded = 0;
    UInt32 inUnit = 0;
    if (lead >= 0xC0 && lead <= 0xDF) {
        bytesNeeded = 2;
        inUnit = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        bytesNeeded = 3;
        inUnit = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        bytesNeeded = 4;
        inUnit = lead & 0x07;
    }
    QEL_CHECK_AT(!((bytesNeeded < 2) || (bytesNeeded > 4)),
                 "!((bytesNeeded < 2) || (bytesNeeded > 4))", 1491, UnicodeException,
                 "CodePoint_from_UTF8_Multi", "Invalid UTF8 sequence length", 0);
    // Checked before any continuation is read, so no byte past the input is touched.
    if (utf8Left < bytesNeeded) {
        return false;
    }
    for (size_t i = 1; i < bytesNeeded; ++i) {
        QEL_CHECK_AT((utf8In[i] & UINT32_C(0xC0)) == UINT32_C(0x80),
                     "(utf8In[i] & UINT32_C(0xC0)) == UINT32_C(0x80)", 1502, UnicodeException,
                     "CodePoint_from_UTF8_Multi", "Invalid UTF8 data", 0);
        // Example: E2 82 AC gives 0x2, then (0x2 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C =
        // 0x20AC.
        inUnit = (inUnit << 6) | (utf8In[i] & 0x3F);
    }
    // Three-byte results in the surrogate range and four-byte results above 0x10FFFF throw;
    // two-byte results have no range check here.
    if (bytesNeeded == 3) {
        QEL_CHECK_AT(!((0xD800 <= inUnit) && (inUnit <= 0xDFFF)),
                     "!((0xD800 <= inUnit) && (inUnit <= 0xDFFF))", 1518, UnicodeException,
                     "CodePoint_from_UTF8_Multi", "Bad UTF8 code point", 0);
    } else if (bytesNeeded == 4) {
        QEL_CHECK_AT(inUnit <= 0x10FFFF, "inUnit <= 0x10FFFF", 1523, UnicodeException,
                     "CodePoint_from_UTF8_Multi", "UTF8 codepoint is out of range", 0);
    }
    cpOut = inUnit;
    bytesUsed = bytesNeeded;
    return true;
}

// Combines the surrogate pair at the front of `utf16In`. Returns false,
// consuming nothing, when a high surrogate is the last unit.
bool CodePoint_from_UTF16Nat_Surrogate(const char16_t* utf16In, size_t utf16Left, UInt32& cpOut) {
    // Called only for units D800-DFFF; a unit above DBFF is a low surrogate standing first and
    // throws.
    const UInt32 hiUnit = utf16In[0];
    QEL_CHECK_AT(hiUnit <= 0xDBFF, "hiUnit <= 0xDBFF", 1655, UnicodeException,
                 "CodePoint_from_UTF16Nat_Surrogate", "Bad UTF16 - leading low surrogate", 0);
    // A high surrogate as the last unit consumes nothing; the next pass starts at it, writes
    // nothing, and FromUTF16Native throws.
    if (utf16Left < 2) {
        return false;
    }
    const UInt32 loUnit = utf16In[1];
    // A unit that is no low surrogate is reported and taken as the low half anyway.
    QEL_SOFT_CHECK_AT(!((loUnit < 0xDC00) || (0xDFFF < loUnit)),
                      "!((loUnit < 0xDC00) || (0xDFFF < loUnit))", 1659,
                      "CodePoint_from_UTF16Nat_Surrogate", "Bad UTF16 - missing low surrogate");
    // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    cpOut = 0x10000 + ((hiUnit & 0x3FF) << 10) + (loUnit & 0x3FF);
    return true;
}

}  // namespace

void CodePoint_to_UTF8_Multi(UInt32 cpIn, std::uint8_t* utf8Out, size_t room, size_t& written) {
    QEL_CHECK_AT(cpIn <= 0x10FFFF, "cpIn <= 0x10FFFF", 1409, UnicodeException,
                 "CodePoint_to_UTF8_Multi", "UTF32 codepoint is out of range", 0);
    QEL_CHECK_AT(!((0xD800 <= cpIn) && (cpIn <= 0xDFFF)),
                 "!((0xD800 <= cpIn) && (cpIn <= 0xDFFF))", 1410, UnicodeException,
                 "CodePoint_to_UTF8_Multi", "Bad UTF32 codepoint", 0);
    size_t n;
    std::uint8_t leadMark;
    if (cpIn < 0x80) {
        n = 1;
        leadMark = 0x00;
    } else if (cpIn <= 0x7FF) {
        n = 2;
        leadMark = 0xC0;
    } else if (cpIn <= 0xFFFF) {
        n = 3;
        leadMark = 0xE0;
    } else {
        n = 4;
        leadMark = 0xF0;
    }
    // With too little room nothing is written, so the caller ends the chunk and retries this code
    // point in a fresh buffer.
    if (n > room) {
        written = 0;
        return;
    }
    UInt32 rest = cpIn;
    // Continuation bytes are filled from the end with six bits each, and the remaining bits go
    // into the lead. Example: 0xE9 gives n = 2, byte 1 = 0x80 | 0x29 = 0xA9, rest 0x3, lead 0xC0 |
    // 0x3 = 0xC3.
    for (size_t i = n - 1; i > 0; --i) {
        utf8Out[i] = static_cast<std::uint8_t>(0x80 | (rest & 0x3F));
        rest >>= 6;
    }
    utf8Out[0] = static_cast<std::uint8_t>(leadMark | rest);
    written = n;
}

void UTF8_to_UTF16Nat(const std::uint8_t* utf8In, size_t utf8Count, char16_t* utf16Out,
                      size_t utf16Capacity, size_t& readCount, size_t& writeCount) {
    size_t in = 0;
    size_t out = 0;
    while (in < utf8Count && out < utf16Capacity) {
        // run is bounded by both the remaining input and the remaining room, so the ASCII copy
        // overruns neither.
        const size_t run = std::min(utf8Count - in, utf16Capacity - out);
        size_t i = 0;
        while (i < run && utf8In[in + i] < 0x80) {
            utf16Out[out + i] = utf8In[in + i];
            ++i;
        }
        in += i;
        out += i;
        // The scan stopped on a byte of 0x80 or more; the outer loop is still in bounds, so at
        // least one unit of room remains.
        if (i < run) {
            UInt32 cp = 0;
            size_t used = 0;
            if (!CodePoint_from_UTF8_Multi(utf8In + in, utf8Count - in, cp, used)) {
                break;
            }
            if (cp < 0x10000) {
                utf16Out[out++] = static_cast<char16_t>(cp);
            } else {
                // A pair needs two units; with one left the bytes are not consumed and the code
                // point is decoded again on the next pass.
                if (utf16Capacity - out < 2) {
                    break;
                }
                // Example: 0x1F600 - 0x10000 = 0xF600 gives D83D and DE00.
                const UInt32 v = cp - 0x10000;
                utf16Out[out++] = static_cast<char16_t>(0xD800 | (v >> 10));
                utf16Out[out++] = static_cast<char16_t>(0xDC00 | (v & 0x3FF));
            }
            in += used;
        }
    }
    readCount = in;
    writeCount = out;
}

void UTF16Nat_to_UTF8(const char16_t* utf16In, size_t utf16Count, std::uint8_t* utf8Out,
                      size_t utf8Capacity, size_t& readCount, size_t& writeCount) {
    size_t in = 0;
    size_t out = 0;
    while (in < utf16Count && out < utf8Capacity) {
        const size_t run = std::min(utf16Count - in, utf8Capacity - out);
        size_t i = 0;
        while (i < run && utf16In[in + i] < 0x80) {
            utf8Out[out + i] = static_cast<std::uint8_t>(utf16In[in + i]);
            ++i;
        }
        in += i;
        out += i;
        if (i < run) {
            const UInt32 unit = utf16In[in];
            size_t used = 1;
            UInt32 cp = unit;
            // Units D800-DFFF go through the pair decoder and consume two units; any other unit is
            // a code point on its own.
            if (unit >= 0xD800 && unit <= 0xDFFF) {
                if (!CodePoint_from_UTF16Nat_Surrogate(utf16In + in, utf16Count - in, cp)) {
                    break;
                }
                used = 2;
            }
            size_t written = 0;
            CodePoint_to_UTF8_Multi(cp, utf8Out + out, utf8Capacity - out, written);
            // The sequence does not fit, so the chunk ends before it and the next pass writes it
            // whole.
            if (written == 0) {
                break;
            }
            in += used;
            out += written;
        }
    }
    readCount = in;
    writeCount = out;
}

void ToUTF16Native(const char* bytes, size_t count, std::string& out) {
    out.clear();
    // Two bytes per input byte, the output size when all input is ASCII.
    out.reserve(2 * count);
    if (count == 0) {
        return;
    }
    const std::uint8_t* in = reinterpret_cast<const std::uint8_t*>(bytes);
    size_t left = count;
    char16_t chunk[kUTF16ChunkUnits];
    while (left > 0) {
        size_t readCount = 0;
        size_t writeCount = 0;
        UTF8_to_UTF16Nat(in, left, chunk, kUTF16ChunkUnits, readCount, writeCount);
        // A pass that writes nothing has read nothing, so without this throw the loop would never
        // advance; it happens when the rest of the input is a cut-off sequence.
        QEL_CHECK_AT(writeCount > 0, "writeCount>0", 1167, UnicodeException, "ToUTF16Native",
                     "Incomplete Unicode at end of string", 0);
        // Chunk units are appended as raw bytes, two per unit, in host order.
        out.append(reinterpret_cast<const char*>(chunk), 2 * writeCount);
        in += readCount;
        left -= readCount;
    }
}

void FromUTF16Native(const char16_t* units, size_t count, std::string& out) {
    out.clear();
    out.reserve(2 * count);
    if (count == 0) {
        return;
    }
    size_t left = count;
    std::uint8_t chunk[kUTF8ChunkBytes];
    while (left > 0) {
        size_t readCount = 0;
        size_t writeCount = 0;
        UTF16Nat_to_UTF8(units, left, chunk, kUTF8ChunkBytes, readCount, writeCount);
        // As in ToUTF16Native, a pass that writes nothing would otherwise loop forever.
        QEL_CHECK_AT(writeCount > 0, "writeCount>0", 1272, UnicodeException, "FromUTF16Native",
                     "Incomplete Unicode at end of string", 0);
        out.append(reinterpret_cast<const char*>(chunk), writeCount);
        units += readCount;
        left -= readCount;
    }
}

}  // namespace Uni
}  // namespace qel
