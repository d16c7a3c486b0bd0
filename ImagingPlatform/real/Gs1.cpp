/*
 * Checks GS1 element strings by walking them one element at a time. The first two digits of each
 * element look up a predefined length in a table; such an element must be wholly digits and may be
 * followed by a separator. Any other element runs to the next separator or the end of the string.
 */
#include "ImagingPlatform/real/Gs1.h"

#include <algorithm>

namespace imaging {
namespace {

constexpr char kSeparator = '\x1D';

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

size_t Gs1PredefinedLength(const std::string& ai) {
    // By the AI's first two digits: AI and data together.
    struct Entry {
        const char* prefix;
        size_t length;
    };
    static const Entry kTable[] = {
        {"00", 20}, {"01", 16}, {"02", 16}, {"03", 16}, {"04", 18}, {"11", 8}, {"12", 8}, {"13", 8},
        {"14", 8},  {"15", 8},  {"16", 8},  {"17", 8},  {"18", 8},  {"19", 8}, {"20", 4}, {"31", 10},
        {"32", 10}, {"33", 10}, {"34", 10}, {"35", 10}, {"36", 10}, {"41", 16},
    };
    // A shorter string has no two-digit prefix to look up, so it counts as variable length.
    if (ai.size() < 2) return 0;
    for (const Entry& e : kTable) {
        if (ai.compare(0, 2, e.prefix) == 0) return e.length;
    }
    return 0;
}

bool Gs1Plausible(const std::string& elements) {
    size_t pos = 0;
    if (elements.empty()) return false;
    while (pos < elements.size()) {
        if (elements.size() - pos < 2 || !IsDigit(elements[pos]) || !IsDigit(elements[pos + 1])) return false;
        const size_t length = Gs1PredefinedLength(elements.substr(pos, 2));
        if (length > 0) {
            if (elements.size() - pos < length) return false;
            if (!std::all_of(elements.begin() + static_cast<long>(pos), elements.begin() + static_cast<long>(pos + length),
                             IsDigit)) {
                return false;
            }
            pos += length;
            // A separator after a fixed-length element is tolerated but not required.
            if (pos < elements.size() && elements[pos] == kSeparator) ++pos;
            continue;
        }
        // A variable-length element: its AI (2 to 4 digits) and data up to the separator.
        const size_t end = std::min(elements.find(kSeparator, pos), elements.size());
        // At least three characters, the two AI digits and one more: "10" alone fails, "10A"
        // passes.
        if (end - pos < 3) return false;
        pos = end < elements.size() ? end + 1 : end;
    }
    return true;
}

}  // namespace imaging
