#include "ImagingPlatform/real/ZBarPlaces.h"

#include "ImagingPlatform/real/LinearLocator.h"
#include "ImagingPlatform/real/LinearMeasure.h"

#include <algorithm>
#include <cmath>

namespace imaging {
namespace {

// Positions closer than this along a row mark the same end of a symbol.
constexpr int kSameEnd = 4;

// The widest space inside a symbol, in bar pitches (a bar and its space: 3
// to 4 modules): DataBar's finder patterns hold spaces of up to 8 modules,
// other symbologies 4.
double WidestSpace(Kind kind) {
    return IsDataBar(kind) ? 3 : 1.6;
}

struct Point {
    int x, y;
    bool forward;
};

// Positions of one end (or the middle) of a symbol, side by side along the rows.
struct Column {
    int lo, hi;  // x range
    std::vector<Point> points;
};

std::vector<Column> Columns(std::vector<Point> points) {
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
    std::vector<Column> columns;
    for (const Point& p : points) {
        if (columns.empty() || p.x - columns.back().hi > kSameEnd) columns.push_back({p.x, p.x, {}});
        columns.back().hi = p.x;
        columns.back().points.push_back(p);
    }
    return columns;
}

// The rows on which to look between two columns: those both decoded on, or
// failing that each one's middle row.
std::vector<int> RowsBetween(const Column& a, const Column& b) {
    std::vector<int> ra, rb, both;
    for (const Point& p : a.points) ra.push_back(p.y);
    for (const Point& p : b.points) rb.push_back(p.y);
    std::sort(ra.begin(), ra.end());
    std::sort(rb.begin(), rb.end());
    std::set_intersection(ra.begin(), ra.end(), rb.begin(), rb.end(), std::back_inserter(both));
    if (both.empty()) both = {ra[ra.size() / 2], rb[rb.size() / 2]};
    // A few spread over them are enough.
    std::vector<int> rows;
    const size_t n = std::min<size_t>(5, both.size());
    for (size_t i = 0; i < n; ++i) rows.push_back(both[(both.size() - 1) * i / std::max<size_t>(1, n - 1)]);
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// Whether a quiet zone separates column `b` from the stretch of columns
// that starts at `from` and ends with `a`: on most of the rows looked at, a
// flat run wider than any space inside the symbol.
bool QuietZoneBetween(const GrayImage& frame, Kind kind, int from, const Column& a, const Column& b) {
    const std::vector<int> rows = RowsBetween(a, b);
    int quiet = 0;
    for (int y : rows) {
        const int bars = std::max(1, CountBars(frame, y, from, b.hi + 1));
        const double pitch = double(b.hi + 1 - from) / bars;
        const int widest = static_cast<int>(std::ceil(std::max(4.0, WidestSpace(kind) * pitch)));
        const int tolerance = FlatTolerance(frame, y, from, b.hi + 1);
        if (LongestFlatRun(frame, y, a.hi + 1, b.lo, tolerance) > widest) ++quiet;
    }
    return 2 * quiet > static_cast<int>(rows.size());
}

// Splits the positions of one stretch of columns where blank rows lie
// between the rows that decoded: one symbol above another.
void SplitRows(const GrayImage& frame, const Detection& read, std::vector<Point> points, int x0, int x1,
               bool bothEnds, std::vector<ZBarPlace>& places) {
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.y < b.y; });
    size_t start = 0;
    for (size_t i = 1; i <= points.size(); ++i) {
        bool split = i == points.size();
        if (!split && points[i].y - points[i - 1].y > 2) {
            const int tolerance = FlatTolerance(frame, points[i - 1].y, x0, x1);
            int blank = 0;
            for (int y = points[i - 1].y + 1; y < points[i].y && blank < 2; ++y) {
                blank = FlatRow(frame, y, x0, x1, tolerance) ? blank + 1 : 0;
            }
            split = blank >= 2;
        }
        if (!split) continue;
        ZBarPlace place;
        place.read = read;
        place.firstRow = points[start].y;
        place.lastRow = points[i - 1].y;
        for (size_t j = start; j < i; ++j) {
            place.rows += j == start || points[j].y != points[j - 1].y;
            place.ends.push_back({points[j].x, points[j].y, points[j].forward});
        }
        place.bothEnds = bothEnds;
        SetBars(place.read, BoxD{double(x0), double(place.firstRow), double(x1), double(place.lastRow + 1)});
        places.push_back(std::move(place));
        start = i;
    }
}

}  // namespace

bool HasHalves(Kind kind) {
    return kind == Kind::kEan13 || kind == Kind::kUpcA || kind == Kind::kEan8;
}

std::vector<ZBarPlace> PlacesOf(const GrayImage& frame, const ZBarSymbol& symbol) {
    std::vector<Point> points;
    for (const auto& [x, y] : symbol.points) {
        if (x >= 0 && x < frame.Width() && y >= 0 && y < frame.Height()) points.push_back({x, y, symbol.Forward(y)});
    }
    std::vector<ZBarPlace> places;
    if (points.empty()) return places;
    const std::vector<Column> columns = Columns(std::move(points));
    for (size_t first = 0; first < columns.size();) {
        size_t last = first;
        while (last + 1 < columns.size() &&
               !QuietZoneBetween(frame, symbol.read.kind, columns[first].lo, columns[last], columns[last + 1])) {
            ++last;
        }
        std::vector<Point> stretch;
        for (size_t c = first; c <= last; ++c) {
            stretch.insert(stretch.end(), columns[c].points.begin(), columns[c].points.end());
        }
        // A backward line ends on the first bar, a forward one on the space after the last.
        int x0 = columns[first].lo, x1 = std::max(columns[last].hi, x0 + 1);
        const bool bothEnds = last > first;
        // An EAN-13, UPC-A or EAN-8 is decoded a half at a time, each half
        // ending at the symbol's end or at its middle: positions at the
        // middle alone, or at one end and the middle, span part of it.
        const bool halves = HasHalves(symbol.read.kind);
        if (!bothEnds) {
            // Decoded from one end only: the bars around it give the other.
            const Point& middle = stretch[stretch.size() / 2];
            BarSpan span;
            if (!ExtendSeed(frame, middle.x, middle.y, IsDataBar(symbol.read.kind) ? 9 : 5.5, span)) {
                first = last + 1;
                continue;
            }
            x0 = static_cast<int>(span.x0);
            x1 = static_cast<int>(span.x1);
        }
        if (halves) {
            // The bars around each column of positions.
            double module = 1;
            for (size_t c = first; c <= last; ++c) {
                const Point& middle = columns[c].points[columns[c].points.size() / 2];
                BarSpan span;
                if (!ExtendSeed(frame, middle.x, middle.y, 5.5, span)) continue;
                x0 = std::min(x0, static_cast<int>(span.x0));
                x1 = std::max(x1, static_cast<int>(span.x1));
                module = std::max(module, span.module);
            }
            // Its halves are equally wide: positions at two places are its
            // ends, or an end and the middle, half the symbol apart; at three
            // with one halfway, its ends and middle. Bars further out, closer
            // than a quiet zone, are a neighbour's. Columns a few modules
            // apart are the two edges of one place (the middle guard is 5
            // modules wide).
            std::vector<double> at;
            for (size_t c = first; c <= last; ++c) {
                const double centre = (columns[c].lo + columns[c].hi) / 2.0;
                if (at.empty() || centre - at.back() > 6 * module) at.push_back(centre);
            }
            if (at.size() > 1) {
                const double apart = at.back() - at.front();
                bool middle = false;
                for (size_t i = 1; i + 1 < at.size(); ++i) {
                    middle |= std::fabs(at[i] - (at.front() + at.back()) / 2) < apart / 4;
                }
                const double beyond = (middle ? 0 : apart) + 2 * module;
                x0 = std::max(x0, static_cast<int>(std::floor(columns[first].lo - beyond)));
                x1 = std::min(x1, static_cast<int>(std::ceil(columns[last].hi + beyond)));
            }
        }
        SplitRows(frame, symbol.read, std::move(stretch), x0, x1, bothEnds, places);
        first = last + 1;
    }
    return places;
}

}  // namespace imaging
