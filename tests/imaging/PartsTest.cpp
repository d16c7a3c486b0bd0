// Small table tests of the imaging layer's parts, linked from its object library.

#include "ImagingPlatform/real/EngineTypes.h"
#include "ImagingPlatform/real/Geometry.h"
#include "ImagingPlatform/real/LinearPass.h"
#include "ImagingPlatform/real/PageReader.h"
#include "ImagingPlatform/real/Profiles.h"
#include "ImagingPlatform/real/ReadTrust.h"
#include "ImagingPlatform/real/ZBarPlaces.h"
#include "ImagingPlatform/real/ZXingReader.h"
#include "tests/imaging/GrayPage.h"
#include "tests/platform/PlatformTestUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace imaging {
namespace {

Detection At(const char* bytes, double left, double top, double right, double bottom) {
    Detection d;
    d.bytes = bytes;
    d.quad = BoxQuad(BoxD{left, top, right, bottom}, false);
    return d;
}

// A linear symbol as placed: its surround reaches `below` rows further down
// and `beyond` columns further right.
Detection Placed(const char* bytes, double left, double top, double right, double bottom, double below = 0,
                 double beyond = 0) {
    Detection d = At(bytes, left, top, right, bottom);
    d.surround = BoxQuad(BoxD{left, top, right + beyond, bottom + below}, false);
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

Detection Turned(Kind kind, const char* bytes, double cx, double cy, double w, double h, double degrees) {
    Detection d;
    d.kind = kind;
    d.bytes = bytes;
    const double c = std::cos(Radians(degrees)), s = std::sin(Radians(degrees));
    const double xs[4] = {-w / 2, w / 2, w / 2, -w / 2}, ys[4] = {-h / 2, -h / 2, h / 2, h / 2};
    for (size_t i = 0; i < 4; ++i) d.quad[i] = {cx + c * xs[i] + s * ys[i], cy - s * xs[i] + c * ys[i]};
    return d;
}

TEST(MergeRepeats, OneRecordPerPhysicalSymbolWithItsBestMeasurement) {
    struct Case {
        const char* name;
        std::vector<Detection> found;
        size_t kept;
        double keptWidth;  // of the first record kept
        double keptHeight = 0;  // of the first record kept, where it matters
        const char* keptBytes = nullptr;  // of the first record kept, where it matters, and its kind
        Kind keptKind = Kind::kCode128;
    };
    const auto retail = [](Kind kind, const char* bytes, double width) {
        Detection d = At(bytes, 0, 0, width, 100);
        d.kind = kind;
        return d;
    };
    const Case cases[] = {
        {"a curved symbol measured at three angles",
         {Turned(Kind::kUpcA, "012", 300, 200, 180, 90, -18), Turned(Kind::kUpcA, "012", 302, 201, 200, 100, -14),
          Turned(Kind::kUpcA, "012", 305, 199, 170, 80, -8)},
         1, 200},
        {"top and bottom halves that touch",
         {At("I25", 100, 100, 300, 150), At("I25", 100, 151, 300, 205)}, 1, 200},
        {"a reflection a few rows above", {At("E", 100, 96, 200, 146), At("E", 100, 150, 200, 250)}, 1, 100},
        {"a stack and its row kind", {[] { Detection d = At("01", 0, 0, 100, 30); d.kind = Kind::kDataBar; return d; }(),
                                      [] { Detection d = At("01", 0, 0, 100, 70); d.kind = Kind::kDataBarStacked; return d; }()},
         1, 100},
        {"twins apart by their quiet zones", {At("T", 0, 0, 200, 100), At("T", 240, 0, 440, 100)}, 2, 200},
        {"one below the other, 30 rows apart", {At("T", 0, 0, 200, 100), At("T", 0, 130, 200, 230)}, 2, 200},
        {"other bytes in the same place", {At("A", 0, 0, 200, 100), At("B", 0, 0, 200, 100)}, 2, 200},
        {"parts of one symbol that glare cut apart: one record over both",
         {Placed("P", 0, 0, 200, 30), Placed("P", 2, 60, 200, 95)}, 1, 198, 95},
        {"a sliver inside the surround of the symbol", {Placed("S", 0, 0, 200, 80, 20), Placed("S", 60, 92, 120, 99)},
         1, 200},
        {"a part beside the symbol's bars, inside its surround",
         {Placed("S", 0, 0, 200, 100, 0, 40), Placed("S", 205, 10, 235, 90)}, 1, 200},
        {"placed twins one below the other", {Placed("T", 0, 0, 200, 100), Placed("T", 0, 130, 200, 230)}, 2, 200},
        {"other symbology, same bytes",
         {At("X", 0, 0, 200, 100), [] { Detection d = At("X", 0, 0, 200, 100); d.kind = Kind::kCode39; return d; }()},
         2, 200},
        // A UPC-A is the EAN-13 of its digits after a leading 0; it keeps its name.
        {"a UPC-A and, better measured, its EAN-13",
         {retail(Kind::kUpcA, "012345678905", 180), retail(Kind::kEan13, "0012345678905", 200)}, 1, 200, 0,
         "012345678905", Kind::kUpcA},
        {"a UPC-A and an EAN-13 with a leading 1",
         {retail(Kind::kUpcA, "012345678905", 200), retail(Kind::kEan13, "1012345678905", 200)}, 2, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Detection> found = c.found;
        MergeRepeats(found);
        ASSERT_EQ(found.size(), c.kept);
        const Quad& q = found[0].quad;
        EXPECT_NEAR(std::hypot(q[1].x - q[0].x, q[1].y - q[0].y), c.keptWidth, 1e-6);
        if (c.keptHeight > 0) {
            EXPECT_NEAR(std::hypot(q[3].x - q[0].x, q[3].y - q[0].y), c.keptHeight, 1e-6);
        }
        if (c.keptBytes) {
            EXPECT_EQ(found[0].bytes, c.keptBytes);
            EXPECT_EQ(found[0].kind, c.keptKind);
        }
    }
}

TEST(PlausibleOutline, RefusesOutlinesNoSymbolHas) {
    const BoxD page{0, 0, 1000, 1000};
    struct Case {
        const char* name;
        Quad quad;
        bool plausible;
    };
    const Case cases[] = {
        {"a square", {PointD{10, 10}, {110, 10}, {110, 110}, {10, 110}}, true},
        {"turned by 30 degrees", Turned(Kind::kQrCode, "", 500, 500, 100, 100, 30).quad, true},
        {"two corners in one place", {PointD{708, 808}, {384, 152}, {384, 152}, {708, 919}}, false},
        {"crossed", {PointD{10, 10}, {110, 110}, {110, 10}, {10, 110}}, false},
        {"a sliver", {PointD{10, 10}, {400, 10}, {410, 14}, {20, 14}}, false},
        {"beyond the bounds", {PointD{-20, 10}, {110, 10}, {110, 110}, {-20, 110}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(PlausibleOutline(c.quad, page, 2), c.plausible) << c.name;
}

// zxing-cpp reads a PDF417 without its stop pattern, and gives its right
// corners at the origin of the region read. That side is measured where the
// symbol ends inside the region; where a region's side inside the page cuts
// the symbol (a tile or crop of a symbol read whole elsewhere), the partial
// read is dropped.
TEST(ReadMatrix, SideTheEngineDidNotFindIsMeasuredUnlessTheRegionCutsTheSymbol) {
    const std::string symbol = testsupport::RenderSymbol("PDF417", "cut off at the right", "--secure=8");
    const std::string path = testsupport::TempPath(".png");
    ASSERT_EQ(testsupport::Run("convert " + testsupport::ShellQuote(symbol) +
                               " -gravity east -chop 36x0 +gravity -bordercolor white -border 40 -colorspace Gray "
                               "-depth 8 " + testsupport::ShellQuote("PNG:" + path)),
              0);
    platformtest::Page page(path);
    ASSERT_TRUE(page.Loaded());
    const PageBitmap& b = *page.Bitmap();
    const GrayImage gray = CopyRegion(b.pixels, b.bytesPerLine, 0, 0, b.width, b.height);
    const platformtest::Box dark = page.DarkBounds();
    // Error correction level 8 decodes the symbol with a quarter of it lost.
    const int cutX = dark.left + (dark.right - dark.left) * 3 / 4, cutY = dark.top + (dark.bottom - dark.top) * 3 / 4;
    struct Case {
        const char* name;
        int left, top, width, height;
        bool read;
    };
    const Case cases[] = {
        {"the page", 0, 0, b.width, b.height, true},
        {"a crop with a margin", dark.left - 8, dark.top - 8, dark.right - dark.left + 16,
         dark.bottom - dark.top + 16, true},
        {"cut through its columns", 0, 0, cutX, b.height, false},
        {"cut through its rows", 0, 0, b.width, cutY, false},
        {"cut above and below", 0, dark.top + 10, b.width, dark.bottom - dark.top - 20, false},
    };
    MatrixReadOptions options;
    options.kinds.set(Index(Kind::kPdf417));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Detection> reads;
        ReadMatrix(gray, c.left, c.top, c.width, c.height, options, reads);
        if (!c.read) {
            EXPECT_TRUE(reads.empty());
            continue;
        }
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].bytes, "cut off at the right");
        const BoxD box = BoundingBox(reads[0].quad);
        // The sides zxing-cpp found, as it gives them; the measured one
        // where the bars end, to the pixel.
        EXPECT_NEAR(box.left, dark.left, 2);
        EXPECT_NEAR(box.top, dark.top, 2);
        EXPECT_NEAR(box.right, dark.right, 0.5);
        EXPECT_NEAR(box.bottom, dark.bottom, 2);
    }
}

// zxing-cpp's own pass over a frame (ZBar off) places a symbol only once it
// decodes the same bytes on a second row: a symbol one row tall is no read.
TEST(LinearPass, ZXingPassPlacesAReadOnlyOnceASecondRowConfirmsIt) {
    platformtest::Page symbol(testsupport::RenderSymbol("CODE128", "one row", "--notext --quietzones"));
    ASSERT_TRUE(symbol.Loaded());
    const PageBitmap& b = *symbol.Bitmap();
    for (int rows : {1, 3}) {
        SCOPED_TRACE(rows);
        GrayImage page(b.width + 40, 40, 255);
        for (int y = 20; y < 20 + rows; ++y) {
            std::copy(b.pixels + (b.height / 2) * b.bytesPerLine, b.pixels + (b.height / 2) * b.bytesPerLine + b.width,
                      page.Row(y) + 20);
        }
        Findings findings;
        KindSet kinds;
        kinds.set(Index(Kind::kCode128));
        ReadSettings settings;
        settings.linear.zbar = false;
        LinearPass pass(page, findings, kinds, settings);
        pass.ReadWithZXing(page, FrameMap());
        ASSERT_EQ(findings.found.size(), rows > 1 ? 1u : 0u);
        if (rows > 1) {
            EXPECT_EQ(findings.found[0].bytes, "one row");
        }
    }
}

KindSet RetailKinds() {
    KindSet kinds;
    for (Kind k : {Kind::kEan13, Kind::kUpcA, Kind::kEan8, Kind::kUpcE}) kinds.set(Index(k));
    return kinds;
}

// EAN/UPC bars with a mark in their quiet zone (a digit printed close to the
// guard): zxing-cpp reads no row as it stands, and reads ZBar's bars on each
// row with quiet zones of their own.
TEST(ReadVotingRows, RetailBarsAreReadAgainWithQuietZonesOfTheirOwn) {
    // zint draws a UPC-A at 4 pixels a module, its bars from x = 36 to 416
    // of 452, 220 rows tall; an EAN-13's from 44 to 424.
    struct Case {
        const char* name;
        std::string steps;  // from the rendered symbol to the frame
        Kind kind;
        const char* bytes;
        BoxD bars;  // in the frame
    };
    const std::string upcA = testsupport::ShellQuote(testsupport::RenderSymbol("UPCA", "01234567890", "--notext --scale=2"));
    const std::string ean13 = testsupport::ShellQuote(testsupport::RenderSymbol("EANX", "590123412345", "--notext --scale=2"));
    const Case cases[] = {
        {"a mark 2 modules before the left guard", upcA + " -fill black -draw 'rectangle 20,0 27,219'", Kind::kUpcA,
         "012345678905", {36, 0, 416, 220}},
        {"a mark 3 modules after the right guard", ean13 + " -fill black -draw 'rectangle 436,0 443,219'", Kind::kEan13,
         "5901234123457", {44, 0, 424, 220}},
    };
    LinearReadOptions options;
    options.kinds = RetailKinds();
    options.minLines = 1;
    const LinearReader reader(options);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GrayImage frame = GrayPage(c.steps);
        ASSERT_FALSE(frame.Empty());
        ZBarPlace place;
        place.read.kind = c.kind;
        place.read.bytes = c.bytes;
        place.rows = 150;
        place.firstRow = 30;
        place.lastRow = 190;
        place.bothEnds = true;
        SetBars(place.read, BoxD{c.bars.left, 30, c.bars.right, 191});
        PlaceReads reads;
        reads.symbol = c.bars;
        reads.zbar.push_back(&place);
        ReadVotingRows(frame, reader, reads);
        EXPECT_GE(reads.sampledRows, kVotingRows);
        ASSERT_GE(reads.zxingRows.size(), size_t(kVotingRows));
        for (const Detection& row : reads.zxingRows) {
            EXPECT_EQ(row.kind, c.kind);
            EXPECT_EQ(row.bytes, c.bytes);
            // On the symbol's own rows of the frame, not the row read again.
            const BoxD bars = Bars(row);
            EXPECT_EQ(bars.left, c.bars.left);
            EXPECT_EQ(bars.right, c.bars.right);
            EXPECT_GE(bars.top, c.bars.top);
            EXPECT_LT(bars.top, c.bars.bottom);
        }
    }
}

KindSet Kinds(std::initializer_list<Kind> list) {
    KindSet kinds;
    for (Kind k : list) kinds.set(Index(k));
    return kinds;
}

// One place holds one symbol: after a UPC-A is placed, a later read of the
// same symbology and other bytes over its bars is not reported, an EAN-13
// being a UPC-A with a leading 0. The UPC-A read as an EAN-13 is the same
// symbol seen again, no second record; a read beside its bars is another
// symbol.
TEST(LinearPass, ARivalOverThePlacedSymbolsBarsIsNotReported) {
    const std::string options = "--notext --guarddescent=0 --scale=2";
    // zint draws a UPC-A's bars from x = 36, an EAN-13's from 44: cropped so,
    // both stand from x = 60 of the frame (or 500), 380 pixels wide.
    const auto frameOf = [&](const char* symbology, const char* data, int at) {
        const int crop = std::string(symbology) == "UPCA" ? 16 : 24;
        return GrayPage("-size 900x260 xc:white \\( " +
                        testsupport::ShellQuote(testsupport::RenderSymbol(symbology, data, options)) + " -crop 400x220+" +
                        std::to_string(crop) + "+0 +repage \\) -geometry +" + std::to_string(at) + "+20 -composite");
    };
    struct Case {
        const char* name;
        const char* symbology;
        const char* data;
        int at;
        Kind kind;  // that the later read asks for
        const char* bytes;
        bool recorded;  // as a symbol of its own
    };
    const Case cases[] = {
        {"an EAN-13 of other digits over its bars", "EANX", "590123412345", 40, Kind::kEan13, "5901234123457", false},
        {"a UPC-A of other digits over its bars", "UPCA", "03600029145", 40, Kind::kUpcA, "036000291452", false},
        {"the UPC-A read as an EAN-13", "EANX", "001234567890", 40, Kind::kEan13, "0012345678905", false},
        {"an EAN-13 of other digits beside its bars", "EANX", "590123412345", 480, Kind::kEan13, "5901234123457",
         true},
    };
    ReadSettings settings;
    settings.linear.zbar = false;
    const GrayImage upcA = frameOf("UPCA", "01234567890", 40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrayImage page(900, 260, 255);
        Findings findings;
        GrayImage first = upcA;
        LinearPass(page, findings, Kinds({Kind::kUpcA, Kind::kEan13}), settings).ReadWithZXing(first, FrameMap());
        ASSERT_EQ(findings.found.size(), 1u);
        ASSERT_EQ(findings.found[0].bytes, "012345678905");
        GrayImage later = frameOf(c.symbology, c.data, c.at);
        LinearPass(page, findings, Kinds({c.kind}), settings).ReadWithZXing(later, FrameMap());
        if (!c.recorded) {
            EXPECT_EQ(findings.seen.size(), 1u);
            ASSERT_EQ(findings.found.size(), 1u);
            EXPECT_EQ(findings.found[0].bytes, "012345678905");
        } else {
            ASSERT_EQ(findings.seen.size(), 2u);
            EXPECT_EQ(findings.seen[1].kind, c.kind);
            EXPECT_EQ(findings.seen[1].bytes, c.bytes);
        }
    }
}

// A row that decodes alone on a frame turned one way is confirmed by a row
// of the same read on a frame turned another way that crosses it over the
// same bars: two lines across one symbol. Each frame here holds one row of
// a UPC-A, drawn through a point of the page.
TEST(LinearPass, RowsOfFramesTurnedApartConfirmEachOtherWhereTheyCross) {
    // zxing-cpp reads every row of a frame under 512 rows: the page is small.
    platformtest::Page upcA(testsupport::RenderSymbol("UPCA", "01234567890", "--notext"));
    platformtest::Page other(testsupport::RenderSymbol("UPCA", "03600029145", "--notext"));
    ASSERT_TRUE(upcA.Loaded() && other.Loaded());
    struct Case {
        const char* name;
        double second;  // the second frame's angle; the first is turned by 15 degrees
        PointD through;  // the second row's middle on the page (the first's: 280, 120)
        bool sameRead;
        bool placed;
    };
    // The symbol's bars are 190 pixels wide.
    const Case cases[] = {
        {"turned 15 and 30 degrees, across the same middle", 30, {280, 120}, true, true},
        {"turned 15 and -30 degrees", -30, {280, 120}, true, true},
        {"turned 15 and 30 degrees, crossing off the middle", 30, {290, 135}, true, true},
        {"another read", 30, {280, 120}, false, false},
        {"a row of a symbol below it", 30, {280, 190}, true, false},
        {"a row of a symbol beside it, on the line of the first", 30, {348, 102}, true, false},
    };
    KindSet kinds;
    for (Kind k : {Kind::kUpcA, Kind::kEan13}) kinds.set(Index(k));
    ReadSettings settings;
    settings.linear.zbar = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrayImage page(560, 240, 255);
        Findings findings;
        LinearPass pass(page, findings, kinds, settings);
        const auto read = [&](platformtest::Page& symbol, double angle, const PointD& through) {
            FrameMap map;
            GrayImage frame = MakeFrame(page, angle, 1, map);
            const PageBitmap& b = *symbol.Bitmap();
            const PointD at = map.ToFrame(through);
            const int x0 = static_cast<int>(std::lround(at.x)) - b.width / 2, y = static_cast<int>(std::lround(at.y));
            const uint8_t* row = b.pixels + (b.height / 2) * b.bytesPerLine;
            std::copy(row, row + b.width, frame.Row(y) + x0);
            pass.ReadWithZXing(frame, map);
        };
        read(upcA, 15, PointD{280, 120});
        EXPECT_TRUE(findings.found.empty());
        read(c.sameRead ? upcA : other, c.second, c.through);
        ASSERT_EQ(findings.found.size(), c.placed ? 1u : 0u);
        if (c.placed) {
            EXPECT_EQ(findings.found[0].bytes, "012345678905");
        }
    }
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

namespace imaging {
namespace {

TEST(Profiles, RecordsHoldEachProfileAndReadBackAsItsSettings) {
    struct Case {
        int profile;
        uint32_t readValue;
        uint32_t linear[4];  // flags, then the layer words 0 to 2 and 3
        uint32_t framePixels;
        uint32_t matrix[2];
        bool inverted, rescale, secondBinarizer, skewFrames, tryHarder;
        int rowStep;
    };
    const Case cases[] = {
        {0, 0, {3, 1, 2, 200}, 4096, {11, 0}, false, false, false, false, true, 1},
        {1, 0, {3, 2, 2, 200}, 1024, {10, 0}, false, false, false, false, false, 2},
        {2, 1, {7, 1, 2, 200}, 4096, {15, 0}, true, false, true, false, true, 1},
        {3, 3, {15, 1, 2, 1000}, 4096, {15, 768}, true, true, true, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        uint32_t readValue = 0;
        ReadOptions44 linear{};
        ReadOptions8 stacked{};
        ReadOptions12 matrix{};
        ASSERT_EQ(FillProfile(c.profile, readValue, linear, stacked, matrix), kSuccess);
        EXPECT_EQ(readValue, c.readValue);
        EXPECT_EQ(linear.flags, c.linear[0]);
        EXPECT_EQ(linear.directions, kAllDirections);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(linear.layer[i], c.linear[i + 1]) << i;
        EXPECT_EQ(linear.layer[kLinearFramePixels], c.framePixels);
        EXPECT_EQ(stacked.directions, kAllDirections);
        EXPECT_EQ(matrix.layer[0], c.matrix[0]);
        EXPECT_EQ(matrix.layer[1], c.matrix[1]);

        ReadSettings s;
        ASSERT_EQ(SettingsFromRecords(readValue, &linear, &stacked, &matrix, s), kSuccess);
        EXPECT_EQ(s.readInverted, c.inverted);
        EXPECT_EQ(s.rescale, c.rescale);
        EXPECT_TRUE(s.linear.zxing && s.linear.zbar && s.matrix.downscale && s.matrix.blobCrops);
        EXPECT_EQ(s.linear.secondBinarizer, c.secondBinarizer);
        EXPECT_EQ(s.matrix.secondBinarizer, c.secondBinarizer);
        EXPECT_EQ(s.linear.skewFrames, c.skewFrames);
        EXPECT_EQ(s.matrix.tryHarder, c.tryHarder);
        EXPECT_EQ(s.linear.zbarRowStep, c.rowStep);
        EXPECT_EQ(s.linear.maxSymbols, static_cast<int>(c.linear[3]));
        EXPECT_EQ(s.linear.framePixels, static_cast<int>(c.framePixels) * 1024);
        EXPECT_EQ(s.matrix.tileSize, static_cast<int>(c.matrix[1]));
    }
}

TEST(EngineTypes, EveryReadKindHasItsEngineTypesAndComesBackAsTheEnginesReportIt) {
    const KindSet linear = LinearKinds() | StackedKinds();
    for (int k = 0; k < kKindCount; ++k) {
        const Kind kind = static_cast<Kind>(k);
        if (!IsReadable(kind) || kind == Kind::kEanExt2 || kind == Kind::kEanExt5) continue;
        SCOPED_TRACE(k);
        KindSet one;
        one.set(Index(kind));
        const KindSet reported = EngineKinds(one);
        ASSERT_EQ(reported.count(), 1u);
        const ZXing::BarcodeFormats formats = ZXingFormats(one);
        ASSERT_EQ(formats.count(), 1);
        Kind back = Kind::kCount;
        ASSERT_TRUE(KindOfZXing(*formats.begin(), back));
        EXPECT_TRUE(reported.test(Index(back)));
        const std::vector<zbar::zbar_symbol_type_t> zbarTypes = ZBarTypes(one);
        // ZBar reads the linear kinds only.
        ASSERT_EQ(zbarTypes.size(), linear.test(Index(kind)) ? 1u : 0u);
        if (zbarTypes.empty()) continue;
        back = Kind::kCount;
        ASSERT_TRUE(KindOfZBar(zbarTypes[0], back));
        EXPECT_TRUE(reported.test(Index(back)));
    }
    // Row kinds stand for their stacks, Code 128 for GS1-128.
    KindSet variants;
    for (Kind k : {Kind::kGs1_128, Kind::kDataBarStacked, Kind::kDataBarExpandedStacked}) variants.set(Index(k));
    KindSet rows;
    for (Kind k : {Kind::kCode128, Kind::kDataBar, Kind::kDataBarExpanded}) rows.set(Index(k));
    EXPECT_EQ(EngineKinds(variants), rows);
}

}  // namespace
}  // namespace imaging
