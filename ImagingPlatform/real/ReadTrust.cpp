#include "ImagingPlatform/real/ReadTrust.h"

#include "ImagingPlatform/real/Gs1.h"
#include "ImagingPlatform/real/LinearLocator.h"
#include "ImagingPlatform/real/ZBarPlaces.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace imaging {
namespace {

// The winner's votes must lead the next read's by this much (shares of the
// scan lines: one engine reading it on a fifth more of them).
constexpr double kClearLead = 0.2;

// ZBar alone: the scan lines that decoded it span this share of the
// symbol's height at least, and are this share of the lines across it.
constexpr double kWellApart = 0.1;
constexpr double kZBarAloneShare = 0.1;

// Code 128 bytes equal but where one has an extended character (FNC4,
// high bit set) and the other that character without its high bit.
bool SameBut8thBit(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y && (x & 0x7F) != y && (y & 0x7F) != x) return false;
    }
    return true;
}

// Bars from the first guard to the last.
int BarsOf(Kind kind) {
    switch (kind) {
        case Kind::kEan13:
        case Kind::kUpcA: return 30;
        case Kind::kEan8: return 22;
        case Kind::kUpcE: return 17;
        default: return 0;
    }
}

// The bars of ZBar's places, first to last over all of them (`places` not empty).
BoxD BarsOfPlaces(const std::vector<const ZBarPlace*>& places) {
    BoxD bars = Bars(places.front()->read);
    for (const ZBarPlace* place : places) bars = Union(bars, Bars(place->read));
    return bars;
}

struct Candidate {
    Detection read;  // in zxing-cpp's form where it read it, else ZBar's
    bool zxing = false;
    double zbarShare = 0;
    double zxingShare = 0;
    int zxingRows = 0;
    int firstRow = 0, lastRow = 0;  // zxing-cpp's rows
    std::vector<const ZBarPlace*> places;
    // ZBar's decodes of the left and right half of the symbol's bars (-1:
    // not known, the kind not read a half at a time).
    int leftHalf = -1, rightHalf = -1;

    double Votes() const { return zbarShare + zxingShare; }
    int Lines() const {
        int lines = zxingRows;
        for (const ZBarPlace* place : places) lines += place->rows;
        return lines;
    }
};

Candidate& Find(std::vector<Candidate>& candidates, const Detection& read) {
    for (Candidate& c : candidates) {
        if (SameRead(c.read, read)) return c;
    }
    candidates.push_back({});
    candidates.back().read = read;
    return candidates.back();
}

// Where a half's decodes ended, one cluster per end of the symbol: the
// lines of one direction end at two places at most, the symbol's end and
// its middle, a half a symbol apart.
struct EndClusters {
    double low = 0, high = 0;  // the mean of each cluster
    double split = 0;          // the ends below it are the low cluster
    bool two = false;
};

EndClusters Cluster(std::vector<double> xs, double width) {
    EndClusters e;
    std::sort(xs.begin(), xs.end());
    double gap = 0;
    size_t at = 0;
    for (size_t i = 1; i < xs.size(); ++i) {
        if (xs[i] - xs[i - 1] > gap) {
            gap = xs[i] - xs[i - 1];
            at = i;
        }
    }
    // A quarter of the symbol's width apart: far less than half of it,
    // far more than a tilted symbol's ends wander over its lines.
    e.two = gap >= width / 4;
    const auto mean = [&](size_t from, size_t to) {
        double sum = 0;
        for (size_t i = from; i < to; ++i) sum += xs[i];
        return sum / std::max<size_t>(1, to - from);
    };
    if (e.two) {
        e.low = mean(0, at);
        e.high = mean(at, xs.size());
        e.split = (xs[at - 1] + xs[at]) / 2;
    } else {
        e.low = e.high = mean(0, xs.size());
    }
    return e;
}

// Which half of the symbol each line that ended at one of `ends` decoded
// (true: the right half). A forward line that decoded a half ended at the
// middle (the left half) or at the right end (the right half); a backward
// one at the left end (the left half) or at the middle (the right half).
// Which of its two places a line ended at is told by the ends of its
// direction where they fall in two clusters, by the other direction's ends
// (the middle of both is one place), and else by the symbol's measured ends.
std::function<bool(const ZBarPlace::End&)> HalfOfEnds(const std::vector<ZBarPlace::End>& ends, const BoxD& symbol) {
    const double width = std::max(1.0, symbol.Width());
    std::vector<double> fx, bx;
    for (const ZBarPlace::End& end : ends) (end.forward ? fx : bx).push_back(end.x);
    const EndClusters f = Cluster(fx, width), b = Cluster(bx, width);
    // Forward lines: whether they ended at the right end (else the middle).
    // Backward lines: whether they ended at the middle (else the left end).
    std::function<bool(double)> forwardRight, backwardMiddle;
    const double middle = (symbol.left + symbol.right) / 2;
    if (f.two) {
        forwardRight = [f](double x) { return x >= f.split; };
    } else if (!bx.empty() && std::fabs(f.low - b.high) < width / 4) {
        forwardRight = [](double) { return false; };  // at the middle, where backward lines end
    } else {
        forwardRight = [=](double x) { return x >= middle + width / 4; };
    }
    // Where forward lines ended at the middle, if any did.
    const bool forwardMiddle = !fx.empty() && (f.two || !forwardRight(f.low));
    if (b.two) {
        backwardMiddle = [b](double x) { return x >= b.split; };
    } else if (forwardMiddle && std::fabs(b.low - f.low) < width / 4) {
        backwardMiddle = [](double) { return true; };
    } else {
        backwardMiddle = [=](double x) { return x > middle - width / 4; };
    }
    return [=](const ZBarPlace::End& end) { return end.forward ? forwardRight(end.x) : backwardMiddle(end.x); };
}

// Counts ZBar's decodes of each half of the symbol in each candidate: the
// rows of the page on which it decoded that half (an enlarged frame's lines
// repeat the page's rows). The reads of one place are reads of one symbol:
// where its ends are is told from the lines of all of them. ZBar joins a
// half to the other half it decoded last, on an earlier line: a read's
// first decode here counts for that other half too.
void CountHalves(const BoxD& symbol, double scale, std::vector<Candidate>& candidates) {
    std::vector<ZBarPlace::End> ends;
    for (const Candidate& c : candidates) {
        for (const ZBarPlace* place : c.places) {
            if (HasHalves(place->read.kind)) ends.insert(ends.end(), place->ends.begin(), place->ends.end());
        }
    }
    if (ends.empty()) return;
    const auto isRight = HalfOfEnds(ends, symbol);
    const double rowHeight = std::max(1.0, scale);
    for (Candidate& c : candidates) {
        std::vector<int> left, right;  // rows of the page
        const ZBarPlace::End* first = nullptr;
        for (const ZBarPlace* place : c.places) {
            if (!HasHalves(place->read.kind)) continue;
            for (const ZBarPlace::End& end : place->ends) {
                (isRight(end) ? right : left).push_back(static_cast<int>(std::floor(end.y / rowHeight)));
                // The first decode in scan order: the first line, and on it
                // the first end its direction reached.
                if (!first || end.y < first->y ||
                    (end.y == first->y && (end.forward ? end.x < first->x : end.x > first->x))) {
                    first = &end;
                }
            }
        }
        if (!first) continue;
        const auto distinct = [](std::vector<int>& rows) {
            std::sort(rows.begin(), rows.end());
            return static_cast<int>(std::unique(rows.begin(), rows.end()) - rows.begin());
        };
        c.leftHalf = distinct(left);
        c.rightHalf = distinct(right);
        ++(isRight(*first) ? c.leftHalf : c.rightHalf);
    }
}

// The rows whose scan lines can decode the symbol: on a leaning symbol
// only those that cross it from end to end.
double RowsAcross(const PlaceReads& reads) {
    return reads.rowsAcross > 0 ? std::min(reads.rowsAcross, reads.symbol.Height()) : reads.symbol.Height();
}

// Whether ZBar's lines of `c` are spread well apart over the symbol, on
// rows of the page (an enlarged frame's lines repeat them).
bool WellApart(const PlaceReads& reads, const Candidate& c) {
    const double height = std::max(1.0, RowsAcross(reads));
    const double row = std::max(1.0, reads.scale);
    for (const ZBarPlace* place : c.places) {
        const int spread = place->lastRow - place->firstRow;
        if (place->bothEnds && place->rows >= 3 * row && spread >= std::max(4 * row, kWellApart * height)) return true;
    }
    return false;
}

// Whether each half of an EAN-13, UPC-A or EAN-8 was decoded where it
// stands on two lines at least, as zxing-cpp confirms a read on a second
// row; the check digit covers both.
bool HalvesConfirmed(const Candidate& c) {
    return c.leftHalf >= 2 && c.rightHalf >= 2;
}

bool ZBarAloneConfirms(const PlaceReads& reads, const Candidate& c) {
    return c.leftHalf >= 0 ? HalvesConfirmed(c) : WellApart(reads, c);
}

// Whether a read of the place is confirmed on its own: by zxing-cpp on two
// rows, or by ZBar as it would confirm a read alone.
bool ConfirmedOnItsOwn(const PlaceReads& reads, const Candidate& c) {
    return c.zxingRows >= 2 || ZBarAloneConfirms(reads, c);
}

}  // namespace

bool SameRead(const Detection& a, const Detection& b) {
    const std::string ra = AsEan13(a.kind, a.bytes), rb = AsEan13(b.kind, b.bytes);
    if (!ra.empty() || !rb.empty()) return ra == rb;
    if (a.kind != b.kind) return false;
    if (a.kind == Kind::kCode128) return SameBut8thBit(a.bytes, b.bytes);
    return a.bytes == b.bytes;
}

bool PlausibleBytes(const Detection& read) {
    if (read.kind == Kind::kDataBar || read.kind == Kind::kDataBarExpanded) return Gs1Plausible(read.bytes);
    return !read.bytes.empty();
}

bool PlausibleBars(const GrayImage& frame, Kind kind, const BoxD& bars) {
    const int expected = BarsOf(kind);
    if (expected == 0) return true;
    const int top = std::clamp(static_cast<int>(bars.top), 0, frame.Height() - 1);
    const int bottom = std::clamp(static_cast<int>(std::ceil(bars.bottom)) - 1, top, frame.Height() - 1);
    int counts[3] = {CountBars(frame, top, bars.left - 1, bars.right + 1),
                     CountBars(frame, (top + bottom) / 2, bars.left - 1, bars.right + 1),
                     CountBars(frame, bottom, bars.left - 1, bars.right + 1)};
    std::sort(counts, counts + 3);
    // Blur joins a few thin bars, a scratch splits one.
    return counts[1] >= 0.7 * expected && counts[1] <= 1.25 * expected;
}

void ReadVotingRows(const GrayImage& frame, const LinearReader& reader, PlaceReads& reads) {
    const BoxD& s = reads.symbol;
    const int top = std::max(0, static_cast<int>(s.top));
    const int bottom = std::min(frame.Height(), static_cast<int>(std::ceil(s.bottom)));
    const int rows = std::min(kVotingRows, bottom - top);
    if (rows <= 0) return;
    // zxing-cpp wants the quiet zones on the row too.
    const double margin = std::max(8.0, 0.1 * s.Width());
    const int x0 = static_cast<int>(std::floor(s.left - margin));
    const int x1 = static_cast<int>(std::ceil(s.right + margin));
    // Rows spread over the symbol, and the rows ZBar decoded it on.
    std::vector<int> ys;
    for (int i = 0; i < rows; ++i) ys.push_back(top + static_cast<int>((i + 0.5) * (bottom - top) / rows));
    for (const ZBarPlace* place : reads.zbar) {
        ys.insert(ys.end(), {place->firstRow, (place->firstRow + place->lastRow) / 2, place->lastRow});
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    reads.sampledRows = static_cast<int>(ys.size());
    // EAN/UPC digits stand in the quiet zones, and a close-up cuts them
    // short at the frame's edge: where a row does not decode, its bars are
    // read again with quiet zones of their own.
    const bool retail = std::any_of(reads.zbar.begin(), reads.zbar.end(),
                                    [](const ZBarPlace* place) { return BarsOf(place->read.kind) > 0; });
    const BoxD bars = reads.zbar.empty() ? s : BarsOfPlaces(reads.zbar);
    const int b0 = std::max(0, static_cast<int>(std::floor(bars.left)) - 1);
    const int b1 = std::min(frame.Width(), static_cast<int>(std::ceil(bars.right)) + 1);
    const int quiet = static_cast<int>(std::ceil(margin));
    for (int y : ys) {
        Detection read;
        bool decoded = reader.ReadRow(frame, y, x0, x1, read);
        if (!decoded && retail && b1 - b0 >= 8 && y >= 0 && y < frame.Height()) {
            GrayImage row(b1 - b0 + 2 * quiet, 1, 255);
            std::copy(frame.Row(y) + b0, frame.Row(y) + b1, row.Row(0) + quiet);
            decoded = reader.ReadRow(row, 0, 0, row.Width(), read);
        }
        if (!decoded) continue;
        SetBars(read, BoxD{s.left, double(y), s.right, double(y + 1)});
        reads.zxingRows.push_back(std::move(read));
    }
}

Verdict Judge(const GrayImage& frame, const PlaceReads& reads) {
    std::vector<Candidate> candidates;
    const double scanned = std::max(1.0, reads.symbol.Height() / reads.zbarRowStep);
    for (const ZBarPlace* place : reads.zbar) {
        // An EAN/UPC read over other bars than its symbology has is not that symbol.
        if (!PlausibleBars(frame, place->read.kind, Bars(place->read))) continue;
        Candidate& c = Find(candidates, place->read);
        c.zbarShare = std::min(1.0, c.zbarShare + place->rows / scanned);
        c.places.push_back(place);
    }
    CountHalves(reads.symbol, reads.scale, candidates);
    for (const Detection& row : reads.zxingRows) {
        Candidate& c = Find(candidates, row);
        const int y = static_cast<int>(Bars(row).top);
        if (c.zxingRows == 0) c.firstRow = c.lastRow = y;
        c.firstRow = std::min(c.firstRow, y);
        c.lastRow = std::max(c.lastRow, y);
        ++c.zxingRows;
        c.zxingShare = double(c.zxingRows) / std::max(1, reads.sampledRows);
        if (!c.zxing) {
            // zxing-cpp's form: extended characters, UPC-A told from EAN-13.
            const BoxD bars = Bars(c.read);
            c.read.kind = row.kind;
            c.read.bytes = row.bytes;
            c.read.gs1 = row.gs1;
            SetBars(c.read, bars);
            c.zxing = true;
        }
    }
    // A read on one line alone, of either engine, is noise, not a rival.
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [](const Candidate& c) { return !PlausibleBytes(c.read) || c.Lines() < 2; }),
                     candidates.end());
    Verdict verdict;
    if (candidates.empty()) return verdict;
    // Nor is ZBar's EAN/UPC read of which one half was decoded on one line
    // alone, most often a half it joined from elsewhere: the lines it has
    // decoded the other half, which a rival may share. It stays the read of
    // the place only where no other read has both halves decoded there.
    const auto oneHalf = [](const Candidate& c) {
        return c.zxingRows == 0 && c.leftHalf >= 0 && std::min(c.leftHalf, c.rightHalf) < 2;
    };
    if (!std::all_of(candidates.begin(), candidates.end(), oneHalf)) {
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(), oneHalf), candidates.end());
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.Votes() > b.Votes(); });
    const Candidate& best = candidates.front();
    const bool contested = candidates.size() > 1;
    // Rivals confirmed on their own, by zxing-cpp or by ZBar.
    const bool rival = std::any_of(candidates.begin() + 1, candidates.end(),
                                   [&](const Candidate& c) { return ConfirmedOnItsOwn(reads, c); });
    // Without a clear lead the place is disputed, unless the read that leads
    // is confirmed on its own and no rival is.
    if (contested && best.Votes() < candidates[1].Votes() + kClearLead && (rival || !ConfirmedOnItsOwn(reads, best))) {
        verdict.trust = Trust::kDisputed;
        return verdict;
    }
    const bool both = !best.places.empty() && best.zxingRows > 0;
    const bool zxingAlone = best.places.empty() && best.zxingRows >= 2;
    // ZBar's share of the lines that cross the symbol end to end: where it
    // leans, fewer than its rows.
    int zbarLines = 0;
    for (const ZBarPlace* place : best.places) zbarLines += place->rows;
    const double acrossShare = zbarLines / std::max(1.0, RowsAcross(reads) / reads.zbarRowStep);
    const bool zbarAlone = best.zxingRows == 0 && !rival && (best.leftHalf >= 0 || acrossShare >= kZBarAloneShare) &&
                           ZBarAloneConfirms(reads, best);
    if (!both && !zxingAlone && !zbarAlone) {
        verdict.trust = contested ? Trust::kDisputed : Trust::kUnconfirmed;
        // ZBar's read of its bars, for a row of zxing-cpp's to confirm.
        if (!contested && !best.places.empty()) {
            verdict.read = best.read;
            SetBars(verdict.read, BarsOfPlaces(best.places));
        }
        return verdict;
    }
    verdict.trust = Trust::kTrusted;
    verdict.read = best.read;
    // Where it stands: ZBar's places of it, else the rows zxing-cpp read it on.
    BoxD bars{reads.symbol.left, double(best.firstRow), reads.symbol.right, double(best.lastRow + 1)};
    if (!best.places.empty()) {
        bars = BarsOfPlaces(best.places);
        verdict.read.reversed = best.places.front()->read.reversed;
    }
    SetBars(verdict.read, bars);
    return verdict;
}

}  // namespace imaging
