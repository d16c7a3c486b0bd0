// Fuzz target: the input is a page image file. It is decoded through the
// imaging layer's C interface and read for every symbology group with the
// default profile over the whole page.

#include <cstddef>
#include <cstdint>

#include "tests/fuzz/FuzzRead.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ReadEveryGroup(data, size, fuzz::ReadRequest());
    return 0;
}
