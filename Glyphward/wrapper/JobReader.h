#pragma once

#include <string>

#include "Common/JsonDocument.h"
#include "Common/StringView.h"
#include "Common/Types.h"
#include "Glyphward/wrapper/BarcodeJob.h"

namespace glyphward {

// ParseJob (declared with BarcodeJob) reads the job file, checks its keys in
// a fixed order, loads the page image it names and fills the job; it throws
// std::runtime_error on the first bad key.

// Typed key readers. Each throws std::runtime_error
// "Malformed input JSON: \"<key>\" ..." for a bad member.

// True and the value stored when present; false when absent.
bool ReadUnsigned(const qel::Common::JsonDocument& document, const char* key, qel::Common::UInt32* value);

// A signed value of 1 or more. Absent: false when `optional`, else throws.
bool ReadPositiveInt(const qel::Common::JsonDocument& document, const char* key, bool optional,
                     qel::Common::Int32* value);

// A string member; the view points into the document. Absent: false when
// `optional`, else throws.
bool ReadString(const qel::Common::JsonDocument& document, const char* key, bool optional,
                qel::Common::StringView* value);

// A required string holding one decimal number greater than 0, nothing else.
void ReadPositiveDecimal(const qel::Common::JsonDocument& document, const char* key, double* value);

}  // namespace glyphward
