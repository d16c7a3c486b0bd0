#pragma once

// GS1 element strings: application identifiers (AIs) and their data, as
// GS1-128 and DataBar symbols carry them, with a group separator (GS, 0x1D)
// after each element of variable length but the last.

#include <cstddef>
#include <string>

namespace imaging {

// The length of an element (AI and data) whose AI starts with the first two
// digits of `ai`, where GS1 predefines it; 0 where the element is of
// variable length.
size_t Gs1PredefinedLength(const std::string& ai);

// Whether `elements` parses as GS1 elements: every predefined-length element
// complete and all digits, every variable one with data.
bool Gs1Plausible(const std::string& elements);

}  // namespace imaging
