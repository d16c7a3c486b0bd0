// Pages of every shape cost what their pixels cost: thin pages (one pixel
// high, a million wide, and the like) get frames and blobs sized by their
// pixels, and read as any page does.

#include "ImagingPlatform/real/Blobs.h"
#include "ImagingPlatform/real/EngineTypes.h"
#include "ImagingPlatform/real/GrayImage.h"
#include "ImagingPlatform/real/Isolation.h"
#include "ImagingPlatform/real/PageReader.h"
#include "ImagingPlatform/real/Profiles.h"
#include "tests/imaging/GrayPage.h"
#include "tests/platform/PlatformTestUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace imaging {
namespace {

struct Shape {
    int width, height;
};

const Shape kShapes[] = {
    {1, 100000}, {100000, 1}, {500000, 1}, {2, 500000}, {16, 200000}, {10, 1000000}, {1000000, 10},
    {268, 100000}, {100000, 268}, {3, 3}, {40, 30}, {2480, 3508}, {4000, 4000}, {16384, 16384},
    {1000, 999}, {1000, 1000},
};

ReadSettings ProfileSettings(int profile) {
    uint32_t readValue = 0;
    ReadOptions44 linear{};
    ReadOptions8 stacked{};
    ReadOptions12 matrix{};
    ReadSettings settings;
    EXPECT_EQ(FillProfile(profile, readValue, linear, stacked, matrix), kSuccess);
    EXPECT_EQ(SettingsFromRecords(readValue, &linear, &stacked, &matrix, settings), kSuccess);
    return settings;
}

KindSet AllKinds() {
    KindSet kinds;
    for (int k = 0; k < kKindCount; ++k) {
        if (IsReadable(static_cast<Kind>(k))) kinds.set(static_cast<size_t>(k));
    }
    return kinds;
}

// A turned frame holds no more than the frame limit or a quarter of the
// page's pixels, and never more than four pages' worth; where a page of
// ordinary shape needs no more, its frames are as they always were: the
// limit's scale, reduced by a quarter at most. A page of less than a
// million pixels is also read enlarged twice, upright and turned a quarter,
// at every profile: at one that does not rescale, only where a frame at the
// page's scale turned the same way doubted a read.
TEST(PageShapes, TurnedFramesAreSizedByThePagesPixels) {
    for (int profile = 0; profile < kProfileCount; ++profile) {
        for (const bool noLimit : {false, true}) {
            ReadSettings settings = ProfileSettings(profile);
            if (noLimit) settings.linear.framePixels = 0;
            for (const Shape& shape : kShapes) {
                SCOPED_TRACE(testing::Message() << "profile " << profile << (noLimit ? ", no frame limit, " : ", ")
                                                << shape.width << " x " << shape.height);
                const double pixels = double(shape.width) * shape.height;
                for (const bool inverted : {false, true}) {
                    int enlarged[2] = {0, 0};  // upright, a quarter turned
                    for (const PageReader::Frame& f :
                         PageReader::FramesFor(shape.width, shape.height, AllKinds(), settings, inverted)) {
                        if (f.scale > 1) {
                            EXPECT_EQ(f.scale, 2);
                            EXPECT_TRUE(f.angle == 0 || f.angle == 90) << f.angle;
                            ++enlarged[f.angle == 90];
                            EXPECT_EQ(f.onDoubt, !settings.rescale) << f.angle;
                        } else {
                            EXPECT_FALSE(f.onDoubt) << f.angle;
                        }
                        const double framePixels = TurnedPixels(shape.width, shape.height, f.angle, f.scale);
                        const double whole = TurnedPixels(shape.width, shape.height, f.angle, 1);
                        if (std::fmod(std::fabs(f.angle), 90.0) == 0) {
                            EXPECT_LE(framePixels, 4 * pixels * 1.0001) << f.angle;  // turned exactly, or enlarged
                            continue;
                        }
                        EXPECT_LE(framePixels, kTurnedPagesPixels * pixels * 1.0001) << f.angle;
                        if (noLimit) continue;
                        const double limit = std::fmod(std::fabs(f.angle), 45.0) == 0 ? settings.linear.framePixels
                                                                                       : settings.linear.framePixels / 2.0;
                        EXPECT_LE(framePixels, std::max(limit, pixels / 4) * 1.0001) << f.angle;
                        const bool ordinary = std::max(shape.width, shape.height) <= 5 * std::min(shape.width, shape.height);
                        if (ordinary) {
                            const double expected = whole > limit ? std::max(0.25, std::sqrt(limit / whole)) : 1.0;
                            EXPECT_DOUBLE_EQ(f.scale, expected) << f.angle;
                        }
                    }
                    EXPECT_EQ(enlarged[0], pixels < 1e6 ? 1 : 0);
                    EXPECT_EQ(enlarged[1], pixels < 1e6 ? 1 : 0);
                }
            }
        }
    }
}

// A page dark all over is one blob, its rectangle the page, however thin.
TEST(PageShapes, ADarkPageIsOneBlobOfItsOwnShape) {
    for (const Shape& shape : {Shape{10, 1000000}, Shape{1000000, 10}, Shape{16, 200000}, Shape{300, 200}}) {
        SCOPED_TRACE(testing::Message() << shape.width << " x " << shape.height);
        const GrayImage page(shape.width, shape.height, 0);
        const std::vector<Blob> blobs = FindBlobs(page, 128, 10, 6);
        ASSERT_EQ(blobs.size(), 1u);
        const Blob& blob = blobs[0];
        EXPECT_EQ(blob.box.left, 0);
        EXPECT_EQ(blob.box.top, 0);
        EXPECT_EQ(blob.box.right, shape.width);
        EXPECT_EQ(blob.box.bottom, shape.height);
        EXPECT_EQ(blob.angle, 0);
    }
    // A bar at 30 degrees: its rectangle lies along it.
    GrayImage page(400, 400, 255);
    const double c = std::cos(Radians(30)), s = std::sin(Radians(30));
    const Quad bar = {PointD{200 - 150 * c - 20 * s, 200 + 150 * s - 20 * c}, PointD{200 + 150 * c - 20 * s, 200 - 150 * s - 20 * c},
                      PointD{200 + 150 * c + 20 * s, 200 - 150 * s + 20 * c}, PointD{200 - 150 * c + 20 * s, 200 + 150 * s + 20 * c}};
    page.FillQuad(bar, 0);
    const std::vector<Blob> blobs = FindBlobs(page, 128, 10, 6);
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_NEAR(blobs[0].angle, 30, 1.5);
    EXPECT_NEAR(BoxD(BoundingBox(blobs[0].rectangle)).Area(), BoundingBox(bar).Area(), 0.05 * BoundingBox(bar).Area());
}

// Thin pages, blank and dark, read through to the end at every profile.
TEST(PageShapes, ThinPagesReadAtEveryProfile) {
    const bool isolated = g_isolateEngines;
    g_isolateEngines = false;
    for (int profile = 0; profile < kProfileCount; ++profile) {
        for (const Shape& shape : {Shape{1, 100000}, Shape{100000, 1}, Shape{2, 50000}, Shape{16, 20000}, Shape{20000, 16}}) {
            for (const uint8_t gray : {uint8_t(255), uint8_t(0)}) {
                SCOPED_TRACE(testing::Message() << "profile " << profile << ", " << shape.width << " x " << shape.height
                                                << ", gray " << int(gray));
                GrayImage page(shape.width, shape.height, gray);
                EXPECT_TRUE(PageReader(page, AllKinds(), ProfileSettings(profile)).Run().empty());
            }
        }
    }
    g_isolateEngines = isolated;
}

// What the step hook draws on the page (at 500, 20), once, before which step.
GrayImage* g_drawOn = nullptr;
const GrayImage* g_drawn = nullptr;
size_t g_drawBefore = 0;

void DrawBeforeStep(size_t step) {
    if (step != g_drawBefore || !g_drawn) return;
    for (int y = 0; y < g_drawn->Height(); ++y) {
        std::copy(g_drawn->Row(y), g_drawn->Row(y) + g_drawn->Width(), g_drawOn->Row(20 + y) + 500);
    }
    g_drawn = nullptr;
}

// On a page whose reads are all confirmed, the enlarged frames are read only
// at a profile that rescales: a symbol drawn on the page just before the
// enlarged upright frame is read is found there, and only there.
TEST(PageShapes, APageWithNothingInDoubtIsReadEnlargedOnlyWhereTheProfileRescales) {
    const bool isolated = g_isolateEngines;
    g_isolateEngines = false;
    const GrayImage clean = GrayPage(
        "-size 760x240 xc:white " +
        testsupport::ShellQuote(testsupport::RenderSymbol("UPCA", "01234567890", "--notext --scale=2")) +
        " -geometry +10+10 -composite");
    const GrayImage later = GrayPage(testsupport::ShellQuote(testsupport::RenderSymbol("EANX", "590123412345", "--notext")));
    ASSERT_FALSE(clean.Empty() || later.Empty());
    for (const int profile : {0, 1, 2, 3}) {
        SCOPED_TRACE(profile);
        GrayImage page = clean;
        const ReadSettings settings = ProfileSettings(profile);
        const std::vector<PageReader::Frame> frames =
            PageReader::FramesFor(page.Width(), page.Height(), AllKinds(), settings, false);
        const auto enlarged = std::find_if(frames.begin(), frames.end(),
                                           [](const PageReader::Frame& f) { return f.scale == 2 && f.angle == 0; });
        ASSERT_NE(enlarged, frames.end());
        g_drawOn = &page;
        g_drawn = &later;
        g_drawBefore = 1 + 2 * static_cast<size_t>(enlarged - frames.begin());  // its ZBar step
        g_stepHook = DrawBeforeStep;
        const std::vector<Detection> found = PageReader(page, AllKinds(), settings).Run();
        g_stepHook = nullptr;
        std::vector<std::string> bytes;
        for (const Detection& d : found) bytes.push_back(d.bytes);
        if (settings.rescale) {
            EXPECT_EQ(bytes, (std::vector<std::string>{"012345678905", "5901234123457"}));
        } else {
            EXPECT_EQ(bytes, std::vector<std::string>{"012345678905"});
        }
    }
    g_isolateEngines = isolated;
}

}  // namespace
}  // namespace imaging
