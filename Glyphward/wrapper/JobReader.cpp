/*
 * Turns a job file into a filled BarcodeJob. ParseJob reads the file, parses it as a JSON object,
 * then reads each key through typed readers that throw std::runtime_error naming the first bad
 * key. Optional keys fall back to defaults, and required keys throw when absent. Numeric keys are
 * checked before the page image is read, so a bad option fails without loading the image, while
 * resultPath is read last, after the image load.
 */
#include "Glyphward/wrapper/JobReader.h"

#include <cstring>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "Common/UStringImpl.h"
#include "Glyphward/wrapper/FileIO.h"

namespace glyphward {

using qel::Common::Int32;
using qel::Common::JsonDocument;
using qel::Common::StringView;
using qel::Common::UInt32;

namespace {

// The length comes from strlen, so the view ends at the key's first NUL.
StringView KeyView(const char* key) {
    return StringView(key, static_cast<UInt32>(std::strlen(key)));
}

// `what` completes the sentence: Fail("dpi", "has wrong type") gives Malformed input JSON: "dpi"
// has wrong type.
[[noreturn]] void Fail(const char* key, const char* what) {
    throw std::runtime_error(std::string("Malformed input JSON: \"") + key + "\" " + what);
}

// Only an absent required key throws here; presence says nothing about the member's type.
bool IsPresent(const JsonDocument& document, const char* key, bool optional) {
    if (document.HasMember(KeyView(key))) return true;
    if (!optional) Fail(key, "entry is missing");
    return false;
}

}  // namespace

// Has no `optional` flag: absence is always allowed, but a present member that GetUint rejects
// throws.
bool ReadUnsigned(const JsonDocument& document, const char* key, UInt32* value) {
    if (!document.HasMember(KeyView(key))) return false;
    if (!document.GetUint(KeyView(key), *value)) Fail(key, "has wrong type");
    return true;
}

// The type check comes first: a member GetInt rejects reports wrong type, while an accepted 0 or
// -5 reports cannot be 0 or negative.
bool ReadPositiveInt(const JsonDocument& document, const char* key, bool optional, Int32* value) {
    if (!IsPresent(document, key, optional)) return false;
    if (!document.GetInt(KeyView(key), *value)) Fail(key, "has wrong type");
    if (*value <= 0) Fail(key, "cannot be 0 or negative");
    return true;
}

bool ReadString(const JsonDocument& document, const char* key, bool optional, StringView* value) {
    if (!IsPresent(document, key, optional)) return false;
    if (!document.GetString(KeyView(key), *value)) Fail(key, "has wrong type");
    return true;
}

// The number comes as a string, read with the classic locale so "1.5" parses the same under any
// global locale. operator>> skips leading spaces, but the whole rest must be consumed: "1.5x" or
// "1.5 " leaves eof unset and reports wrong format, as does "".
void ReadPositiveDecimal(const JsonDocument& document, const char* key, double* value) {
    StringView view;
    ReadString(document, key, false, &view);
    std::istringstream in(view.ToStdString());
    in.imbue(std::locale::classic());
    in >> *value;
    if (in.fail() || !in.eof()) Fail(key, "has wrong format");
    if (!(*value > 0)) Fail(key, "cannot be 0 or negative");
}

void ParseJob(BarcodeJob& job, const std::string& jobPath) {
    std::vector<char> bytes;
    ReadFile(jobPath, bytes);
    const std::string text(bytes.begin(), bytes.end());
    // Releases the raw bytes once they are copied, so the file content is not held twice while the
    // image loads.
    bytes = std::vector<char>();

    // A view holds a 32-bit length: a longer text would be cut, not parsed.
    const bool fits = text.size() <= std::numeric_limits<UInt32>::max();
    // An oversized text is never parsed: an empty view is given instead, and the !fits test below
    // throws regardless.
    const JsonDocument document(fits ? StringView(text) : StringView());
    if (!fits || !document.IsObject()) {
        throw std::runtime_error("Malformed input JSON \"" + NormalisedPath(jobPath) + "\"");
    }

    // An absent key sets all bits; a present key of the wrong type throws.
    if (!ReadUnsigned(document, "searchTypeGroups", &job.searchTypeGroups)) job.searchTypeGroups = 0xFFFFFFFF;
    if (!ReadUnsigned(document, "searchDirections", &job.searchDirections)) job.searchDirections = 0xFFFFFFFF;
    Int32 profile = 0;
    // Only absence gives 1; a present 0 or negative profile throws.
    job.profile = ReadPositiveInt(document, "profile", true, &profile) ? profile : 1;
    UInt32 outputFormat = 0;
    job.outputFormat = ReadUnsigned(document, "outputFormat", &outputFormat) ? outputFormat : 0;

    ReadPositiveInt(document, "width", false, &job.width);
    ReadPositiveInt(document, "height", false, &job.height);
    ReadPositiveInt(document, "stride", false, &job.stride);
    ReadPositiveInt(document, "dpi", false, &job.dpi);
    ReadPositiveDecimal(document, "scalarW", &job.scalarW);
    ReadPositiveDecimal(document, "scalarH", &job.scalarH);

    StringView bitmapPath;
    ReadString(document, "bitmapPath", false, &bitmapPath);
    // The image is loaded here, so an unreadable image fails the parse before resultPath is
    // checked; ReadFile replaces imageBytes whole.
    ReadFile(qel::Uni::PathFromStringView(bitmapPath), job.imageBytes);

    StringView resultPath;
    ReadString(document, "resultPath", false, &resultPath);
    // The path is only stored here; nothing opens it until WriteFile runs after extraction.
    job.resultPath = qel::Uni::PathFromStringView(resultPath);
}

}  // namespace glyphward
