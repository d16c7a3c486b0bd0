#pragma once

// The read that the page and pixels targets share: decode a page image
// through the imaging layer's C interface, read it for every symbology group
// and release everything, checking what the layer hands back on the way.

#include <cstddef>
#include <cstdint>

#include "ImagingPlatform/ImagingPlatform.h"

namespace fuzz {

struct ReadRequest {
    int32_t profile = 0;          // 0 to 3
    uint32_t directions = IMG_DIR_HORIZONTAL | IMG_DIR_VERTICAL | IMG_DIR_DIAGONAL;
    bool pageRect = true;         // search the whole page, else (0, 0, right, bottom)
    int32_t right = 0;
    int32_t bottom = 0;
};

// Pixels that the decoded page must hold (8-bit gray, `width` x `height`,
// rows packed), or null when the page's content is not known beforehand.
struct ExpectedPage {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// Decodes and reads the image; aborts with a message when the layer breaks
// one of its promises (a decoded page whose fields disagree, a record count
// that does not match, a result array that is not released).
void ReadEveryGroup(const uint8_t* image, size_t size, const ReadRequest& request,
                    const ExpectedPage* expected = nullptr);

// Prints the message and aborts, so that libFuzzer saves the input.
[[noreturn]] void Fail(const char* what);

}  // namespace fuzz
