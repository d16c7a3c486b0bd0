#pragma once

#include <cstdint>
#include <string>

namespace glyphward {

// The name written under "type" for a platform symbology code; empty for a
// code that has none.
std::string SymbologyName(uint32_t code);

}  // namespace glyphward
