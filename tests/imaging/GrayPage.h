#pragma once

#include "ImagingPlatform/real/GrayImage.h"
#include "tests/platform/PlatformTestUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace imaging {

// The page ImageMagick makes of `steps`, in gray, as the layer holds it.
inline GrayImage GrayPage(const std::string& steps) {
    const std::string path = testsupport::TempPath(".png");
    EXPECT_EQ(testsupport::Run("convert " + steps + " -colorspace Gray -depth 8 " + testsupport::ShellQuote("PNG:" + path)), 0);
    platformtest::Page page(path);
    EXPECT_TRUE(page.Loaded());
    if (!page.Loaded()) return GrayImage();
    const PageBitmap& b = *page.Bitmap();
    return CopyRegion(b.pixels, b.bytesPerLine, 0, 0, b.width, b.height);
}

}  // namespace imaging
