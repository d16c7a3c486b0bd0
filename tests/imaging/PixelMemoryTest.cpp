// The working copy of a decoded page shares its memory until it is painted on.

#include "ImagingPlatform/real/GrayImage.h"
#include "ImagingPlatform/real/PixelMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace imaging {
namespace {

TEST(PixelMemory, WholePageCopyIsItsOwnOnceWritten) {
    constexpr int kWidth = 4000, kHeight = 3100;  // large enough to be shared
    const size_t size = size_t(kWidth) * kHeight;
    uint8_t* page = static_cast<uint8_t*>(AllocateSharablePixels(size));
    ASSERT_NE(page, nullptr);
    for (size_t i = 0; i < size; ++i) page[i] = static_cast<uint8_t>(i * 7 + i / 4099);
    const std::vector<uint8_t> original(page, page + size);
    {
        GrayImage copy = CopyRegion(page, kWidth, 0, 0, kWidth, kHeight);
        ASSERT_EQ(copy.Width(), kWidth);
        EXPECT_EQ(std::memcmp(copy.Data(), page, size), 0);
        copy.FillQuad({{{10, 10}, {3900, 10}, {3900, 3000}, {10, 3000}}}, 255);
        copy.Invert();
        EXPECT_EQ(std::memcmp(page, original.data(), size), 0) << "the page changed with its copy";
        EXPECT_EQ(copy.At(0, 0), 255 - original[0]);
        EXPECT_EQ(copy.At(100, 100), 0);
        // A part of the page, and a second copy, are copied as always.
        const GrayImage part = CopyRegion(page, kWidth, 5, 7, 300, 200);
        EXPECT_EQ(part.At(0, 0), original[7 * kWidth + 5]);
        const GrayImage again = CopyRegion(page, kWidth, 0, 0, kWidth, kHeight);
        EXPECT_EQ(std::memcmp(again.Data(), original.data(), size), 0);
    }
    EXPECT_EQ(std::memcmp(page, original.data(), size), 0);
    FreePixels(page);
    // Other buffers, a host's own among them, are never shared.
    uint8_t* plain = static_cast<uint8_t*>(AllocatePixels(size));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(CopyOnWritePixels(plain, size), nullptr);
    FreePixels(plain);
    std::vector<uint8_t> host(size, 9);
    EXPECT_EQ(CopyOnWritePixels(host.data(), size), nullptr);
    const GrayImage copy = CopyRegion(host.data(), kWidth, 0, 0, kWidth, kHeight);
    EXPECT_EQ(copy.At(kWidth - 1, kHeight - 1), 9);
}

}  // namespace
}  // namespace imaging
