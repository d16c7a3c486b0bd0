// Small table tests of the imaging layer's parts, linked from its object library.

#include "ImagingPlatform/real/Geometry.h"
#include "ImagingPlatform/real/PageReader.h"

#include <gtest/gtest.h>

namespace imaging {
namespace {

Detection At(const char* bytes, double left, double top, double right, double bottom) {
    Detection d;
    d.bytes = bytes;
    d.quad = BoxQuad(BoxD{left, top, right, bottom}, false);
    return d;
}

TEST(ReadingOrder, RowsTopToBottomThenLeftToRight) {
    // Tops within half a symbol's height share a row.
    std::vector<Detection> found = {
        At("c", 10, 300, 110, 400), At("b", 500, 30, 600, 130), At("a", 10, 0, 110, 100),
        At("d", 400, 310, 500, 410), At("e", 0, 600, 50, 650),
    };
    OrderForReading(found);
    std::string order;
    for (const Detection& d : found) order += d.bytes;
    EXPECT_EQ(order, "abcde");
}

TEST(FrameMap, PageAndFramePointsRoundTrip) {
    const FrameMap map(30, 0.5, PointD{100, 50}, PointD{80, 90});
    for (const PointD p : {PointD{0, 0}, PointD{100, 50}, PointD{-20, 300}}) {
        const PointD back = map.ToPage(map.ToFrame(p));
        EXPECT_NEAR(back.x, p.x, 1e-9);
        EXPECT_NEAR(back.y, p.y, 1e-9);
    }
    EXPECT_NEAR(map.ToFrame(PointD{100, 50}).x, 80, 1e-9);
}

}  // namespace
}  // namespace imaging
