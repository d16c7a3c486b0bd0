// Linear reads a host can trust: the bytes the symbol holds, one record over
// the whole symbol, and an add-on only where its bars stand. Each page shows
// a kind of fault seen on photos: ZBar's misreads, symbols split into parts
// by light or blur, and bars beside a symbol taken for its add-on.

#include "tests/platform/PlatformTestUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace platformtest {
namespace {

using testsupport::RenderSymbol;
using testsupport::ShellQuote;
using testsupport::TempPath;

// The page ImageMagick makes of `steps` (input files included), in gray.
std::string Convert(const std::string& steps) {
    const std::string path = TempPath(".png");
    EXPECT_EQ(testsupport::Run("convert " + steps + " -colorspace Gray " + ShellQuote("PNG:" + path)), 0);
    return path;
}

TEST(LinearTrust, BytesAreWhatTheSymbolHoldsWhereZBarLosesThem) {
    // ZBar decodes this DataBar Expanded as 10123456A1234A1235KA, which is no
    // GS1 element string, and Code 128's extended characters without their
    // high bit ("ssss1234..."): zxing-cpp reads both right.
    struct Case {
        std::string symbol;
        uint32_t code;
        std::string bytes;
    };
    const Case cases[] = {
        {RenderSymbol("DBAR_EXP", "[10]123456A1234A[15]991231", "--notext"), 0x80020000,
         "10123456A1234A\x1D" "15991231"},
        {RenderSymbol("CODE128", "\xC3\xB3\xC3\xB3\xC3\xB3\xC3\xB3" "1234\xC3\xB3\xC3\xB3" "ab\xC3\xB3zz", "--notext --scale=2"),
         0x80000020,
         "\xF3\xF3\xF3\xF3" "1234\xF3\xF3" "ab\xF3zz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const ReadOutcome outcome = ReadFile(Convert(ShellQuote(c.symbol) + " -bordercolor white -border 20"), kAllCodes);
        ASSERT_EQ(outcome.found.size(), 1u) << Describe(outcome.found);
        EXPECT_EQ(outcome.found[0].symbology, c.code);
        EXPECT_EQ(outcome.found[0].bytes, c.bytes);
    }
}

TEST(LinearTrust, SymbolSplitByLightOrBlurIsOneRecordOverAllItsBars) {
    struct Case {
        const char* name;
        const char* scale;
        const char* print;   // ImageMagick steps from the bordered symbol to the print
        const char* damage;  // and from the print to the page
    };
    const Case cases[] = {
        // Bars too light and thin for a threshold in one stretch of a small, blurred print.
        {"a light stretch", "--scale=1", "-resize 80%", "-region 50x200+70+0 -evaluate add 30% +region"},
        // A reflection across the bars: two parts, one above the other.
        {"a band of glare", "--scale=2", "", "-fill white -draw 'rectangle 0,75 600,100'"},
        // Across the middle, a little below it: the smaller part lies below
        // and is found after the larger one.
        {"a band of glare at half its height", "--scale=2", "", "-fill white -draw 'rectangle 0,125 600,150'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string symbol =
            RenderSymbol("UPCA", "01234567890", std::string("--notext --guarddescent=0 --quietzones ") + c.scale);
        const std::string print = ShellQuote(symbol) + " -bordercolor white -border 30 " + c.print;
        Page plain(Convert(print));
        ASSERT_TRUE(plain.Loaded());
        const Box bars = plain.DarkBounds();
        const ReadOutcome outcome = ReadFile(Convert(print + " " + c.damage), kAllCodes);
        ASSERT_EQ(outcome.found.size(), 1u) << Describe(outcome.found);
        EXPECT_EQ(outcome.found[0].bytes, "012345678905");
        EXPECT_TRUE(Near(outcome.found[0], bars, 3)) << Describe(outcome.found) << "bars " << bars.left << ","
                                                     << bars.top << "," << bars.right << "," << bars.bottom;
    }
}

TEST(LinearTrust, AddOnOnlyWhereItsBarsStandBesideTheSymbol) {
    // A UPC-E with its 2-digit add-on, cut apart and put together again.
    const std::string whole = RenderSymbol("UPCE", "0123456+01", "--notext --guarddescent=0 --scale=2");
    const std::string main = TempPath(".png"), addOn = TempPath(".png");
    ASSERT_EQ(testsupport::Run("convert " + ShellQuote(whole) + " -crop 260x200+0+0 +repage " + ShellQuote("PNG:" + main)), 0);
    ASSERT_EQ(testsupport::Run("convert " + ShellQuote(whole) + " -crop 100x200+260+0 +repage " + ShellQuote("PNG:" + addOn)), 0);
    struct Case {
        const char* name;
        std::string page;
        bool addOnRead;
    };
    const std::string m = ShellQuote(main), a = ShellQuote(addOn);
    const Case cases[] = {
        {"as printed", m + " " + a + " +append", true},
        {"its bars twice as wide as the symbol's", m + " \\( " + a + " -resize 200%x100% \\) +append", false},
        // Stretched less, zxing-cpp still reads the digits: their bars are no add-on of this symbol.
        {"its bars 1.35 times as wide", m + " \\( " + a + " -resize 135%x100% \\) +append", false},
        {"its bars 1.5 times as wide", m + " \\( " + a + " -resize 150%x100% \\) +append", false},
        {"its bars below the symbol's",
         m + " \\( " + a + " -resize 100%x30% -background white -gravity south -extent 100x200 \\) +append", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadOutcome outcome = ReadFile(Convert(c.page + " -bordercolor white -border 20"), kAllCodes);
        ASSERT_EQ(outcome.found.size(), c.addOnRead ? 2u : 1u) << Describe(outcome.found);
        EXPECT_EQ(outcome.found[0].bytes, "01234565");
        if (c.addOnRead) {
            EXPECT_EQ(outcome.found[1].bytes, "01");
        }
    }
}

// Two EAN-13 symbols in alternating stripes of 10 rows: ZBar reads each on
// half of the lines. The place is disputed and reports nothing, and no
// later pass (zxing-cpp's own, another frame) takes up either reading.
TEST(LinearTrust, DisputedPlaceReportsNeitherRival) {
    const std::string options = "--notext --guarddescent=0 --scale=2";
    std::string stripes;
    for (int y = 0; y < 200; y += 20) stripes += " rectangle 0," + std::to_string(y) + " 451," + std::to_string(y + 9);
    const std::string page = Convert(ShellQuote(RenderSymbol("EANX", "590123412345", options)) + " " +
                                     ShellQuote(RenderSymbol("EANX", "400638133393", options)) +
                                     " \\( -size 452x200 xc:black -fill white -draw " + ShellQuote(stripes) +
                                     " \\) -composite -bordercolor white -border 30");
    for (int profile = 0; profile < 4; ++profile) {
        SCOPED_TRACE(profile);
        const ReadOutcome outcome = ReadFile(page, kAllCodes, profile);
        EXPECT_TRUE(outcome.found.empty()) << Describe(outcome.found);
    }
}

// An EAN-13 14 pixels before a UPC-E with a 5-digit add-on, closer than
// their quiet zones allow: neither engine reads them upright, a diagonal
// frame reads the UPC-E across its bars. Every record lies on its own bars.
TEST(LinearTrust, CrowdedSymbolsAreRecordedOnTheirOwnBarsOrNotAtAll) {
    const std::string options = "--notext --guarddescent=0 --scale=2";
    // zint draws the EAN-13's bars 44 pixels from its left, the UPC-E's 36.
    const std::string ean = ShellQuote(RenderSymbol("EANX", "590123412345", options)) + " -crop 380x200+44+0 +repage";
    const std::string upcE = ShellQuote(RenderSymbol("UPCE", "0123456+12345", options)) + " -crop 420x200+36+0 +repage";
    const std::string page = Convert("\\( " + ean + " \\) -size 14x200 xc:white \\( " + upcE +
                                     " \\) +append -bordercolor white -border 30");
    struct Bars {
        const char* bytes;
        Box box;
    };
    const Bars bars[] = {
        {"5901234123457", {30, 30, 410, 230}},
        {"01234565", {424, 30, 628, 230}},
        {"12345", {656, 62, 844, 230}},
    };
    for (int profile = 0; profile < 4; ++profile) {
        SCOPED_TRACE(profile);
        const ReadOutcome outcome = ReadFile(page, kAllCodes, profile);
        for (const Found& f : outcome.found) {
            const Bars* own = nullptr;
            for (const Bars& b : bars) {
                if (f.bytes == b.bytes) own = &b;
            }
            ASSERT_NE(own, nullptr) << Describe(outcome.found);
            EXPECT_TRUE(Near(f, own->box, 3)) << Describe(outcome.found);
        }
        // Upright, only the UPC-E is confirmed; at profile 4 a skewed frame
        // reads both it and the EAN-13 at one place, which is disputed.
        if (profile == 0) {
            ASSERT_EQ(outcome.found.size(), 1u) << Describe(outcome.found);
            EXPECT_EQ(outcome.found[0].bytes, "01234565");
        }
    }
}

TEST(LinearTrust, SmallBlurredRetailSymbolThatZBarAloneDecodes) {
    // A small EAN-13 out of focus, in the grain of a phone photo: ZBar
    // decodes each half on a few lines, zxing-cpp on no row.
    const std::string symbol = RenderSymbol("EANX", "9780441014989", "--notext --scale=2");
    for (const char* seed : {"2", "3"}) {
        SCOPED_TRACE(seed);
        const ReadOutcome outcome =
            ReadFile(Convert(ShellQuote(symbol) + " -bordercolor white -border 30 -resize 70% -blur 0x1.5 -seed " +
                             seed + " -attenuate 0.6 +noise Gaussian"),
                     kAllCodes);
        ASSERT_EQ(outcome.found.size(), 1u) << Describe(outcome.found);
        EXPECT_EQ(outcome.found[0].bytes, "9780441014989");
    }
}

TEST(LinearTrust, SmallSoftRetailSymbolIsConfirmedOnThePageEnlarged) {
    // Printed small and out of focus: at the default profile, which does
    // not rescale, one row of zxing-cpp reads it on the page and none
    // confirms it; the page enlarged twice, read for that doubt, does.
    struct Case {
        const char* symbology;
        const char* data;
        const char* soften;
        const char* bytes;
    };
    const Case cases[] = {
        {"UPCA", "01234567890", "-resize 65% -blur 0x0.6", "012345678905"},
        {"EANX", "590123412345", "-resize 65% -blur 0x0.5 -seed 1 -attenuate 0.5 +noise Gaussian", "5901234123457"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string symbol = RenderSymbol(c.symbology, c.data, "--notext");
        const ReadOutcome outcome =
            ReadFile(Convert(ShellQuote(symbol) + " -bordercolor white -border 20 " + c.soften), kAllCodes);
        ASSERT_EQ(outcome.found.size(), 1u) << Describe(outcome.found);
        EXPECT_EQ(outcome.found[0].bytes, c.bytes);
    }
}

TEST(LinearTrust, TiltedPhotoSymbolsReadOnTheNearestTurnedFrame) {
    // A phone photo of a label turned on a 640 x 480 page, lit unevenly and
    // grainy: in the nearest turned frame the symbol still leans, and only
    // the rows that cross it end to end can decode it, far fewer than it is
    // tall. ZBar alone decodes the ITF-14s there. A plain ITF in a frame
    // where it leans too far for any row to cross it end to end (the skew
    // frames of profile 4) is read as a shorter symbol, "01234567", by rows
    // from its top edge to its bottom edge: only its whole read counts. A
    // UPC-A has no shorter symbol: turned 18 degrees, its top cut off by the
    // page's edge, it is read on the upright frame of profile 2, although its
    // measured outline leans too far for its measured height.
    struct Case {
        const char* symbology;
        const char* data;
        int angle;
        const char* bytes;
        int profile;
        int cut = 0;  // rows cut off the top of the page
    };
    const Case cases[] = {
        {"ITF14", "1001234567890", 30, "10012345678902", 0},
        {"ITF14", "1001234567890", 60, "10012345678902", 0},
        {"CODE39", "1HGCM82633A004352", 45, "1HGCM82633A004352", 0},
        {"CODE128", "1Z999AA10123456784", 45, "1Z999AA10123456784", 0},
        {"C25INTER", "0012345678905", 45, "00012345678905", 3},
        {"C25INTER", "0012345678905", 60, "00012345678905", 3},
        {"UPCA", "01234567890", 18, "012345678905", 1, 170},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbology) + " at " + std::to_string(c.angle) + ", profile " +
                     std::to_string(c.profile) + ", cut " + std::to_string(c.cut));
        const std::string symbol = RenderSymbol(c.symbology, c.data, "");
        const std::string page = Convert(
            "-size 640x480 xc:gray92 \\( " + ShellQuote(symbol) + " -bordercolor white -border 12 -background gray92 -rotate " +
            std::to_string(c.angle) + " \\) -gravity center -composite \\( -size 640x480 gradient:white-gray70 -rotate 90 " +
            "-resize 640x480! \\) -compose multiply -composite -blur 0x0.5 -seed 7 -attenuate 0.4 +noise Gaussian" +
            (c.cut > 0 ? " -gravity north -chop 0x" + std::to_string(c.cut) + " +repage" : ""));
        const ReadOutcome outcome = ReadFile(page, kAllCodes, c.profile);
        ASSERT_EQ(outcome.found.size(), 1u) << Describe(outcome.found);
        EXPECT_EQ(outcome.found[0].bytes, c.bytes);
    }
}

}  // namespace
}  // namespace platformtest
