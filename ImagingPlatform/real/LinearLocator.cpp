/*
 * Locates a linear symbol's bars, row by row, in a gray frame where the bars stand upright. Each
 * row stretch is split into dark and light at the midpoint between its darkest and lightest
 * pixels, and dark runs are read as bars. ExtendSeed finds one row's bar span, with ModuleWidth
 * scaling its allowed gaps. GrowRows, GrowStack and Bands compare rows through RowPattern to widen
 * or split a box vertically, and EstimateSkew matches shifted rows to find a lean. The functions
 * share no state, and each reads only the frame it is given.
 */
#include "ImagingPlatform/real/LinearLocator.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace imaging {
namespace {

// Smallest gray difference between a stretch's darkest and lightest pixels for it to count as
// holding bars; with less, the functions below give up or return their default.
constexpr int kMinContrast = 24;
constexpr double kSameRow = 0.9;  // share of matching pixels for rows of one band

// Dark/light samples of rows over a fixed column range.
class RowPattern {
public:
    // Columns run from floor(x0) to ceil(x1), clamped to the frame, and one threshold taken from
    // the reference row splits every sampled row. For example, a reference row with lo 40 and hi
    // 200 gives (40+200+1)/2 = 120. The pattern is invalid with fewer than 4 columns, a reference
    // row outside the frame or contrast under kMinContrast, and callers must check Valid before
    // using it.
    RowPattern(const GrayImage& frame, double x0, double x1, int referenceRow)
        : frame_(frame),
          ix0_(std::clamp(static_cast<int>(std::floor(x0)), 0, frame.Width())),
          ix1_(std::clamp(static_cast<int>(std::ceil(x1)), 0, frame.Width())) {
        if (ix1_ - ix0_ < 4 || referenceRow < 0 || referenceRow >= frame.Height()) return;
        const uint8_t* row = frame.Row(referenceRow);
        const auto [lo, hi] = std::minmax_element(row + ix0_, row + ix1_);
        if (*hi - *lo < kMinContrast) return;
        threshold_ = (*lo + *hi + 1) / 2;
        valid_ = true;
    }

    bool Valid() const { return valid_; }

    // Writes 1 for dark and 0 for light, always with as many entries as the pattern has columns.
    // Similarity relies on that equal length when it reads b at i+1. y is not checked, so callers
    // keep it inside the frame.
    void Sample(int y, std::vector<uint8_t>& out) const {
        out.resize(static_cast<size_t>(ix1_ - ix0_));
        const uint8_t* row = frame_.Row(y);
        for (int x = ix0_; x < ix1_; ++x) out[static_cast<size_t>(x - ix0_)] = row[x] < threshold_;
    }

    // Share of pixels of `a` that `b` repeats at most a pixel away: resampled
    // bars jitter by a pixel from row to row.
    static double Similarity(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        // The first and last pixels are skipped because each lacks a neighbour. For example, with
        // n = 10 the 8 inner pixels count, and 7 matches give 0.875, below kSameRow.
        const size_t n = a.size();
        if (n < 3) return 0;
        size_t same = 0;
        for (size_t i = 1; i + 1 < n; ++i) same += a[i] == b[i] || a[i] == b[i - 1] || a[i] == b[i + 1];
        return double(same) / double(n - 2);
    }

    static double DarkShare(const std::vector<uint8_t>& a) {
        size_t dark = 0;
        for (uint8_t v : a) dark += v;
        return a.empty() ? 0 : double(dark) / double(a.size());
    }

    // Counts the starts of dark runs: 0110011 gives 2.
    static int DarkRuns(const std::vector<uint8_t>& a) {
        int runs = 0;
        for (size_t i = 0; i < a.size(); ++i) runs += a[i] && (i == 0 || !a[i - 1]);
        return runs;
    }

private:
    const GrayImage& frame_;
    int ix0_;
    int ix1_;
    int threshold_ = 128;
    bool valid_ = false;
};

// A row that is nearly all light or nearly all dark would match its neighbours trivially, so it
// does not count as bars.
bool LooksLikeBars(const std::vector<uint8_t>& row) {
    const double dark = RowPattern::DarkShare(row);
    return dark > 0.05 && dark < 0.95;
}

// Walks from `start` by `step` while rows stay like their neighbour; one odd
// row is forgiven. Returns the last row that belongs.
int Grow(const RowPattern& pattern, int start, int step, int limit) {
    // A single row that fails is skipped, and the next row is still compared against the last good
    // row, because previous is not swapped on a miss. Two failures in a row stop the walk. limit
    // is exclusive and must lie on the walk: -1 going up, Height going down.
    std::vector<uint8_t> previous, current;
    pattern.Sample(start, previous);
    int last = start;
    int misses = 0;
    for (int y = start + step; y != limit; y += step) {
        pattern.Sample(y, current);
        if (LooksLikeBars(current) && RowPattern::Similarity(previous, current) >= kSameRow) {
            last = y;
            previous.swap(current);
            misses = 0;
        } else if (++misses > 1) {
            break;
        }
    }
    return last;
}

// from must be less than to. For example, lo 30 and hi 90 give a threshold of 60.5, and contrast
// is set because 60 >= 24.
double LocalThreshold(const uint8_t* row, int from, int to, bool& contrast) {
    const auto [lo, hi] = std::minmax_element(row + from, row + to);
    contrast = *hi - *lo >= kMinContrast;
    return (*lo + *hi + 1) / 2.0;
}

}  // namespace

// Lengths of same-side runs along the row. The last run is never pushed because it is open at the
// right end, and the first is dropped below as partial.
double ModuleWidth(const GrayImage& frame, double x0, double x1, int y) {
    if (y < 0 || y >= frame.Height()) return 1;
    const int from = std::clamp(static_cast<int>(std::floor(x0)), 0, frame.Width());
    const int to = std::clamp(static_cast<int>(std::ceil(x1)), 0, frame.Width());
    if (to - from < 4) return 1;
    const uint8_t* row = frame.Row(y);
    bool contrast = false;
    const double threshold = LocalThreshold(row, from, to, contrast);
    std::vector<int> runs;
    int length = 1;
    for (int x = from + 1; x < to; ++x) {
        if ((row[x] < threshold) == (row[x - 1] < threshold)) {
            ++length;
        } else {
            runs.push_back(length);
            length = 1;
        }
    }
    // With too few runs to rank, a tenth of the stretch is used: 50 pixels give 5.
    if (runs.size() < 3) return std::max(1.0, (to - from) / 10.0);
    runs.erase(runs.begin());  // partial at the edge
    std::sort(runs.begin(), runs.end());
    // The run at the 20th percentile: with 7 runs after the erase this is index 1, the second
    // shortest. A few noise slivers do not set the width, and wide elements never do.
    return std::max(1, runs[runs.size() / 5]);
}

// For example, lo 20 and hi 220 give 40, while lo 100 and hi 120 give max(8, 4) = 8. An
// out-of-frame row or an empty stretch gives 12.
int FlatTolerance(const GrayImage& frame, int y, double x0, double x1) {
    if (y < 0 || y >= frame.Height()) return kMinContrast / 2;
    const int from = std::clamp(static_cast<int>(std::floor(x0)), 0, frame.Width());
    const int to = std::clamp(static_cast<int>(std::ceil(x1)), from, frame.Width());
    if (to <= from) return kMinContrast / 2;
    const uint8_t* row = frame.Row(y);
    const auto [lo, hi] = std::minmax_element(row + from, row + to);
    return std::max(8, (*hi - *lo) / 5);
}

// Greedy: each run grows while its max minus min stays within tolerance, and the pixel that breaks
// it starts the next run. An empty range returns 0.
int LongestFlatRun(const GrayImage& frame, int y, int x0, int x1, int tolerance) {
    if (y < 0 || y >= frame.Height()) return 0;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, frame.Width());
    const uint8_t* row = frame.Row(y);
    int longest = 0;
    for (int start = x0; start < x1;) {
        int lo = row[start], hi = row[start], x = start + 1;
        for (; x < x1; ++x) {
            lo = std::min(lo, int(row[x]));
            hi = std::max(hi, int(row[x]));
            if (hi - lo > tolerance) break;
        }
        longest = std::max(longest, x - start);
        if (x >= x1) break;
        start = x;
    }
    return longest;
}

bool FlatRow(const GrayImage& frame, int y, int x0, int x1, int tolerance) {
    // The width is clamped the same way LongestFlatRun clamps it, so an empty or out-of-frame
    // stretch counts as flat (0 >= 0 or less).
    return LongestFlatRun(frame, y, x0, x1, tolerance) >= std::min(x1, frame.Width()) - std::max(x0, 0);
}

// Keeps the min and max seen since the last mark, and stops after `quiet` flat steps, `limit`
// steps or at the frame edge. For example, with tolerance 20 and quiet 6, the pixels 200, 200, 90,
// 200, then six 200s mark step 3 (range 110) and step 4 (range 110 again), so the result is x +
// 4*step. It returns x itself when nothing printed is found.
int FlatReach(const GrayImage& frame, int y, int x, int step, int quiet, int limit, int tolerance) {
    if (y < 0 || y >= frame.Height()) return x;
    const uint8_t* row = frame.Row(y);
    int last = x, lo = 255, hi = 0, run = 0;
    for (int n = 1; n <= limit && run < quiet; ++n) {
        const int at = x + step * n;
        if (at < 0 || at >= frame.Width()) break;
        lo = std::min(lo, int(row[at]));
        hi = std::max(hi, int(row[at]));
        if (hi - lo > tolerance) {
            // Not flat since the last mark: something printed ends here.
            last = at;
            lo = hi = row[at];
            run = 0;
        } else {
            ++run;
        }
    }
    return last;
}

// Hysteresis keeps noise smaller than `step` from counting. For example, lo 40 and hi 200 give
// step 20, so a blurred bar that dips only to 150 between 200s still counts. A bar is counted on
// the rise after its valley, so a dark run that reaches `to` without rising again is not counted.
int CountBars(const GrayImage& frame, int y, double x0, double x1) {
    if (y < 0 || y >= frame.Height()) return 0;
    const int from = std::clamp(static_cast<int>(std::floor(x0)), 0, frame.Width());
    const int to = std::clamp(static_cast<int>(std::ceil(x1)), from, frame.Width());
    if (to - from < 4) return 0;
    const uint8_t* row = frame.Row(y);
    const auto [lo, hi] = std::minmax_element(row + from, row + to);
    if (*hi - *lo < kMinContrast) return 0;
    // Dark valleys between light peaks, each a rise and a fall of at least
    // `step`: blur leaves a thin bar short of the middle gray, but a valley.
    const int step = std::max(8, (*hi - *lo) / 8);
    int bars = 0;
    bool falling = true;  // looking for the next valley (from the light before the first bar)
    int extreme = row[from];
    for (int x = from + 1; x < to; ++x) {
        const int v = row[x];
        if (falling) {
            if (v < extreme) extreme = v;
            else if (v >= extreme + step) {
                ++bars;
                falling = false;
                extreme = v;
            }
        } else {
            if (v > extreme) extreme = v;
            else if (v <= extreme - step) {
                falling = true;
                extreme = v;
            }
        }
    }
    return bars;
}

// The threshold comes from up to 300 pixels on each side of the seed. The nearest dark pixel
// within 16 is the start, with left tried before right at each distance. The span then grows
// outward while the light gap since the last dark pixel is at most `gap`: for example, gapModules
// 5 and module 2.4 give 12 pixels. The span succeeds only when it is at least 8 remeasured modules
// wide.
bool ExtendSeed(const GrayImage& frame, double x, int y, double gapModules, BarSpan& span) {
    if (y < 0 || y >= frame.Height() || frame.Width() < 8) return false;
    const int width = frame.Width();
    const int seed = std::clamp(static_cast<int>(std::floor(x)), 0, width - 1);
    const uint8_t* row = frame.Row(y);
    bool contrast = false;
    const double threshold =
        LocalThreshold(row, std::max(0, seed - 300), std::min(width, seed + 300), contrast);
    if (!contrast) return false;
    const auto dark = [&](int i) { return row[i] < threshold; };

    int start = -1;
    for (int d = 0; d <= 16 && start < 0; ++d) {
        if (seed - d >= 0 && dark(seed - d)) start = seed - d;
        else if (seed + d < width && dark(seed + d)) start = seed + d;
    }
    if (start < 0) return false;

    const double module = ModuleWidth(frame, std::max(0, start - 150), std::min(width, start + 150), y);
    const int gap = static_cast<int>(std::max(3.0, std::ceil(gapModules * module)));
    int last = start;
    // Stops once gap+1 light pixels follow the last dark one.
    for (int i = start; i < width && i - last <= gap; ++i) {
        if (dark(i)) last = i;
    }
    int first = start;
    for (int i = start; i >= 0 && first - i <= gap; --i) {
        if (dark(i)) first = i;
    }
    span.x0 = first;
    span.x1 = last + 1;
    span.module = ModuleWidth(frame, span.x0, span.x1, y);
    return span.x1 - span.x0 >= 8 * span.module;
}

// y1 is kept at least y0+1, so the box always covers one row. Each side is grown with its own
// pattern thresholded on its edge row, and a side without contrast stays where it was. bottom is
// exclusive, hence the +1.
BoxD GrowRows(const GrayImage& frame, double x0, double x1, int y0, int y1) {
    y0 = std::clamp(y0, 0, frame.Height() - 1);
    y1 = std::clamp(y1, y0 + 1, frame.Height());
    BoxD box{x0, double(y0), x1, double(y1)};
    const RowPattern topPattern(frame, x0, x1, y0);
    if (topPattern.Valid()) box.top = Grow(topPattern, y0, -1, -1);
    const RowPattern bottomPattern(frame, x0, x1, y1 - 1);
    if (bottomPattern.Valid()) box.bottom = Grow(bottomPattern, y1 - 1, 1, frame.Height()) + 1;
    return box;
}

// Chained: each dark pixel found within reach becomes the new end, so bars spaced under `gap`
// apart are all taken. The threshold comes from the current span, and the ends only ever move
// outward.
void ExtendEnds(const GrayImage& frame, int y, double gap, double& x0, double& x1) {
    if (y < 0 || y >= frame.Height()) return;
    const int width = frame.Width();
    const int from = std::clamp(static_cast<int>(std::floor(x0)), 0, width - 1);
    const int to = std::clamp(static_cast<int>(std::ceil(x1)), from + 1, width);
    const uint8_t* row = frame.Row(y);
    bool contrast = false;
    const double threshold = LocalThreshold(row, from, to, contrast);
    if (!contrast) return;
    const int reach = static_cast<int>(std::ceil(gap));
    int first = from, last = to - 1;
    for (int x = first - 1; x >= 0 && first - x <= reach; --x) {
        if (row[x] < threshold) first = x;
    }
    for (int x = last + 1; x < width && x - last <= reach; ++x) {
        if (row[x] < threshold) last = x;
    }
    x0 = std::min(x0, double(first));
    x1 = std::max(x1, double(last + 1));
}

namespace {

// Runs of at least `minimum` rows inside `box` that repeat one bar pattern.
std::vector<std::pair<int, int>> Bands(const GrayImage& frame, const BoxD& box) {
    // A band needs 15% of the box's height, and at least 3 rows: a 40-row box needs 6.
    std::vector<std::pair<int, int>> bands;
    const int top = std::max(0, static_cast<int>(box.top));
    const int bottom = std::min(frame.Height(), static_cast<int>(box.bottom));
    if (bottom - top < 2) return bands;
    const RowPattern pattern(frame, box.left, box.right, (top + bottom) / 2);
    if (!pattern.Valid()) return bands;
    const int minimum = std::max(3, static_cast<int>(0.15 * (bottom - top)));
    std::vector<uint8_t> previous, current;
    pattern.Sample(top, previous);
    int start = top;
    // Running y up to bottom inclusive lets the last open band close. previous is swapped even on
    // a mismatch, so each row is compared with the one directly above it.
    for (int y = top + 1; y <= bottom; ++y) {
        bool same = false;
        if (y < bottom) {
            pattern.Sample(y, current);
            same = LooksLikeBars(current) && RowPattern::Similarity(previous, current) >= kSameRow;
            previous.swap(current);
        }
        if (!same) {
            if (y - start >= minimum) bands.emplace_back(start, y);
            start = y;
        }
    }
    return bands;
}

}  // namespace

// After GrowRows, rows within `gap` (at least 4) beyond each edge are searched for one with at
// least 6 dark runs. That row is grown and merged, up to 16 bands each way. The found row is
// always inside its grown band, so every merge enlarges the box.
BoxD GrowStack(const GrayImage& frame, double x0, double x1, int y0, int y1, double module,
               double gapModules) {
    BoxD box = GrowRows(frame, x0, x1, y0, y1);
    const int gap = static_cast<int>(std::max(4.0, std::ceil(gapModules * module)));
    const RowPattern pattern(frame, x0, x1, y0);
    if (pattern.Valid()) {
        std::vector<uint8_t> row;
        for (int step : {-1, 1}) {
            for (int bands = 0; bands < 16; ++bands) {
                // Taken from the box again on each pass, so the search resumes past the band just
                // joined.
                const int from = step < 0 ? static_cast<int>(box.top) - 1 : static_cast<int>(box.bottom);
                int found = -1;
                for (int y = from, n = 0; n < gap && y >= 0 && y < frame.Height(); y += step, ++n) {
                    pattern.Sample(y, row);
                    if (RowPattern::DarkRuns(row) >= 6 && LooksLikeBars(row)) {
                        found = y;
                        break;
                    }
                }
                if (found < 0) break;
                const BoxD band = GrowRows(frame, x0, x1, found, found + 1);
                box.top = std::min(box.top, band.top);
                box.bottom = std::max(box.bottom, band.bottom);
            }
        }
    }
    // The rows of a stacked symbol may run wider than the ones that decoded.
    const std::vector<std::pair<int, int>> bands = Bands(frame, box);
    // With more than one band, each band's middle row is widened from the box's horizontal centre.
    if (bands.size() > 1) {
        for (const auto& [top, bottom] : bands) {
            BarSpan span;
            if (ExtendSeed(frame, (x0 + x1) / 2, (top + bottom) / 2, gapModules, span)) {
                box.left = std::min(box.left, span.x0);
                box.right = std::max(box.right, span.x1);
            }
        }
    }
    return box;
}

// Gives at least 1 even when Bands finds no band tall enough.
int CountBands(const GrayImage& frame, const BoxD& box) {
    return std::max<int>(1, static_cast<int>(Bands(frame, box).size()));
}

namespace {

// The shift that best lays row r2's pattern over row r1's between columns
// [lo, hi), and the share of pixels that then agree.
std::pair<double, int> MatchShift(const GrayImage& frame, int r1, int r2, int lo, int hi) {
    // Up to 50 degrees: a symbol that reads only in a diagonal frame (its
    // neighbours crowding its quiet zones upright) leans 45 degrees there.
    const int maxShift = static_cast<int>(std::ceil((r2 - r1) * 1.2));
    // The sampled columns are widened by maxShift on each side, so every shifted index stays
    // inside the samples. For example, r2-r1 = 10 gives maxShift 12.
    const int from = std::max(0, lo - maxShift);
    const int to = std::min(frame.Width(), hi + maxShift);
    const RowPattern pattern(frame, from, to, (r1 + r2) / 2);
    if (!pattern.Valid() || hi - lo < 8) return {0, 0};
    std::vector<uint8_t> upper, lower;
    pattern.Sample(r1, upper);
    pattern.Sample(r2, lower);
    const int n = static_cast<int>(upper.size());
    std::pair<double, int> best{0, 0};
    for (int shift = -maxShift; shift <= maxShift; ++shift) {
        int same = 0, total = 0;
        // i keeps upper inside [lo, hi) and i+shift inside [0, n).
        for (int i = std::max(lo - from, -shift); i < std::min(hi - from, n - shift); ++i) {
            same += upper[static_cast<size_t>(i)] == lower[static_cast<size_t>(i + shift)];
            ++total;
        }
        // Shifts that overlap less than half of [lo, hi) are skipped. The strict > below keeps the
        // most negative shift among ties.
        if (total < (hi - lo) / 2) continue;
        const double score = double(same) / total;
        if (score > best.first) best = {score, shift};
    }
    return best;
}

}  // namespace

// Only the middle three fifths of the columns are compared. Up to four row pairs are tried, and a
// pair's result replaces the best only when it scores at least 0.85 and beats the best by more
// than 0.01. For example, shift 5 over 20 rows gives atan(5/20).
double EstimateSkew(const GrayImage& frame, const BoxD& box, int row) {
    // Near its ends a turned symbol's rows leave its bars: only the middle
    // of its columns is compared, on rows around the decoded one and around
    // the middle of the box.
    const int span = static_cast<int>(box.Width());
    const int lo = static_cast<int>(box.left) + span / 5, hi = static_cast<int>(box.right) - span / 5;
    const int top = static_cast<int>(box.top), bottom = static_cast<int>(box.bottom) - 1;
    double bestScore = 0, angle = 0;
    for (int centre : {row, (top + bottom) / 2}) {
        for (double part : {0.1, 0.25}) {
            // For example, a 40-row box gives d = 4 and d = 10, so pairs 8 and 20 rows apart; a
            // pair clipped to under 4 rows is skipped.
            const int d = std::max(2, static_cast<int>(part * box.Height()));
            const int r1 = std::max(top, centre - d), r2 = std::min(bottom, centre + d);
            if (r2 - r1 < 4) continue;
            const auto [score, shift] = MatchShift(frame, r1, r2, lo, hi);
            if (score >= 0.85 && score > bestScore + 0.01) {
                bestScore = score;
                // Going down the bars move right by `shift`: the symbol stands
                // turned counterclockwise by that lean.
                angle = Degrees(std::atan2(double(shift), double(r2 - r1)));
            }
        }
    }
    return angle;
}

// Scans the row 80% down the box, or 20% down when reversed, with the threshold taken from the
// main symbol's columns. The first dark pixel is sought from 3 modules past the main edge to 14
// modules out: for example, module 2 and right edge 300 give columns 306 to 333. The bars then
// grow with a 5-module gap, are clipped at the main edge, and must span at least 8 modules.
bool FindAddOn(const GrayImage& frame, const BoxD& main, bool reversed, double module, BoxD& addOn) {
    const double height = main.Height();
    const int y = static_cast<int>(main.top + (reversed ? 0.2 : 0.8) * height);
    if (y < 0 || y >= frame.Height()) return false;
    const uint8_t* row = frame.Row(y);
    const int width = frame.Width();
    const int from = static_cast<int>(reversed ? main.left - 3 * module : main.right + 3 * module);
    const int span = static_cast<int>(std::ceil(14 * module));
    bool contrast = false;
    const int lo = std::clamp(static_cast<int>(main.left), 0, width - 1);
    const int hi = std::clamp(static_cast<int>(main.right), lo + 1, width);
    const double threshold = LocalThreshold(row, lo, hi, contrast);
    if (!contrast) return false;
    int start = -1;
    for (int n = 0; n < span && start < 0; ++n) {
        const int x = reversed ? from - n : from + n;
        if (x < 0 || x >= width) break;
        if (row[x] < threshold) start = x;
    }
    if (start < 0) return false;
    BarSpan bars;
    if (!ExtendSeed(frame, start, y, 5, bars)) return false;
    // The add-on never reaches back into the main symbol.
    if (reversed) bars.x1 = std::min(bars.x1, main.left);
    else bars.x0 = std::max(bars.x0, main.right);
    if (bars.x1 - bars.x0 < 8 * module) return false;
    addOn = GrowRows(frame, bars.x0, bars.x1, y, y + 1);
    return true;
}

}  // namespace imaging
