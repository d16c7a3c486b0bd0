// Reading real pages rendered by zint: bytes, codes, positions, directions,
// reading order and the symbols the engines share.

#include "ImagingPlatform/real/Profiles.h"
#include "tests/platform/PlatformTestUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace platformtest {
namespace {

using testsupport::ComposePage;
using testsupport::Placement;
using testsupport::RenderSymbol;

// One symbol to render with zint and read back. `zint` and `options` go to the renderer, and
// `data` is its input, with GS1 element strings in brackets. `code` is the symbology value a read
// must report. `bytes` is the decoded content, which can differ from `data`: "590123412345" reads
// as "5901234123457" with a check digit added, and "[01]09501101530003[10]AB12" reads with its
// brackets gone.
struct SymbolCase {
    const char* zint;
    std::string data;
    const char* options;
    uint32_t code;
    std::string bytes;
};

// Linear symbols without human-readable text, so that their dark pixels are their bars.
const char* const kBars = "--notext";
// Retail symbols also set the guard bars' descent to zero, so that their dark pixels, like the
// other linear symbols', end on one row.
const char* const kRetailBars = "--notext --guarddescent=0";

// Each case gets a page of its own from MakeSymbolPage and is read with every code requested. The
// read must give exactly one record with the expected code and bytes, within 3 pixels of where the
// symbol was placed and at angle 0, since nothing here is turned.
TEST(BarcodeRead, ReadsEachSymbologyWithItsBytesWhereItWasPlaced) {
    const SymbolCase cases[] = {
        {"CODE128", "Glyphward-128", kBars, 0x80000020, "Glyphward-128"},
        {"GS1_128", "[01]09501101530003[10]AB12", kBars, 0x80000100, "010950110153000310AB12"},
        {"CODE39", "GW-39 TEST", kBars, 0x80000010, "GW-39 TEST"},
        {"CODE93", "CODE93", kBars, 0x80000200, "CODE93"},
        {"C25INTER", "12345670", kBars, 0x80000040, "12345670"},
        {"CODABAR", "A40156B", kBars, 0x80000080, "A40156B"},
        {"EANX", "590123412345", kRetailBars, 0x80000001, "5901234123457"},
        {"EANX", "9638507", kRetailBars, 0x80000002, "96385074"},
        {"UPCA", "01234567890", kRetailBars, 0x80000004, "012345678905"},
        {"UPCE", "0123456", kRetailBars, 0x80000008, "01234565"},
        {"DBAR_OMN", "0950110153000", kBars, 0x80008000, "0109501101530003"},
        {"DBAR_EXP", "[01]98898765432106[10]LOT7[3202]012345", kBars, 0x80020000,
         "019889876543210610LOT7\x1D" "3202012345"},
        {"DBAR_STK", "0950110153000", kBars, 0x4000020, "0109501101530003"},
        {"DBAR_EXPSTK", "[01]98898765432106[3202]012345[15]991231", "--notext --cols=2", 0x4000040,
         "0198898765432106320201234515991231"},
        {"QRCODE", "Glyphward QR", "--scale=2", 0x8000300, "Glyphward QR"},
        {"QRCODE", std::string("caf\xE9\x01\x00z", 7), "--scale=2 --binary", 0x8000300,
         std::string("caf\xE9\x01\x00z", 7)},
        {"MICROQR", "12345", "--scale=3", 0x24000000, "12345"},
        {"DATAMATRIX", "Square Data Matrix", "--scale=3 --square", 0x10000101, "Square Data Matrix"},
        {"DATAMATRIX", "Rect DM", "--scale=3 --vers=28", 0x10000102, "Rect DM"},
        {"AZTEC", "Aztec Glyphward", "--scale=3", 0x21000000, "Aztec Glyphward"},
        {"MAXICODE", "MaxiCode Glyphward", "", 0x22000000, "MaxiCode Glyphward"},
        {"PDF417", "PDF417 Glyphward", "", 0x20002000, "PDF417 Glyphward"},
    };
    for (const SymbolCase& c : cases) {
        // EANX appears twice in the table, so the trace names the data as well as the symbology to
        // tell the failing row apart.
        SCOPED_TRACE(std::string(c.zint) + " " + c.data);
        const SymbolPage page = MakeSymbolPage(c.zint, c.data, c.options);
        // An empty path counts as a page that could not be made; the assertion ends this case
        // before a read of no file.
        ASSERT_FALSE(page.path.empty());
        const ReadOutcome outcome = ReadFile(page.path, kAllCodes);
        ASSERT_EQ(outcome.status, IMG_SUCCESS);
        // A second record would be a duplicate or a false find; Describe prints the whole list to
        // show which.
        ASSERT_EQ(outcome.found.size(), 1u) << Describe(outcome.found);
        const Found& f = outcome.found[0];
        EXPECT_EQ(f.symbology, c.code) << Describe(outcome.found);
        EXPECT_EQ(f.bytes, c.bytes);
        // The placed rectangle is printed as left,top,right,bottom beside the reads, so a miss
        // shows by how far each edge is off.
        EXPECT_TRUE(Near(f, page.symbol, 3)) << Describe(outcome.found) << "placed " << page.symbol.left << ","
                                             << page.symbol.top << "," << page.symbol.right << ","
                                             << page.symbol.bottom;
        // Angles elsewhere in this file are in hundredths of a degree, so 0 is checked exactly.
        EXPECT_EQ(f.angle, 0);
    }
}

// One Code 128 per rotation on one page, each with its own text.
class RotatedLinear : public ::testing::Test {
protected:
    // Built once for the whole suite, before its tests. Six Code 128 symbols are placed 260 pixels
    // apart from x = 30, at 30, 290, 550, 810, 1070 and 1330, on one 1600 by 320 gray page, each
    // turned by its own rotation.
    static void SetUpTestSuite() {
        const double rotations[] = {0, 180, 90, 270, 45, 135};
        std::vector<Placement> placements;
        int x = 30;
        for (double r : rotations) {
            Placement p;
            // The text carries the rotation, "ROT0" to "ROT135", so a read's bytes tell which
            // placement it came from.
            p.image = RenderSymbol("CODE128", "ROT" + std::to_string(static_cast<int>(r)), kBars);
            p.x = x;
            p.y = 30;
            p.rotate = r;
            placements.push_back(p);
            x += 260;
        }
        // path_ is static, so every test of the suite reads this one composed page.
        path_ = ComposePage(1600, 320, placements, "-colorspace Gray");
    }

    // Reads the shared page at profile 0 with only the given direction flags, and maps each read's
    // bytes to its angle. Every read must be the Code 128 value. emplace returns false on a text
    // already in the map, so a symbol read twice fails the test rather than being lost in the map.
    static std::map<std::string, int> Angles(uint32_t directions) {
        const ReadOutcome outcome = ReadFile(path_, kAllCodes, 0, directions);
        std::map<std::string, int> angles;
        for (const Found& f : outcome.found) {
            EXPECT_EQ(f.symbology, 0x80000020u);
            EXPECT_TRUE(angles.emplace(f.bytes, f.angle).second) << "found twice: " << f.bytes;
        }
        return angles;
    }

    static std::string path_;
};
// The static member needs this definition outside the class.
std::string RotatedLinear::path_;

// Each flag alone finds only its own rotations: 0x20 the upright and upside-down symbols, 0x40 the
// quarter turns, 0x80 the diagonals.
TEST_F(RotatedLinear, EachDirectionFlagFindsItsOwnRotations) {
    // ImageMagick turns clockwise; angles are counterclockwise.
    EXPECT_EQ(Angles(0x20), (std::map<std::string, int>{{"ROT0", 0}, {"ROT180", 18000}}));
    // A quarter turn clockwise reads as -9000, so angles are counterclockwise in hundredths of a
    // degree; 270 clockwise reads as +9000.
    EXPECT_EQ(Angles(0x40), (std::map<std::string, int>{{"ROT90", -9000}, {"ROT270", 9000}}));
    // 135 degrees clockwise comes back as -13500, not as the same direction written +22500.
    EXPECT_EQ(Angles(0x80), (std::map<std::string, int>{{"ROT45", -4500}, {"ROT135", -13500}}));
    // 0xE0 is the three flags together, 0x20 | 0x40 | 0x80, and finds all six symbols.
    EXPECT_EQ(Angles(0xE0).size(), 6u);
    // With no direction flag, no linear symbol is read at all.
    EXPECT_TRUE(Angles(0).empty());
}

// A tilt between the main angles still belongs to one flag: 8 and -20 degrees to 0x20, 30 to 0x80,
// 80 to 0x40. Each of the other two flags must find nothing.
TEST(BarcodeRead, SkewedLinearSymbolKeepsItsAngleAndDirection) {
    struct SkewCase {
        double rotate;       // clockwise, as ImageMagick turns
        uint32_t direction;  // the one flag that finds it
    };
    for (const SkewCase& c : {SkewCase{8, 0x20}, SkewCase{-20, 0x20}, SkewCase{30, 0x80}, SkewCase{80, 0x40}}) {
        SCOPED_TRACE(c.rotate);
        const SymbolPage page = MakeSymbolPage("CODE128", "SKEWED", kBars, c.rotate);
        for (uint32_t flag : {0x20u, 0x40u, 0x80u}) {
            const ReadOutcome outcome = ReadFile(page.path, kAllCodes, 0, flag);
            if (flag != c.direction) {
                EXPECT_TRUE(outcome.found.empty()) << flag << "\n" << Describe(outcome.found);
                continue;
            }
            ASSERT_EQ(outcome.found.size(), 1u) << flag;
            // rotate is clockwise degrees and angle counterclockwise hundredths, so a 30-degree
            // turn expects -3000, within 100, which is one degree.
            EXPECT_NEAR(outcome.found[0].angle, -c.rotate * 100, 100);
            // A tilted symbol is allowed 4 pixels against its placed rectangle, one more than an
            // upright one.
            EXPECT_TRUE(Near(outcome.found[0], page.symbol, 4)) << Describe(outcome.found) << "placed "
                << page.symbol.left << "," << page.symbol.top << "," << page.symbol.right << "," << page.symbol.bottom;
        }
    }
}

// Corners are x,y pairs in one array. After a clockwise quarter turn, the first pair must lie at
// the page's top right and the fourth at its top left, so the corners follow the symbol as it
// reads, not the page.
TEST(BarcodeRead, TurnedLinearSymbolHasItsCornersAsItReads) {
    const SymbolPage page = MakeSymbolPage("CODE128", "CORNERS", kBars, 90);
    const ReadOutcome outcome = ReadFile(page.path, kAllCodes);
    ASSERT_EQ(outcome.found.size(), 1u);
    const Found& f = outcome.found[0];
    EXPECT_EQ(f.angle, -9000);
    EXPECT_TRUE(Near(f, page.symbol, 3)) << Describe(outcome.found);
    // Turned clockwise, the symbol's top-left corner lies at the page's top right.
    EXPECT_NEAR(f.corners[0], page.symbol.right, 3);
    EXPECT_NEAR(f.corners[1], page.symbol.top, 3);
    // The fourth pair, indices 6 and 7, is the other end of the turned symbol's top edge on the
    // page.
    EXPECT_NEAR(f.corners[6], page.symbol.left, 3);
    EXPECT_NEAR(f.corners[7], page.symbol.top, 3);
}

// Matrix and stacked symbols are read with direction flags 0, which finds no linear symbol in
// RotatedLinear, and must still be found turned 30 and 200 degrees.
TEST(BarcodeRead, FindsMatrixSymbolsInAnyOrientationWhateverTheDirections) {
    const SymbolCase cases[] = {
        {"QRCODE", "turned QR", "--scale=2", 0x8000300, "turned QR"},
        {"DATAMATRIX", "turned DM", "--scale=3 --square", 0x10000101, "turned DM"},
        {"AZTEC", "turned Aztec", "--scale=3", 0x21000000, "turned Aztec"},
        {"PDF417", "turned PDF417", "", 0x20002000, "turned PDF417"},
        {"MAXICODE", "turned MaxiCode", "", 0x22000000, "turned MaxiCode"},
    };
    for (double rotate : {30.0, 200.0}) {
        for (const SymbolCase& c : cases) {
            SCOPED_TRACE(std::string(c.zint) + " turned " + std::to_string(rotate));
            const SymbolPage page = MakeSymbolPage(c.zint, c.data, c.options, rotate);
            const ReadOutcome outcome = ReadFile(page.path, kAllCodes, 0, 0);
            ASSERT_EQ(outcome.found.size(), 1u) << Describe(outcome.found);
            EXPECT_EQ(outcome.found[0].symbology, c.code);
            EXPECT_EQ(outcome.found[0].bytes, c.bytes);
            // 30 degrees clockwise is -3000. 200 clockwise would be -20000, and is expected as
            // +16000, the same direction turned one more full circle.
            const int expected = rotate == 30.0 ? -3000 : 16000;
            EXPECT_NEAR(outcome.found[0].angle, expected, 150);
            // Corner modules may be light: the dark pixels' bounds fall short of the symbol's.
            const int size = std::max(page.symbol.right - page.symbol.left, page.symbol.bottom - page.symbol.top);
            EXPECT_TRUE(Near(outcome.found[0], page.symbol, 4 + size / 25))
                << Describe(outcome.found) << "placed " << page.symbol.left << "," << page.symbol.top << ","
                << page.symbol.right << "," << page.symbol.bottom;
        }
    }
}

// A page over 12 megapixels is read memory first, PDF417's quarter turns in
// a turned view of the page: a symbol turned a quarter is read beside an
// upright one.
TEST(BarcodeRead, Pdf417TurnedAQuarterBesideAnUprightOneOnALargePage) {
    // The page is 4200 by 4000, 16.8 megapixels, over the 12 of the comment above. The upright
    // symbol stands at 300,300, and the one turned a quarter clockwise at 2500,1500.
    const std::vector<Placement> placements = {
        {RenderSymbol("PDF417", "upright on a large page", "--scale=2"), 300, 300, 0},
        {RenderSymbol("PDF417", "a quarter turn on a large page", "--scale=2"), 2500, 1500, 90},
    };
    // Only one code is requested, the value the table above gives PDF417.
    const ReadOutcome outcome = ReadFile(ComposePage(4200, 4000, placements, "-colorspace Gray"), {0x20002000});
    std::map<std::string, int> angles;
    // The map is keyed by bytes, so a symbol read twice would overwrite its entry: the size of 2
    // shows that both were found, not that neither was repeated.
    for (const Found& f : outcome.found) angles[f.bytes] = f.angle;
    EXPECT_EQ(angles.size(), 2u) << Describe(outcome.found);
    EXPECT_NEAR(angles["upright on a large page"], 0, 100);
    // A clockwise quarter turn is expected as -9000.
    EXPECT_NEAR(angles["a quarter turn on a large page"], -9000, 100);
}

// zxing-cpp 1.4 asserts (and ends the process) on two equal linear results
// within one multi-symbol read, and both engines merge equal symbols: these
// pairs must come back as two records each.
TEST(BarcodeRead, IdenticalSymbolsSideBySideAreSeparateRecords) {
    // `gap` is the width of the white strip appended between the copies. At 0 they touch, with
    // only their rendered quiet zones, where the options ask for them, between the bars. DBAR_EXP
    // gets 30 columns.
    struct PairCase {
        SymbolCase symbol;
        int gap;  // white columns between the two copies
    };
    const PairCase cases[] = {
        {{"CODE128", "HELLO123", "--scale=2 --quietzones", 0x80000020, "HELLO123"}, 0},
        {{"EANX", "590123412345", "--quietzones --notext --guarddescent=0", 0x80000001, "5901234123457"}, 0},
        {{"DBAR_EXP", "[01]98898765432106[3202]012345", "--notext", 0x80020000, "01988987654321063202012345"}, 30},
        {{"QRCODE", "twin", "--scale=2 --quietzones", 0x8000300, "twin"}, 0},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.symbol.zint);
        // Rendered once and appended twice, so the two copies are pixel for pixel the same.
        const std::string symbol = RenderSymbol(c.symbol.zint, c.symbol.data, c.symbol.options);
        const std::string pair = testsupport::TempPath(".png");
        const std::string quoted = testsupport::ShellQuote(symbol);
        // ImageMagick puts the symbol, the white strip and the symbol again side by side
        // (+append), then adds a 20-pixel white border and makes the page gray.
        ASSERT_EQ(testsupport::Run("convert " + quoted + " -size " + std::to_string(c.gap) + "x1 xc:white " +
                                   quoted + " +append -bordercolor white -border 20 -colorspace Gray " +
                                   testsupport::ShellQuote("PNG:" + pair)),
                  0);
        Page page(pair);
        ASSERT_TRUE(page.Loaded());
        // Both copies are equally wide and the border equal on both sides, so half the page's
        // width divides them; each record must keep to its own half within a pixel.
        const int half = page.Bitmap()->width / 2;
        const ReadOutcome outcome = ReadPage(page, kAllCodes);
        ASSERT_EQ(outcome.found.size(), 2u) << Describe(outcome.found);
        for (const Found& f : outcome.found) {
            EXPECT_EQ(f.symbology, c.symbol.code);
            EXPECT_EQ(f.bytes, c.symbol.bytes);
        }
        // Records come in reading order, so the left copy is the first.
        EXPECT_LE(outcome.found[0].right, half + 1);
        EXPECT_GE(outcome.found[1].left, half - 1);
    }
}

// With one linear engine at a time, three identical Code 128s, two side by side and one below,
// must each come back as a record with its own rectangle.
TEST(BarcodeRead, EachEngineAloneKeepsIdenticalLinearSymbolsApart) {
    const std::string symbol = RenderSymbol("CODE128", "SAME", "--scale=2 --quietzones --notext");
    const std::string quoted = testsupport::ShellQuote(symbol);
    const std::string path = testsupport::TempPath(".png");
    // Two side by side and a third 30 pixels below the first.
    ASSERT_EQ(testsupport::Run("convert \\( " + quoted + " " + quoted + " +append \\) -size 1x30 xc:white " +
                               quoted + " -background white -append -bordercolor white -border 20 -colorspace Gray " +
                               testsupport::ShellQuote("PNG:" + path)),
              0);
    Page page(path);
    ASSERT_TRUE(page.Loaded());
    // The lone symbol's file gives its dark bounds and its width, which is the second copy's
    // offset.
    Page alone(symbol);
    const Box bars = alone.DarkBounds();
    const int step = alone.Bitmap()->width;
    // Each pass turns on only one engine's flag, kLinearZXing or kLinearZBar, never both.
    for (uint32_t engines : {imaging::kLinearZXing, imaging::kLinearZBar}) {
        SCOPED_TRACE(engines);
        // Each pass opens and closes the library around its read, so neither engine's pass begins
        // from the other's state.
        ASSERT_EQ(L_BarCodeInit(kEngineAll), IMG_SUCCESS);
        Records records;
        ASSERT_EQ(records.Fetch(0), IMG_SUCCESS);
        // After Fetch fills the records, only the linear flags are overwritten, to choose the
        // engine.
        records.linear.flags = engines;
        BarcodeReadResult* results = nullptr;
        const SearchRect rect{0, 0, page.Bitmap()->width, page.Bitmap()->height};
        ASSERT_EQ(L_BarCodesRead(page.Bitmap(), &rect, &kLinearAll, 1, 0, records.readValue, 0, &records.linear,
                                 &records.stacked, &records.matrix, &results, sizeof(BarcodeReadResult), nullptr,
                                 nullptr),
                  IMG_SUCCESS);
        // The total count is read from the first result.
        ASSERT_EQ(results[0].count, 3);
        // Reading order: the pair, then the one below; each with its own rectangle.
        for (int i = 0; i < 3; ++i) {
            // The expected rectangle is the 20-pixel border plus the symbol's dark offset. The
            // second record adds one symbol width to the left, and the third adds one symbol
            // height plus the 30-pixel strip to the top. With bars from x = 10 on a symbol 300
            // wide, the expected lefts are 30, 330 and 30.
            const int left = 20 + bars.left + (i == 1 ? step : 0);
            const int top = 20 + bars.top + (i == 2 ? alone.Bitmap()->height + 30 : 0);
            EXPECT_NEAR(results[i].left, left, 2) << i;
            EXPECT_NEAR(results[i].right, left + bars.right - bars.left, 2) << i;
            EXPECT_NEAR(results[i].top, top, 2) << i;
            EXPECT_NEAR(results[i].bottom, top + bars.bottom - bars.top, 2) << i;
        }
        // The results are freed before L_BarCodeExit closes the library.
        L_BarCodeFree(&results);
        L_BarCodeExit();
    }
}

TEST(BarcodeRead, LoneRetailSymbolOnALargePageIsOneRecord) {
    // With downscaling on, zxing-cpp finds such a symbol again at half scale.
    Placement ean;
    ean.image = RenderSymbol("EANX", "590123412345", "--scale=3 --quietzones");
    ean.x = 150;
    ean.y = 120;
    // One EAN-13 at 150,120 on a 1078 by 648 page, read at each of the four profiles 0 to 3, must
    // give one record every time.
    const std::string path = ComposePage(1078, 648, {ean});
    for (int profile = 0; profile < 4; ++profile) {
        SCOPED_TRACE(profile);
        const ReadOutcome outcome = ReadFile(path, kAllCodes, profile);
        ASSERT_EQ(outcome.found.size(), 1u) << Describe(outcome.found);
        EXPECT_EQ(outcome.found[0].bytes, "5901234123457");
    }
}

// Reading order goes by rows, then left to right within a row. Sorting by top alone would fail
// here: the right symbols stand at 40, 260 and 470, above their left neighbours at 50, 270 and
// 480, yet each comes after its neighbour.
TEST(BarcodeRead, SeveralSymbologiesOnOnePageComeInReadingOrder) {
    // Three rows; in each, the right symbol stands a little higher than the left one.
    const std::vector<Placement> placements = {
        {RenderSymbol("CODE128", "row1-right", kBars), 420, 40, 0},
        {RenderSymbol("QRCODE", "row1-left", "--scale=2"), 40, 50, 0},
        {RenderSymbol("EANX", "590123412345", kRetailBars), 420, 260, 0},
        {RenderSymbol("DATAMATRIX", "row2-left", "--scale=3"), 40, 270, 0},
        {RenderSymbol("PDF417", "row3", ""), 40, 480, 0},
        {RenderSymbol("AZTEC", "row3-right", "--scale=3"), 520, 470, 0},
    };
    const std::string path = ComposePage(800, 620, placements, "-colorspace Gray");
    const ReadOutcome outcome = ReadFile(path, kAllCodes);
    std::vector<std::string> order;
    for (const Found& f : outcome.found) order.push_back(f.bytes);
    EXPECT_EQ(order, (std::vector<std::string>{"row1-left", "row1-right", "row2-left", "5901234123457", "row3",
                                                "row3-right"}))
        << Describe(outcome.found);
}

// --reverse renders both symbols light on dark. Profiles 0 and 1 must report no barcode at all,
// and profiles 2 and 3 must find both.
TEST(BarcodeRead, LightOnDarkSymbolsOnlyInTheThoroughProfiles) {
    const std::vector<Placement> placements = {
        {RenderSymbol("CODE128", "negative", "--reverse --quietzones"), 30, 30, 0},
        {RenderSymbol("QRCODE", "negative QR", "--scale=2 --reverse --quietzones"), 330, 30, 0},
    };
    const std::string path = ComposePage(520, 220, placements, "-colorspace Gray");
    for (int profile = 0; profile < 4; ++profile) {
        SCOPED_TRACE(profile);
        const ReadOutcome outcome = ReadFile(path, kAllCodes, profile);
        // A set of bytes ignores order and collapses a symbol read twice into one entry.
        std::set<std::string> bytes;
        for (const Found& f : outcome.found) bytes.insert(f.bytes);
        if (profile < 2) {
            EXPECT_EQ(outcome.status, IMG_NO_BARCODE_FOUND) << Describe(outcome.found);
        } else {
            EXPECT_EQ(bytes, (std::set<std::string>{"negative", "negative QR"})) << Describe(outcome.found);
        }
    }
}

// A five-digit add-on becomes a second record with its own code, after the main EAN-13.
TEST(BarcodeRead, AddOnIsARecordOfItsOwnWhenRequested) {
    const SymbolPage five = MakeSymbolPage("EANX", "590123412345+12345", kRetailBars);
    const ReadOutcome outcome = ReadFile(five.path, kAllCodes);
    ASSERT_EQ(outcome.found.size(), 2u) << Describe(outcome.found);
    const Found& main = outcome.found[0];
    const Found& addOn = outcome.found[1];
    EXPECT_EQ(main.symbology, 0x80000001u);
    EXPECT_EQ(main.bytes, "5901234123457");
    EXPECT_EQ(addOn.symbology, 0x80000400u);
    EXPECT_EQ(addOn.bytes, "12345");
    // The add-on stands right of the main symbol and ends where the page's bars end.
    EXPECT_EQ(main.left, five.symbol.left);
    EXPECT_GT(addOn.left, main.right);
    EXPECT_NEAR(addOn.right, five.symbol.right, 2);
    EXPECT_NEAR(addOn.bottom, five.symbol.bottom, 2);

    // EAN-13 alone: no add-on record.
    const ReadOutcome mainOnly = ReadFile(five.path, {0x80000001});
    ASSERT_EQ(mainOnly.found.size(), 1u) << Describe(mainOnly.found);
    EXPECT_EQ(mainOnly.found[0].bytes, "5901234123457");

    // A two-digit add-on on a UPC-A gets a code of its own, different from the five-digit
    // add-on's.
    const SymbolPage two = MakeSymbolPage("UPCA", "01234567890+12", kRetailBars);
    const ReadOutcome outcomeTwo = ReadFile(two.path, kAllCodes);
    ASSERT_EQ(outcomeTwo.found.size(), 2u) << Describe(outcomeTwo.found);
    EXPECT_EQ(outcomeTwo.found[0].symbology, 0x80000004u);
    EXPECT_EQ(outcomeTwo.found[1].symbology, 0x80000800u);
    EXPECT_EQ(outcomeTwo.found[1].bytes, "12");
}

// Seven symbols, none of which any engine reads, are placed on one page.
TEST(BarcodeRead, SymbologiesNoEngineReadsAreAcceptedAndFindNothing) {
    const std::vector<Placement> placements = {
        {RenderSymbol("MSI_PLESSEY", "123456", "--scale=2"), 20, 20, 0},
        {RenderSymbol("CODE11", "123-45", "--scale=2"), 20, 160, 0},
        {RenderSymbol("C25STANDARD", "123456", "--scale=2"), 20, 300, 0},
        {RenderSymbol("DBAR_LTD", "1501234567890", "--scale=2"), 400, 20, 0},
        {RenderSymbol("POSTNET", "12345", "--scale=2"), 400, 160, 0},
        {RenderSymbol("PHARMA", "1234", "--scale=2"), 400, 300, 0},
        {RenderSymbol("MICROPDF417", "micro", "--scale=2"), 400, 400, 0},
    };
    const std::string path = ComposePage(800, 520, placements, "-colorspace Gray");
    // Twelve codes are requested; a request for codes no engine reads must still succeed, and end
    // with IMG_NO_BARCODE_FOUND rather than an error.
    const std::vector<uint32_t> unread = {0x80001000, 0x80002000, 0x80004000, 0x80010000, 0x4000001,
                                          0x4000002,  0x4000004,  0x4000008,  0x4000010,  0x4000080,
                                          0x4000100,  0x20000001};
    const ReadOutcome outcome = ReadFile(path, unread);
    EXPECT_EQ(outcome.status, IMG_NO_BARCODE_FOUND) << Describe(outcome.found);
}

TEST(BarcodeRead, SearchRectangleIsClippedToTheImage) {
    const std::vector<Placement> placements = {
        {RenderSymbol("QRCODE", "left", "--scale=2"), 20, 20, 0},
        {RenderSymbol("QRCODE", "right", "--scale=2"), 220, 20, 0},
    };
    const std::string path = ComposePage(320, 120, placements);
    Page page(path);
    ASSERT_TRUE(page.Loaded());
    ASSERT_EQ(L_BarCodeInit(kEngineAll), IMG_SUCCESS);
    // Reads inside `rect`, with 19 codes from kAllCodes and no option records. `bytes` is cleared
    // and refilled in result order, and `left` is left at the last result's left edge. The results
    // are freed whatever the status.
    const auto read = [&](SearchRect rect, std::vector<std::string>& bytes, int& left) {
        BarcodeReadResult* results = nullptr;
        const int32_t status = L_BarCodesRead(page.Bitmap(), &rect, kAllCodes.data(), 19, 0, 0, 0, nullptr,
                                              nullptr, nullptr, &results, sizeof(BarcodeReadResult), nullptr,
                                              nullptr);
        bytes.clear();
        for (int i = 0; status == IMG_SUCCESS && i < results[0].count; ++i) {
            bytes.emplace_back(reinterpret_cast<const char*>(results[i].data), results[i].dataLength);
            left = results[i].left;
        }
        L_BarCodeFree(&results);
        return status;
    };
    std::vector<std::string> bytes;
    int left = 0;
    // A rectangle reaching 500 pixels beyond every edge of the 320 by 120 page is clipped to it
    // and finds both symbols.
    EXPECT_EQ(read({-500, -500, 5000, 5000}, bytes, left), IMG_SUCCESS);
    EXPECT_EQ(bytes, (std::vector<std::string>{"left", "right"}));
    // Only the right half: page coordinates, not the rectangle's.
    EXPECT_EQ(read({200, 0, 320, 120}, bytes, left), IMG_SUCCESS);
    EXPECT_EQ(bytes, (std::vector<std::string>{"right"}));
    // The left edge is reported near 220, where the right symbol was placed, not near 20 from the
    // rectangle's own left at 200.
    EXPECT_NEAR(left, 220, 2);
    // A rectangle wholly right of the 320-pixel page clips to nothing, and the read finds no
    // barcode.
    EXPECT_EQ(read({400, 0, 500, 120}, bytes, left), IMG_NO_BARCODE_FOUND);
    // A rectangle with left after right and top below bottom gives no barcode, not an error.
    EXPECT_EQ(read({100, 100, 50, 50}, bytes, left), IMG_NO_BARCODE_FOUND);
    L_BarCodeExit();
}

}  // namespace
}  // namespace platformtest

namespace platformtest {
namespace {

// Reads the page at `path` at every profile: one record of `bytes`, which
// `check` holds against the bounds of the page's dark pixels.
void ReadAtEveryProfile(const std::string& path, const std::string& bytes,
                        const std::function<void(const Found&, const Box&)>& check) {
    // The page is loaded once, and its dark bounds are measured once and shared by all four
    // profiles.
    Page page(path);
    ASSERT_TRUE(page.Loaded());
    const Box bounds = page.DarkBounds();
    for (int profile = 0; profile < 4; ++profile) {
        SCOPED_TRACE(profile);
        const ReadOutcome outcome = ReadPage(page, kAllCodes, profile);
        ASSERT_EQ(outcome.found.size(), 1u) << Describe(outcome.found);
        EXPECT_EQ(outcome.found[0].bytes, bytes);
        // The second trace adds the records and the dark bounds, so a failed check shows the two
        // rectangles side by side.
        SCOPED_TRACE(Describe(outcome.found) + " against " + std::to_string(bounds.left) + "," +
                     std::to_string(bounds.top) + " " + std::to_string(bounds.right) + "," + std::to_string(bounds.bottom));
        check(outcome.found[0], bounds);
    }
}

// One physical symbol that the engines see several times (bent, tilted, with
// its reflection, or read in parts by overlapping tiles) is one record, and
// the record lies on the symbol.
TEST(BarcodeRead, DistortedSymbolIsOneRecordWhereItStands) {
    using Steps = std::string (*)(const std::string& symbol, int w, int h);
    // One symbol bent or tilted on its way to the page, which must still read as one record at
    // every profile.
    struct DistortCase {
        const char* zint;
        const char* data;
        const char* options;
        // Given the quoted symbol path and the symbol's width and height in pixels, returns the
        // ImageMagick arguments that go between "convert" and the border.
        Steps steps;  // ImageMagick steps from the symbol to the page
        std::string bytes;
    };
    const DistortCase cases[] = {
        {"UPCA", "01234567890", "--notext --guarddescent=0 --scale=2",
         [](const std::string& s, int, int) { return s + " -virtual-pixel white -background white -distort Arc 90"; },
         "012345678905"},
        {"C25INTER", "12345670", "--notext --scale=2 --height=80",
         [](const std::string& s, int w, int h) {
             // Formats one point as "x,y " for the Perspective argument list.
             const auto p = [](int x, int y) { return std::to_string(x) + "," + std::to_string(y) + " "; };
             // Perspective takes source and destination pairs. The left corners stay, and the
             // right edge is pulled in to nine tenths of the width and squeezed to between h/8 and
             // 7h/8. For a 200 by 160 symbol, the top right goes to 180,20 and the bottom right to
             // 180,140.
             return s + " -virtual-pixel white -background white -distort Perspective '" + p(0, 0) + p(0, 0) +
                    p(w, 0) + p(w * 9 / 10, h / 8) + p(w, h) + p(w * 9 / 10, h * 7 / 8) + p(0, h) + p(0, h) + "'";
         },
         "12345670"},
        {"UPCE", "0123456", "--notext --guarddescent=0 --scale=2",
         [](const std::string& s, int, int) {
             // A fainter reflection above, three rows apart.
             return "\\( " + s + " -flip -level 0%,150% \\) -size 1x3 xc:white " + s + " -background white -append";
         },
         "01234565"},
        {"PDF417", "A large PDF417 symbol that fills a good part of the page with its rows", "--scale=3",
         [](const std::string& s, int, int) { return s; },
         "A large PDF417 symbol that fills a good part of the page with its rows"},
    };
    for (const DistortCase& c : cases) {
        SCOPED_TRACE(c.zint);
        const std::string symbol = RenderSymbol(c.zint, c.data, c.options);
        Page plain(symbol);
        ASSERT_TRUE(plain.Loaded());
        // The size passed on is the rendered symbol's own, before any step.
        const std::string steps = c.steps(testsupport::ShellQuote(symbol), plain.Bitmap()->width, plain.Bitmap()->height);
        const std::string path = testsupport::TempPath(".png");
        ASSERT_EQ(testsupport::Run("convert " + steps + " -bordercolor white -border 40 -colorspace Gray -depth 8 " +
                                   testsupport::ShellQuote("PNG:" + path)),
                  0);
        // Only containment is checked: the record must lie within the dark bounds widened by 3
        // pixels on each side, and may be smaller than they are.
        ReadAtEveryProfile(path, c.bytes, [](const Found& f, const Box& bounds) {
            EXPECT_GE(f.left, bounds.left - 3);
            EXPECT_GE(f.top, bounds.top - 3);
            EXPECT_LE(f.right, bounds.right + 3);
            EXPECT_LE(f.bottom, bounds.bottom + 3);
        });
    }
}

// zxing-cpp decodes a PDF417 whose stop pattern is lost (cut off here) from
// its start pattern and left row indicators, and gives the corners it did not
// find at the origin of the image it read: the record still covers the
// symbol, as it is, turned, and with no quiet zone beyond its cut.
TEST(BarcodeRead, Pdf417WithoutItsStopPatternCoversTheSymbol) {
    const std::string data = "A PDF417 at error correction level 8, its stop pattern cut off";
    // --secure=8 asks zint for error correction level 8.
    const std::string symbol = testsupport::ShellQuote(RenderSymbol("PDF417", data, "--secure=8"));
    // zint draws a module 2 pixels wide; the stop pattern is 18 modules.
    const std::string cut = symbol + " -gravity east -chop 36x0 +gravity";
    const struct {
        const char* name;
        std::string steps;
    } cases[] = {
        {"on a white page", cut + " -bordercolor white -border 40"},
        {"turned a quarter", cut + " -rotate 90 -bordercolor white -border 40"},
        {"cut at the page's edge", cut + " -background white -gravity west -splice 40x0 -gravity north -splice 0x40"
                                         " -gravity south -splice 0x40"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = testsupport::TempPath(".png");
        ASSERT_EQ(testsupport::Run("convert " + c.steps + " -colorspace Gray -depth 8 " +
                                   testsupport::ShellQuote("PNG:" + path)),
                  0);
        // Here the record is held to the dark bounds with Near at 3 pixels, not only to lie within
        // them.
        ReadAtEveryProfile(path, data, [](const Found& f, const Box& bounds) { EXPECT_TRUE(Near(f, bounds, 3)); });
    }
}

}  // namespace
}  // namespace platformtest
