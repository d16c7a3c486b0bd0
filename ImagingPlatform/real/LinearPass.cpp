#include "ImagingPlatform/real/LinearPass.h"

#include "ImagingPlatform/real/EngineTypes.h"
#include "ImagingPlatform/real/LinearLocator.h"
#include "ImagingPlatform/real/LinearMeasure.h"
#include "ImagingPlatform/real/ReadTrust.h"
#include "ImagingPlatform/real/SymbolMerge.h"
#include "ImagingPlatform/real/ZBarPlaces.h"
#include "ImagingPlatform/real/ZBarReader.h"
#include "ImagingPlatform/real/ZXingReader.h"

#include <algorithm>
#include <cmath>

namespace imaging {
namespace {

constexpr uint8_t kWhite = 255;

constexpr Kind kEanUpc[] = {Kind::kEan13, Kind::kEan8, Kind::kUpcA, Kind::kUpcE};

bool IsEanUpc(Kind kind) {
    return std::find(std::begin(kEanUpc), std::end(kEanUpc), kind) != std::end(kEanUpc);
}

// Whether every symbol of the kind has the same number of characters.
bool OneLength(Kind kind) {
    return IsEanUpc(kind) || kind == Kind::kDataBar || kind == Kind::kDataBarLimited;
}

// Modules from the first bar to the last of the main EAN/UPC symbols.
double MainModules(Kind kind) {
    switch (kind) {
        case Kind::kEan8: return 67;
        case Kind::kUpcE: return 51;
        default: return 95;
    }
}

// Places whose symbols overlap by this share of the smaller one are one
// place read in different ways.
constexpr double kSamePlace = 0.3;

// Whether `b` is another read of the symbol `a` stands for: the same
// symbology, another read, over the same bars (along the symbol) and inside
// what touches the other without a quiet zone.
bool RivalOf(const Detection& a, const Detection& b) {
    if (!SameSymbology(a.kind, b.kind) || SameRead(a, b)) return false;
    if (!SameColumns(BoundingBox(a.quad), BoundingBox(b.quad))) return false;
    const auto inside = [](const Detection& d, const PointD& p) {
        const BoxD s = BoundingBox(d.surround);
        return s.Width() > 0 && s.Height() > 0 && Contains(d.surround, p);
    };
    return inside(a, Center(b.quad)) || inside(b, Center(a.quad));
}

}  // namespace

LinearPass::LinearPass(GrayImage& page, Findings& findings, const KindSet& kinds, const ReadSettings& settings)
    : page_(page), findings_(findings), kinds_(kinds), settings_(settings) {
    engineKinds_ = imaging::EngineKinds(kinds_ & (LinearKinds() | StackedKinds()));
    // Add-ons are read beside the EAN/UPC symbol they belong to.
    addOns_ = kinds_.test(Index(Kind::kEanExt2)) || kinds_.test(Index(Kind::kEanExt5));
    if (addOns_) {
        for (Kind kind : kEanUpc) engineKinds_.set(Index(kind));
    }
}

bool LinearPass::Doubted(double angle) const {
    return std::any_of(doubted_.begin(), doubted_.end(), [&](double a) { return std::fabs(a - angle) <= 0.01; });
}

void LinearPass::Doubt(const FrameMap& map) {
    if (map.Scale() == 1 && !Doubted(map.AngleDegrees())) doubted_.push_back(map.AngleDegrees());
}

bool LinearPass::BudgetSpent() const {
    return findings_.linearFound >= static_cast<size_t>(settings_.linear.maxSymbols);
}

void LinearPass::ReadWithZBar(GrayImage& frame, const FrameMap& map) {
    unconfirmedZBar_.clear();
    if (!settings_.linear.zbar) return;
    std::vector<ZBarPlace> places;
    for (const ZBarSymbol& symbol : ScanRows(frame, engineKinds_, settings_.linear.zbarRowStep)) {
        std::vector<ZBarPlace> more = PlacesOf(frame, symbol);
        places.insert(places.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    if (places.empty()) return;
    std::vector<BoxD> boxes;
    for (const ZBarPlace& place : places) boxes.push_back(MeasureUpright(frame, place.read).box);

    LinearReadOptions options;
    options.kinds = engineKinds_;
    options.minLines = 1;
    const LinearReader voter(options);
    const auto samePlace = [&](size_t i, size_t j) {
        const double smaller = std::min(boxes[i].Area(), boxes[j].Area());
        return smaller > 0 && Intersect(boxes[i], boxes[j]).Area() >= kSamePlace * smaller;
    };
    for (const std::vector<size_t>& group : JoinedGroups(places.size(), samePlace)) {
        if (BudgetSpent()) return;
        PlaceReads reads;
        reads.zbarRowStep = settings_.linear.zbarRowStep;
        reads.scale = map.Scale();
        reads.symbol = boxes[group.front()];
        for (size_t i : group) {
            reads.symbol = Union(reads.symbol, boxes[i]);
            reads.zbar.push_back(&places[i]);
            // A leaning symbol is crossed end to end on fewer rows than it is tall.
            reads.rowsAcross = std::max(reads.rowsAcross, std::max(1.0, RowsAcross(Measure(frame, places[i].read))));
        }
        ReadVotingRows(frame, voter, reads);
        const Verdict verdict = Judge(frame, reads);
        if (verdict.trust == Trust::kTrusted) {
            Place(frame, map, verdict.read);
        } else if (verdict.trust == Trust::kUnconfirmed && !verdict.read.bytes.empty()) {
            unconfirmedZBar_.push_back(verdict.read);
            Doubt(map);
        } else if (verdict.trust == Trust::kDisputed) {
            Doubt(map);
            // Reads that disagree give none: zxing-cpp's pass must not take one of them up.
            PaintOut(page_, frame, map, Grown(BoxQuad(reads.symbol, false), 1, 2), findings_);
        }
    }
}

void LinearPass::ReadWithZXing(GrayImage& frame, const FrameMap& map) {
    if (!settings_.linear.zxing) return;
    LinearReadOptions options;
    options.kinds = engineKinds_;
    options.minLines = settings_.linear.minLines;
    // The downscaled copies are made anew on every call: the upright page only.
    options.downscale = !inverted_ && &frame == &page_ && settings_.rescale;
    const bool second = !inverted_ && settings_.linear.secondBinarizer;
    const size_t attempts = 2 * static_cast<size_t>(settings_.linear.maxSymbols) + 8;
    for (int b = 0; b < (second ? 2 : 1); ++b) {
        options.alternateBinarizer = b == 1;
        const LinearReader reader(options);
        Detection read;
        int repeats = 0;
        std::vector<Detection> single;  // reads that one row alone made
        const bool enlarged = map.Scale() > 1;
        for (size_t n = 0; n < attempts && !BudgetSpent(); ++n) {
            if (!reader.ReadOne(frame, read)) break;
            // The symbol is grown from the row it decoded on alone: rows
            // further away may lie on an equal symbol above or below it.
            BoxD bars = Bars(read);
            // Rows of an enlarged frame repeat the page's rows: zxing-cpp's
            // rows there must be different rows of the page.
            const bool rowsApart = !enlarged || bars.bottom - bars.top >= std::max(2.0, map.Scale());
            bars.bottom = bars.top + 1;
            SetBars(read, bars);
            bool placed = false;
            if (read.confirmed && rowsApart && PlausibleBytes(read)) {
                placed = Place(frame, map, read);
            } else if (PlausibleBytes(read) && ConfirmedElsewhere(read, map, single, bars)) {
                // Rows of one place that decoded alone, each on a call of its
                // own, or ZBar's read of the place: two lines agree.
                SetBars(read, bars);
                placed = Place(frame, map, read);
            } else {
                if (PlausibleBytes(read)) {
                    Doubt(map);
                    single.push_back(read);
                    Detection onPage = read;
                    onPage.quad = map.ToPage(read.quad);
                    singleOnPage_.push_back({map.AngleDegrees(), std::move(onPage)});
                }
                // A row that decodes alone is not a symbol: the next read
                // must look past it.
                frame.FillQuad(BoxQuad(BoxD{bars.left, bars.top - 1, bars.right, bars.top + 2}, false), kWhite);
            }
            // A symbol whose bars could not be told from their surround is
            // painted out a few rows at a time: give up on it soon.
            if (placed) {
                repeats = 0;
            } else if (++repeats >= 3) {
                break;
            }
        }
    }
}

bool LinearPass::ConfirmedElsewhere(const Detection& read, const FrameMap& map,
                                    const std::vector<Detection>& single, BoxD& bars) const {
    const BoxD own = Bars(read);
    // Rows of an enlarged frame repeat the page's rows: two lines agree only
    // on two different rows of the page.
    const double apart = std::max(2.0, map.Scale());
    // Another row's read of the same bytes over the same bars, `b` in this
    // frame: on a row of its own (`otherRow`), or reaching across this row
    // (ZBar's rows, a row of a frame turned another way). Where it lies
    // along this frame's rows, `bars` spans both.
    const auto agrees = [&](const Detection& other, const BoxD& b, bool otherRow, bool join = true) {
        const bool rowsOk = otherRow ? std::fabs(b.top - own.top) >= apart
                                     : own.top >= b.top - apart && own.top <= b.bottom + apart;
        if (!SameRead(read, other) || !SameColumns(own, b) || !rowsOk) return false;
        if (join) bars = Union(own, b);
        return true;
    };
    for (const Detection& other : single) {
        if (agrees(other, Bars(other), true)) return true;
    }
    // A row of another frame turned the same way (the page enlarged, or
    // read again with the other binarizer): in this frame's rows. A row of a
    // frame turned another way is another line across the symbol: it agrees
    // where it crosses this row over the same bars.
    for (const auto& [angle, onPage] : singleOnPage_) {
        Quad quad = onPage.quad;
        for (PointD& p : quad) p = map.ToFrame(p);
        const BoxD b = BoundingBox(quad);
        const bool turnedAlike = std::fabs(angle - map.AngleDegrees()) <= 0.01;
        if (turnedAlike ? agrees(onPage, b, true) : agrees(onPage, b, false, false)) return true;
    }
    for (const Detection& other : unconfirmedZBar_) {
        if (agrees(other, Bars(other), false)) return true;
    }
    return false;
}

bool LinearPass::Place(GrayImage& frame, const FrameMap& map, const Detection& read) {
    const Outline outline = Measure(frame, read);
    // A row that decoded a whole symbol crossed it from its first bar to its
    // last. Where no row of the frame can (the symbol leans too far in it
    // for its length), the row crossed part of it, from its top edge to its
    // bottom edge, which a symbology without a check character takes for a
    // shorter symbol. A symbology of one length has no shorter symbol: it
    // decodes only across the whole of it.
    if (RowsAcross(outline) < 1 && !OneLength(read.kind)) {
        const BoxD bars = Bars(read);
        frame.FillQuad(BoxQuad(BoxD{bars.left, bars.top - 1, bars.right, bars.bottom + 1}, false), kWhite);
        return false;
    }
    const Detection detection = LinearDetection(frame, map, read, outline);
    const bool fresh = Record(detection);
    if (addOns_ && IsEanUpc(read.kind)) PlaceAddOn(frame, map, read, outline.box, detection.direction);
    PaintOut(page_, frame, map, Grown(outline.quad, 1, std::max(2.0, 2 * outline.module)), findings_);
    return fresh;
}

bool LinearPass::Record(const Detection& detection) {
    const bool repeated = std::any_of(findings_.seen.begin(), findings_.seen.end(),
                                      [&](const Detection& known) { return SameSymbol(known, detection); });
    // One place holds one symbol: another read of the same kind over the
    // bars of a symbol placed before, inside what touches it, contradicts
    // that read and is not reported.
    const bool rival = !repeated && std::any_of(findings_.seen.begin(), findings_.seen.end(), [&](const Detection& known) {
        return RivalOf(known, detection);
    });
    if (rival) return false;
    if (!repeated) findings_.seen.push_back(detection);
    if (Wanted(detection.kind, detection.direction) && findings_.Add(detection)) ++findings_.linearFound;
    return !repeated;
}

void LinearPass::PlaceAddOn(GrayImage& frame, const FrameMap& map, const Detection& read, const BoxD& box,
                            uint32_t direction) {
    const double module = box.Width() / MainModules(read.kind);
    // The bars beside the symbol are looked for first: most symbols have none.
    BoxD addOn;
    if (!FindAddOn(frame, box, read.reversed, module, addOn)) return;
    // An add-on stands 7 to 12 modules beyond the main symbol, its bars
    // beside the main symbol's.
    const double gap = read.reversed ? box.left - addOn.right : addOn.left - box.right;
    const double shared = std::min(addOn.bottom, box.bottom) - std::max(addOn.top, box.top);
    if (gap < 5 * module || gap > 15 * module || shared < 0.4 * box.Height()) return;
    BoxD region = box;
    if (read.reversed) {
        region.left = addOn.left - 8 * module;
        region.right += 12 * module;
    } else {
        region.left -= 12 * module;
        region.right = addOn.right + 8 * module;
    }
    const std::string digits = ReadAddOnDigits(frame, region, read);
    if (digits.empty()) return;
    // Two digits take 20 modules, five 47.
    const double modules = addOn.Width() / module;
    const double expected = digits.size() == 2 ? 20 : 47;
    if (modules < 0.75 * expected || modules > 1.3 * expected) return;
    Detection extra;
    extra.kind = digits.size() == 2 ? Kind::kEanExt2 : Kind::kEanExt5;
    extra.bytes = digits;
    extra.quad = map.ToPage(BoxQuad(addOn, read.reversed));
    extra.direction = direction;
    if (Wanted(extra.kind, extra.direction)) findings_.Add(extra);
    PaintOut(page_, frame, map, Grown(BoxQuad(addOn, false), 1, 2), findings_);
}

bool LinearPass::Wanted(Kind kind, uint32_t direction) const {
    if (!kinds_.test(Index(kind))) return false;
    if (IsLinear(kind)) return (settings_.linear.directions & direction) != 0;
    if (IsStacked(kind)) return (settings_.stackedDirections & direction) != 0;
    return true;
}

}  // namespace imaging
