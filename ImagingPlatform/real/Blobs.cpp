#include "ImagingPlatform/real/Blobs.h"

#include "ImagingPlatform/real/Parallel.h"

#include <algorithm>
#include <cmath>

namespace imaging {
namespace {

double Cross(const PointD& o, const PointD& a, const PointD& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

std::vector<PointD> ConvexHull(std::vector<PointD> points) {
    std::sort(points.begin(), points.end(), [](const PointD& a, const PointD& b) {
        return a.x != b.x ? a.x < b.x : a.y < b.y;
    });
    if (points.size() < 3) return points;
    std::vector<PointD> hull(2 * points.size());
    size_t k = 0;
    for (const PointD& p : points) {
        while (k >= 2 && Cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
        hull[k++] = p;
    }
    for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    hull.resize(k - 1);
    return hull;
}

// The points of a blob's outline that may be corners of its hull, given
// one height at a time from the top: the row's leftmost point and its
// rightmost. Each side keeps the two chains a hull of its points can have
// (turning either way): a point off both is off the blob's hull, so what is
// kept grows with the hull and not with the blob's height.
class HullCandidates {
public:
    void Add(double y, double left, double right) {
        Push(leftTurns_, {left, y}, 1);
        Push(leftTurnsOther_, {left, y}, -1);
        Push(rightTurns_, {right, y}, 1);
        Push(rightTurnsOther_, {right, y}, -1);
    }

    std::vector<PointD> Points() const {
        std::vector<PointD> points;
        for (const std::vector<PointD>* chain : {&leftTurns_, &leftTurnsOther_, &rightTurns_, &rightTurnsOther_}) {
            points.insert(points.end(), chain->begin(), chain->end());
        }
        return points;
    }

private:
    static void Push(std::vector<PointD>& chain, const PointD& p, int sign) {
        while (chain.size() >= 2 && sign * Cross(chain[chain.size() - 2], chain.back(), p) <= 0) chain.pop_back();
        chain.push_back(p);
    }

    std::vector<PointD> leftTurns_, leftTurnsOther_, rightTurns_, rightTurnsOther_;
};

// The smallest rectangle around the hull: one of its sides lies on a hull edge.
void SmallestRectangle(const std::vector<PointD>& hull, const BoxD& box, double& angle, Quad& corners) {
    angle = 0;
    corners = {PointD{box.left, box.top}, PointD{box.right, box.top}, PointD{box.right, box.bottom},
               PointD{box.left, box.bottom}};
    double best = box.Area();
    for (size_t i = 0; i < hull.size(); ++i) {
        const PointD& a = hull[i];
        const PointD& b = hull[(i + 1) % hull.size()];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        if (length < 1e-9) continue;
        // Page angle of the edge, counterclockwise, folded into (-45, 45].
        double degrees = Degrees(std::atan2(-(b.y - a.y), b.x - a.x));
        while (degrees <= -45) degrees += 90;
        while (degrees > 45) degrees -= 90;
        const double rad = Radians(degrees);
        const PointD u{std::cos(rad), -std::sin(rad)}, v{std::sin(rad), std::cos(rad)};
        double minU = 1e18, maxU = -1e18, minV = 1e18, maxV = -1e18;
        for (const PointD& p : hull) {
            const double pu = p.x * u.x + p.y * u.y, pv = p.x * v.x + p.y * v.y;
            minU = std::min(minU, pu), maxU = std::max(maxU, pu);
            minV = std::min(minV, pv), maxV = std::max(maxV, pv);
        }
        const double area = (maxU - minU) * (maxV - minV);
        if (area >= best - 1e-9) continue;
        best = area;
        angle = degrees;
        const auto at = [&](double pu, double pv) { return PointD{pu * u.x + pv * v.x, pu * u.y + pv * v.y}; };
        corners = {at(minU, minV), at(maxU, minV), at(maxU, maxV), at(minU, maxV)};
    }
}

}  // namespace

std::vector<Blob> FindBlobs(const GrayImage& image, int threshold, size_t limit, int joinPixels) {
    std::vector<Blob> blobs;
    if (image.Empty()) return blobs;
    // Cells small enough to keep symbols apart, large enough that a join
    // reaches only a few cells.
    const int base = std::max(2, static_cast<int>(std::sqrt(double(image.Width()) * image.Height() / 400000.0)) + 2);
    const int cell = std::max(base, joinPixels / 2);
    const int gw = (image.Width() + cell - 1) / cell;
    const int gh = (image.Height() + cell - 1) / cell;
    std::vector<uint8_t> dark(static_cast<size_t>(gw) * gh, 0);
    // A cell is dark once one pixel is: rows of cells on several threads.
    constexpr int kCellRowsPerPart = 16;
    ForEachPart(static_cast<size_t>((gh + kCellRowsPerPart - 1) / kCellRowsPerPart), [&](size_t part) {
        const int cy0 = static_cast<int>(part) * kCellRowsPerPart, cy1 = std::min(gh, cy0 + kCellRowsPerPart);
        for (int y = cy0 * cell; y < std::min(image.Height(), cy1 * cell); ++y) {
            const uint8_t* row = image.Row(y);
            uint8_t* cells = dark.data() + static_cast<size_t>(y / cell) * gw;
            for (int cx = 0; cx < gw; ++cx) {
                if (cells[cx]) continue;
                const int x1 = std::min(image.Width(), (cx + 1) * cell);
                for (int x = cx * cell; x < x1; ++x) {
                    if (row[x] < threshold) {
                        cells[cx] = 1;
                        break;
                    }
                }
            }
        }
    });

    // Dark cells less than `joinPixels` apart belong together.
    const int reach = std::max(1, (joinPixels + cell - 1) / cell);
    std::vector<int> label(dark.size(), -1);
    std::vector<int> stack;
    int count = 0;
    struct Extent {
        int id, x0, y0, x1, y1, cells;
    };
    std::vector<Extent> extents;
    for (int start = 0; start < gw * gh; ++start) {
        if (!dark[static_cast<size_t>(start)] || label[static_cast<size_t>(start)] >= 0) continue;
        Extent e{count, gw, gh, -1, -1, 0};
        label[static_cast<size_t>(start)] = count;
        stack.assign(1, start);
        while (!stack.empty()) {
            const int c = stack.back();
            stack.pop_back();
            const int cx = c % gw, cy = c / gw;
            e.x0 = std::min(e.x0, cx);
            e.y0 = std::min(e.y0, cy);
            e.x1 = std::max(e.x1, cx);
            e.y1 = std::max(e.y1, cy);
            ++e.cells;
            for (int dy = -reach; dy <= reach; ++dy) {
                for (int dx = -reach; dx <= reach; ++dx) {
                    const int nx = cx + dx, ny = cy + dy;
                    if (nx < 0 || ny < 0 || nx >= gw || ny >= gh) continue;
                    const size_t n = static_cast<size_t>(ny) * gw + nx;
                    if (dark[n] && label[n] < 0) {
                        label[n] = count;
                        stack.push_back(static_cast<int>(n));
                    }
                }
            }
        }
        extents.push_back(e);
        ++count;
    }

    std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) {
        return (a.x1 - a.x0 + 1) * (a.y1 - a.y0 + 1) > (b.x1 - b.x0 + 1) * (b.y1 - b.y0 + 1);
    });
    for (const Extent& e : extents) {
        if (blobs.size() >= limit) break;
        const int w = (e.x1 - e.x0 + 1) * cell, h = (e.y1 - e.y0 + 1) * cell;
        if (w < 10 || h < 10 || e.cells < 4) continue;
        // Tight pixel bounds inside the blob's cells, and the outline: the
        // outer corners of each row's first and last pixel.
        const int px0 = e.x0 * cell, py0 = e.y0 * cell;
        const int px1 = std::min(image.Width(), (e.x1 + 1) * cell);
        const int py1 = std::min(image.Height(), (e.y1 + 1) * cell);
        int left = px1, top = py1, right = px0 - 1, bottom = py0 - 1;
        // The outline's points at each height: the outer corners of the
        // row's first and last pixel, and those of the row above.
        HullCandidates outline;
        int previousFirst = -1, previousLast = -1;
        for (int y = py0; y < py1; ++y) {
            const uint8_t* row = image.Row(y);
            int first = -1, last = -1;
            for (int x = px0; x < px1; ++x) {
                if (row[x] >= threshold) continue;
                const size_t c = static_cast<size_t>(y / cell) * gw + x / cell;
                if (label[c] != e.id) continue;
                if (first < 0) first = x;
                last = x;
            }
            if (first < 0) {
                if (previousFirst >= 0) outline.Add(y, previousFirst, previousLast + 1.0);
                previousFirst = -1;
                continue;
            }
            left = std::min(left, first);
            right = std::max(right, last);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            if (previousFirst < 0) {
                outline.Add(y, first, last + 1.0);
            } else {
                outline.Add(y, std::min(first, previousFirst), std::max(last, previousLast) + 1.0);
            }
            previousFirst = first;
            previousLast = last;
        }
        if (right < left) continue;
        if (previousFirst >= 0) outline.Add(py1, previousFirst, previousLast + 1.0);
        Blob blob;
        blob.box = BoxD{double(left), double(top), double(right + 1), double(bottom + 1)};
        SmallestRectangle(ConvexHull(outline.Points()), blob.box, blob.angle, blob.rectangle);
        blobs.push_back(blob);
    }
    return blobs;
}

namespace {

// Along eight rays from (cx, cy), rings are dark or light together.
bool RingsAround(const GrayImage& image, double cx, double cy, int radius, int threshold) {
    int darkRings = 0, lightRings = 0, changes = 0;
    bool previous = false;
    static const double kRayX[8] = {1, std::cos(kPi / 4), 0, -std::cos(kPi / 4), -1, -std::cos(kPi / 4), 0, std::cos(kPi / 4)};
    static const double kRayY[8] = {0, std::sin(kPi / 4), 1, std::sin(kPi / 4), 0, -std::sin(kPi / 4), -1, -std::sin(kPi / 4)};
    for (int d = 0; d <= radius; ++d) {
        int dark = 0;
        for (int ray = 0; ray < 8; ++ray) {
            const int x = static_cast<int>(cx + d * kRayX[ray]), y = static_cast<int>(cy + d * kRayY[ray]);
            if (x < 0 || y < 0 || x >= image.Width() || y >= image.Height()) return false;
            dark += image.At(x, y) < threshold;
        }
        const bool ring = dark >= 4;
        darkRings += dark >= 7;
        lightRings += dark <= 1;
        if (d > 0 && ring != previous) ++changes;
        previous = ring;
    }
    const double samples = radius + 1;
    return darkRings + lightRings >= 0.8 * samples && darkRings >= 0.25 * samples &&
           lightRings >= 0.25 * samples && changes >= 3;
}

}  // namespace

bool HasBullseye(const GrayImage& image, const BoxD& box, int threshold) {
    const double size = std::min(box.Width(), box.Height());
    const int radius = static_cast<int>(0.1 * size);
    if (radius < 6) return false;
    // The rings' middle lies near, not exactly at, the middle of the box.
    const double cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    const int reach = static_cast<int>(0.08 * size);
    // At most about 25 x 25 middles are tried, however large the blob.
    const int step = std::max(2, reach / 12);
    for (int dy = -reach; dy <= reach; dy += step) {
        for (int dx = -reach; dx <= reach; dx += step) {
            if (RingsAround(image, cx + dx, cy + dy, radius, threshold)) return true;
        }
    }
    return false;
}

Quad TurnCorners(const Quad& quad, int quarterTurns) {
    const int k = ((quarterTurns % 4) + 4) % 4;
    Quad out;
    for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = quad[static_cast<size_t>((i - k + 4) % 4)];
    return out;
}

}  // namespace imaging
