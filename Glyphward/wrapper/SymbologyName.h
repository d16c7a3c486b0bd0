#pragma once

#include <string>

#include "ImagingPlatform/ImagingPlatform.h"

namespace glyphward {

// The name written under "type" for a platform symbology code; empty for a
// code that has none.
std::string SymbologyName(SymbologyCode code);

}  // namespace glyphward
