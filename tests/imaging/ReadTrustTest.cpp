// The rule for trusting a linear read, on reads made up for the purpose:
// which read of a place wins, and when a place reports nothing.

#include "ImagingPlatform/real/Gs1.h"
#include "ImagingPlatform/real/ReadTrust.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace imaging {
namespace {

// A frame 60 rows tall with `bars` bars 3 pixels wide at a pitch of 8 from x = 20.
GrayImage BarsFrame(int bars) {
    GrayImage frame(300, 60, 255);
    for (int y = 0; y < frame.Height(); ++y) {
        for (int b = 0; b < bars; ++b) {
            for (int x = 20 + 8 * b; x < 23 + 8 * b; ++x) frame.Row(y)[x] = 0;
        }
    }
    return frame;
}

Detection Read(Kind kind, const std::string& bytes) {
    Detection d;
    d.kind = kind;
    d.bytes = bytes;
    return d;
}

// ZBar's place of `read` over bars 20 to `right`, decoded on `rows` lines
// from `first` to `last`.
ZBarPlace Place(const Detection& read, int rows, int first, int last, bool bothEnds = true, double right = 255) {
    ZBarPlace place;
    place.read = read;
    place.rows = rows;
    place.firstRow = first;
    place.lastRow = last;
    place.bothEnds = bothEnds;
    SetBars(place.read, BoxD{20, double(first), right, double(last + 1)});
    return place;
}

struct Rows {
    Detection read;
    int count;
};

TEST(ReadTrust, ThePlaceGivesTheBestConfirmedReadOrNone) {
    const Detection upcA = Read(Kind::kUpcA, "012546619592");
    const Detection ean13 = Read(Kind::kEan13, "0012546619592");  // the same symbol, as ZBar may name it
    const Detection misread = Read(Kind::kEan13, "6087746619592");
    const Detection plain128 = Read(Kind::kCode128, "ssss1234");
    const Detection extended128 = Read(Kind::kCode128, "\xF3\xF3\xF3\xF3" "1234");
    const Detection badGs1 = Read(Kind::kDataBarExpanded, "10123456A1234A\x1D" "1235KA");
    const Detection goodGs1 = Read(Kind::kDataBarExpanded, "10123456A1234A\x1D" "15991231");
    struct Case {
        const char* name;
        int bars;  // in the frame
        std::vector<ZBarPlace> zbar;
        std::vector<Rows> zxing;  // of 16 rows sampled
        Trust trust;
        Detection wins;
    };
    const Case cases[] = {
        {"both engines read it", 30, {Place(upcA, 40, 5, 55)}, {{upcA, 10}}, Trust::kTrusted, upcA},
        {"an EAN-13 with a leading 0 is the UPC-A", 30, {Place(ean13, 40, 5, 55)}, {{upcA, 10}}, Trust::kTrusted, upcA},
        {"extended characters that ZBar lost", 0, {Place(plain128, 40, 5, 55)}, {{extended128, 10}}, Trust::kTrusted,
         extended128},
        {"GS1 data that does not parse is no read", 0, {Place(badGs1, 50, 2, 58)}, {{goodGs1, 14}}, Trust::kTrusted,
         goodGs1},
        {"a misread over half the bars loses to the read over all",
         30, {Place(misread, 8, 22, 33, true, 135), Place(ean13, 4, 17, 21)}, {{upcA, 1}}, Trust::kTrusted, upcA},
        {"the better-confirmed of two reads wins", 30, {Place(misread, 5, 28, 32), Place(upcA, 40, 5, 55)}, {},
         Trust::kTrusted, upcA},
        {"two reads without a clear lead give none", 30, {Place(misread, 30, 5, 55)}, {{upcA, 8}}, Trust::kDisputed,
         {}},
        // Without a clear lead, a read confirmed on its own wins over rivals
        // that are not; two reads that neither engine confirms give none.
        {"a rival on a few neighbouring lines is no rival to a read confirmed on its own",
         30, {Place(upcA, 8, 5, 55), Place(misread, 6, 30, 35)}, {}, Trust::kTrusted, upcA},
        {"two reads on a few neighbouring lines each give none", 30, {Place(upcA, 4, 20, 23), Place(misread, 3, 30, 32)},
         {}, Trust::kDisputed, {}},
        {"one row and a few neighbouring lines are not a read confirmed on its own", 30,
         {Place(upcA, 4, 20, 23), Place(misread, 3, 30, 32)}, {{upcA, 1}}, Trust::kDisputed, {}},
        {"one row of another read is no rival", 30, {Place(upcA, 30, 5, 55)}, {{upcA, 4}, {misread, 1}},
         Trust::kTrusted, upcA},
        {"ZBar alone on lines well apart", 30, {Place(upcA, 30, 5, 55)}, {}, Trust::kTrusted, upcA},
        {"ZBar alone on a few neighbouring lines", 30, {Place(upcA, 6, 30, 35)}, {}, Trust::kUnconfirmed, {}},
        {"ZBar alone on few of the lines across it", 30, {Place(upcA, 4, 5, 55)}, {}, Trust::kUnconfirmed, {}},
        {"ZBar alone from one end of the symbol", 30, {Place(upcA, 30, 5, 55, false)}, {}, Trust::kUnconfirmed, {}},
        {"ZBar alone over other bars than a UPC-A has", 17, {Place(upcA, 30, 5, 55)}, {}, Trust::kUnconfirmed, {}},
        {"zxing-cpp alone on two rows", 30, {}, {{upcA, 2}}, Trust::kTrusted, upcA},
        {"zxing-cpp alone on one row", 30, {}, {{upcA, 1}}, Trust::kUnconfirmed, {}},
        // A read that one scan line alone made, of either engine, is no
        // rival even to a read that barely leads it.
        {"one row of zxing-cpp is no rival to ZBar's confirmed read", 30, {Place(upcA, 6, 5, 55)}, {{misread, 1}},
         Trust::kTrusted, upcA},
        {"one line of ZBar is no rival to its confirmed read", 30, {Place(upcA, 6, 5, 55), Place(misread, 1, 30, 30)},
         {}, Trust::kTrusted, upcA},
        // The lead must be clear: a fifth of the lines.
        {"a lead of an eighth of the lines is no clear lead", 30, {Place(misread, 30, 5, 34), Place(upcA, 30, 30, 59)},
         {{upcA, 2}}, Trust::kDisputed, {}},
        {"a lead of a quarter of the lines is", 30, {Place(misread, 30, 5, 34), Place(upcA, 30, 30, 59)}, {{upcA, 4}},
         Trust::kTrusted, upcA},
        // ZBar's known losses, and nothing more, make two reads one.
        {"an EAN-13 with a leading 1 is not the UPC-A", 30, {Place(Read(Kind::kEan13, "1012546619592"), 30, 5, 55)},
         {{upcA, 8}}, Trust::kDisputed, {}},
        {"another extended character than the one ZBar lost", 0, {Place(plain128, 30, 5, 55)},
         {{Read(Kind::kCode128, "\xE1\xE1\xE1\xE1" "1234"), 8}}, Trust::kDisputed, {}},
        {"an extended character where ZBar read another", 0, {Place(Read(Kind::kCode128, "tsss1234"), 30, 5, 55)},
         {{extended128, 8}}, Trust::kDisputed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GrayImage frame = BarsFrame(c.bars);
        PlaceReads reads;
        reads.symbol = BoxD{20, 0, 255, 60};
        for (const ZBarPlace& place : c.zbar) reads.zbar.push_back(&place);
        reads.sampledRows = 16;
        for (const Rows& rows : c.zxing) {
            for (int i = 0; i < rows.count; ++i) {
                Detection row = rows.read;
                SetBars(row, BoxD{20, double(10 + i), 255, double(11 + i)});
                reads.zxingRows.push_back(row);
            }
        }
        const Verdict verdict = Judge(frame, reads);
        EXPECT_EQ(verdict.trust, c.trust);
        if (c.trust != Trust::kTrusted) continue;
        EXPECT_EQ(verdict.read.kind, c.wins.kind);
        EXPECT_EQ(verdict.read.bytes, c.wins.bytes);
    }
}

// ZBar's EAN-13 reads as its positions give them: each position ends a
// decoded half, at the symbol's end or at its middle (on a frame of 30
// bars from x = 20 to 255, the middle at 137).
ZBarPlace Halves(const Detection& read, const std::vector<ZBarPlace::End>& ends) {
    ZBarPlace place;
    place.read = read;
    place.ends = ends;
    place.firstRow = ends.front().y;
    place.lastRow = ends.back().y;
    for (const ZBarPlace::End& end : ends) {
        place.firstRow = std::min(place.firstRow, end.y);
        place.lastRow = std::max(place.lastRow, end.y);
    }
    place.rows = static_cast<int>(ends.size());
    place.bothEnds = true;
    SetBars(place.read, BoxD{20, double(place.firstRow), 255, double(place.lastRow + 1)});
    return place;
}

TEST(ReadTrust, ZBarAloneNeedsEachHalfDecodedWhereItStands) {
    const Detection ean13 = Read(Kind::kEan13, "9780441014989");
    const Detection other = Read(Kind::kEan13, "8882412014989");
    // Forward lines end on the middle (the left half) or the right end,
    // backward ones on the left end or the middle (the right half).
    const std::vector<ZBarPlace::End> middleOnly = {
        {133, 9, false}, {142, 14, true}, {133, 17, false}, {142, 30, true}, {142, 40, true}};
    const std::vector<ZBarPlace::End> leftHalfOnly = {
        {142, 10, true}, {142, 12, true}, {142, 30, true}, {21, 31, false}, {142, 40, true}, {21, 45, false}};
    const std::vector<ZBarPlace::End> allFour = {
        {254, 20, true}, {21, 21, false}, {142, 22, true}, {133, 23, false}, {254, 24, true}, {21, 25, false}};
    // Four neighbouring lines, each half on two of them.
    const std::vector<ZBarPlace::End> fourLines = {{254, 40, true}, {21, 41, false}, {142, 42, true}, {133, 43, false}};
    // The right half alone, on many lines: ZBar joined it to a left half
    // decoded elsewhere.
    std::vector<ZBarPlace::End> rightHalfOnly;
    for (int y = 10; y < 30; y += 2) rightHalfOnly.insert(rightHalfOnly.end(), {{254, y, true}, {133, y + 1, false}});
    const std::vector<ZBarPlace::End> bothHalves = {
        {254, 40, true}, {142, 42, true}, {133, 43, false}, {142, 44, true}, {254, 46, true}};
    const BoxD symbol{20, 0, 255, 60};
    // Measured on into a neighbour's bars: the middle is not where it seems.
    const BoxD overNeighbour{20, 0, 340, 60};
    struct Case {
        const char* name;
        std::vector<ZBarPlace> zbar;
        double scale;
        BoxD symbol;
        Trust trust;
    };
    const Case cases[] = {
        {"each half twice, its lines ending at the middle alone", {Halves(ean13, middleOnly)}, 1, symbol,
         Trust::kTrusted},
        {"the right half decoded once, before the first position", {Halves(ean13, leftHalfOnly)}, 1, symbol,
         Trust::kUnconfirmed},
        {"every end", {Halves(ean13, allFour)}, 1, symbol, Trust::kTrusted},
        {"a rival confirmed as well at the same place", {Halves(ean13, allFour), Halves(other, middleOnly)}, 1, symbol,
         Trust::kDisputed},
        // An enlarged frame's lines repeat the page's rows: each half must be
        // decoded on two rows of the page.
        {"each half on two lines", {Halves(ean13, fourLines)}, 1, symbol, Trust::kTrusted},
        {"each half on two lines of a frame enlarged 4 times: one row of the page", {Halves(ean13, fourLines)}, 4,
         symbol, Trust::kUnconfirmed},
        {"each half on three rows of the page, enlarged twice", {Halves(ean13, allFour)}, 2, symbol, Trust::kTrusted},
        // A rival that shares the right half, its own left half decoded on no
        // line here, leaves the read whose halves both were; the reads of one
        // place tell where its middle is, even where the measure overran it.
        {"a rival with one half decoded here", {Halves(other, rightHalfOnly), Halves(ean13, bothHalves)}, 1, symbol,
         Trust::kTrusted},
        {"a rival with one half decoded here, measured over a neighbour",
         {Halves(other, rightHalfOnly), Halves(ean13, bothHalves)}, 1, overNeighbour, Trust::kTrusted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GrayImage frame = BarsFrame(30);
        PlaceReads reads;
        reads.symbol = c.symbol;
        reads.scale = c.scale;
        reads.sampledRows = 16;
        for (const ZBarPlace& place : c.zbar) reads.zbar.push_back(&place);
        const Verdict verdict = Judge(frame, reads);
        EXPECT_EQ(verdict.trust, c.trust);
        if (c.trust == Trust::kTrusted) {
            EXPECT_EQ(verdict.read.bytes, ean13.bytes);
        }
    }
}

TEST(ZBarPlaces, PositionsAtTheMiddleAlonePlaceTheWholeSymbol) {
    // Both quiet zones cut short: forward lines end on the middle's right
    // edge, backward ones on its left edge, none at the symbol's ends.
    const GrayImage frame = BarsFrame(30);
    ZBarSymbol symbol;
    symbol.read = Read(Kind::kEan13, "9780441014989");
    for (int y = 10; y < 40; y += 3) symbol.points.emplace_back(symbol.Forward(y) ? 142 : 133, y);
    const std::vector<ZBarPlace> places = PlacesOf(frame, symbol);
    ASSERT_EQ(places.size(), 1u);
    const BoxD bars = Bars(places[0].read);
    EXPECT_LE(bars.left, 21);
    EXPECT_GE(bars.right, 254);
    EXPECT_TRUE(PlausibleBars(frame, Kind::kEan13, bars));
}

TEST(ZBarPlaces, BarsOfANeighbourCloserThanAQuietZoneAreNotTheSymbols) {
    // The EAN-13's bars end at 255; a neighbour's start 13 pixels on, less
    // than the bars around a column reach across.
    GrayImage frame = BarsFrame(30);
    GrayImage page(420, 60, 255);
    for (int y = 0; y < page.Height(); ++y) {
        std::copy(frame.Row(y), frame.Row(y) + frame.Width(), page.Row(y));
        for (int b = 0; b < 17; ++b) {
            for (int x = 268 + 8 * b; x < 271 + 8 * b; ++x) page.Row(y)[x] = 0;
        }
    }
    ZBarSymbol symbol;
    symbol.read = Read(Kind::kEan13, "9780441014989");
    for (int y = 10; y < 40; ++y) {
        // Each line decodes both halves: at the middle and at an end.
        symbol.points.emplace_back(symbol.Forward(y) ? 142 : 133, y);
        symbol.points.emplace_back(symbol.Forward(y) ? 255 : 20, y);
    }
    const std::vector<ZBarPlace> places = PlacesOf(page, symbol);
    ASSERT_EQ(places.size(), 1u);
    const BoxD bars = Bars(places[0].read);
    EXPECT_LE(bars.left, 21);
    EXPECT_GE(bars.right, 254);
    EXPECT_LT(bars.right, 268);
    EXPECT_TRUE(PlausibleBars(page, Kind::kEan13, bars));
}

TEST(Gs1, ElementStringsParseOnlyWhenEveryElementIsWhole) {
    struct Case {
        const char* elements;
        bool plausible;
    };
    const Case cases[] = {
        {"0102001234567893", true},
        {"10123456A1234A\x1D" "15991231", true},
        {"1599123131030017501012A\x1D" "422123\x1D" "21123456\x1D", true},
        {"10123456A1234A\x1D" "1235KA", false},  // 12 takes six digits
        {"01020012345678", false},               // 01 cut short
        {"0102001234567893\x1D", true},
        {"1A2B", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Gs1Plausible(c.elements), c.plausible) << c.elements;
}

}  // namespace
}  // namespace imaging
