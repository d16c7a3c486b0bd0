#include "ImagingPlatform/real/MeasuredSide.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace imaging {
namespace {

constexpr double kCollapsed = 3;  // a side shorter than this is one point (PlausibleOutline's shortest)

double Distance(const PointD& a, const PointD& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

struct PixelRegion {
    int left, top, right, bottom;  // [left, right) x [top, bottom)

    bool Holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Whether `p` lies on or outside a side of `region` beyond which the image
// goes on.
bool AtInnerSide(const PointD& p, const PixelRegion& region, const GrayImage& image) {
    constexpr double kReach = 1.5;
    return (region.left > 0 && p.x < region.left + kReach) || (region.top > 0 && p.y < region.top + kReach) ||
           (region.right < image.Width() && p.x > region.right - 1 - kReach) ||
           (region.bottom < image.Height() && p.y > region.bottom - 1 - kReach);
}

// How far the symbol's dark pixels reach from side a-b in direction
// `across` (a unit vector), in pixels; 0 when that can't be told or the
// symbol runs on to an inner side of the region.
//
// Lines from the side across the symbol give, at each distance, how many of
// them are dark there. Near the side, the start or stop pattern is dark or
// light on every line; its narrowest bar or space is a module. The symbol
// ends where no line is dark for longer than a codeword's widest space
// (6 modules), or at the region's side.
double Reach(const GrayImage& image, const PixelRegion& region, const PointD& a, const PointD& b,
             const PointD& across) {
    const int lines = std::clamp(static_cast<int>(Distance(a, b) / 2), 4, 64);
    const int steps = static_cast<int>(std::hypot(region.right - region.left, region.bottom - region.top)) + 2;
    std::vector<uint8_t> samples(static_cast<size_t>(lines) * steps);
    int usable = steps;        // distances at which every line is inside the region
    bool leavesImage = false;  // whether the first line to leave the region leaves the image there
    for (int k = 0; k < lines; ++k) {
        const double s = (k + 0.5) / lines;
        const PointD o{a.x + s * (b.x - a.x), a.y + s * (b.y - a.y)};
        for (int t = 0; t < usable; ++t) {
            const int x = static_cast<int>(std::floor(o.x + t * across.x));
            const int y = static_cast<int>(std::floor(o.y + t * across.y));
            if (!region.Holds(x, y)) {
                usable = t;
                leavesImage = x < 0 || y < 0 || x >= image.Width() || y >= image.Height();
                break;
            }
            samples[static_cast<size_t>(k) * steps + t] = image.At(x, y);
        }
    }
    if (usable < 8) return 0;

    int histogram[256] = {0};
    for (int k = 0; k < lines; ++k) {
        for (int t = 0; t < usable; ++t) ++histogram[samples[static_cast<size_t>(k) * steps + t]];
    }
    const long total = long(lines) * usable;
    int low = 0, high = 255;
    for (long seen = 0; low < 255 && (seen += histogram[low]) < total / 20;) ++low;
    for (long seen = 0; high > 0 && (seen += histogram[high]) < total / 20;) --high;
    if (high - low < 32) return 0;
    const int threshold = (low + high) / 2;

    std::vector<int> dark(static_cast<size_t>(usable), 0);
    for (int k = 0; k < lines; ++k) {
        for (int t = 0; t < usable; ++t) dark[t] += samples[static_cast<size_t>(k) * steps + t] < threshold;
    }
    const int noise = std::max(1, lines / 16);
    const auto allDark = [&](int t) { return dark[t] >= lines - lines / 4; };
    const auto allLight = [&](int t) { return dark[t] < noise; };

    // The pattern along the side: a corner a pixel off starts in the quiet zone.
    int start = 0;
    while (start < 3 && start < usable && allLight(start)) ++start;
    if (start >= usable || !allDark(start)) return 0;
    int module = usable, runs = 0;
    for (int t = start, runStart = start; t < usable && runs < 12; ++t) {
        if (t + 1 == usable) break;
        const bool next = allDark(t + 1), nextLight = allLight(t + 1);
        if (allDark(runStart) ? next : nextLight) continue;
        if (!next && !nextLight) break;  // the patterns end; a run cut by that is no measure
        module = std::min(module, t + 1 - runStart);
        ++runs;
        runStart = t + 1;
    }
    if (runs < 2) return 0;

    const int gap = 6 * module;
    int last = start;
    for (int t = start; t < usable; ++t) {
        if (!allLight(t)) last = t;
        else if (t - last > gap) return last + 1;
    }
    // At the region's side: the image's edge, or a quiet zone of a few
    // modules before a crop's side, ends the symbol; else the side cuts it.
    return leavesImage || usable - 1 - last >= 3 * module ? last + 1 : 0;
}

}  // namespace

bool MeasureCollapsedSide(const GrayImage& image, const BoxD& bounds, Quad& quad) {
    int collapsed = -1;
    for (int i = 0; i < 4; ++i) {
        if (Distance(quad[i], quad[(i + 1) % 4]) >= kCollapsed) continue;
        if (collapsed >= 0) return false;
        collapsed = i;
    }
    if (collapsed < 0) return false;
    const PixelRegion region{std::max(0, static_cast<int>(std::ceil(bounds.left))),
                             std::max(0, static_cast<int>(std::ceil(bounds.top))),
                             std::min(image.Width(), static_cast<int>(std::floor(bounds.right))),
                             std::min(image.Height(), static_cast<int>(std::floor(bounds.bottom)))};
    // The known side, a to b; the corners read clockwise, so the symbol
    // lies to its right.
    const PointD a = quad[(collapsed + 2) % 4], b = quad[(collapsed + 3) % 4];
    const double length = Distance(a, b);
    if (length < 8) return false;
    for (const PointD& p : {a, b}) {
        if (!region.Holds(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y))) ||
            AtInnerSide(p, region, image)) {
            return false;
        }
    }
    const PointD across{-(b.y - a.y) / length, (b.x - a.x) / length};
    const double reach = Reach(image, region, a, b, across);
    if (reach < kCollapsed) return false;
    Quad measured = quad;
    measured[collapsed] = {b.x + reach * across.x, b.y + reach * across.y};
    measured[(collapsed + 1) % 4] = {a.x + reach * across.x, a.y + reach * across.y};
    if (!PlausibleOutline(measured, bounds, 2)) return false;
    quad = measured;
    return true;
}

}  // namespace imaging
