/*
 * Plane geometry shared by the reading steps: boxes and four-corner quads in image coordinates
 * with y growing downward, and tests on them. FrameMap relates page coordinates to a frame that is
 * the page turned by an angle about a centre and scaled. ToFrame places page points in the frame,
 * and ToPage inverts it so that corners found in a frame can be reported on the page.
 */
#include "ImagingPlatform/real/Geometry.h"

#include <algorithm>
#include <cmath>

namespace imaging {

// Starting from corner 0 avoids any sentinel extremes.
BoxD BoundingBox(const Quad& quad) {
    BoxD box{quad[0].x, quad[0].y, quad[0].x, quad[0].y};
    for (const PointD& p : quad) {
        box.left = std::min(box.left, p.x);
        box.top = std::min(box.top, p.y);
        box.right = std::max(box.right, p.x);
        box.bottom = std::max(box.bottom, p.y);
    }
    return box;
}

// For disjoint boxes the result has left > right or top > bottom; nothing here clamps it.
BoxD Intersect(const BoxD& a, const BoxD& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

BoxD Union(const BoxD& a, const BoxD& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Example: widths 100 and 40 with 30 columns shared: 30 >= 0.7 x 40 = 28, so true.
bool SameColumns(const BoxD& a, const BoxD& b) {
    const double overlap = std::min(a.right, b.right) - std::max(a.left, b.left);
    return overlap >= 0.7 * std::min(a.Width(), b.Width());
}

PointD Center(const Quad& quad) {
    PointD c;
    for (const PointD& p : quad) {
        c.x += p.x / 4;
        c.y += p.y / 4;
    }
    return c;
}

// Reversed starts at the bottom-right, so the corners read as a symbol turned 180 degrees.
Quad BoxQuad(const BoxD& box, bool reversed) {
    const PointD tl{box.left, box.top}, tr{box.right, box.top};
    const PointD br{box.right, box.bottom}, bl{box.left, box.bottom};
    if (reversed) return {br, bl, tl, tr};
    return {tl, tr, br, bl};
}

// Each corner moves along its ray from the centre to distance length x factor + pixels; e.g. 10 x
// 1.2 + 3 = 15. A corner at the centre stays.
Quad Grown(const Quad& quad, double factor, double pixels) {
    const PointD c = Center(quad);
    Quad out;
    for (size_t i = 0; i < 4; ++i) {
        const double dx = quad[i].x - c.x, dy = quad[i].y - c.y;
        const double length = std::hypot(dx, dy);
        const double scale = length > 0 ? (length * factor + pixels) / length : 1;
        out[i] = {c.x + dx * scale, c.y + dy * scale};
    }
    return out;
}

// Inside when every nonzero edge cross product has one sign, for either winding; points on an edge
// count as inside.
bool Contains(const Quad& quad, const PointD& p) {
    int sign = 0;
    for (size_t i = 0; i < 4; ++i) {
        const PointD& a = quad[i];
        const PointD& b = quad[(i + 1) % 4];
        const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        if (cross == 0) continue;
        const int s = cross > 0 ? 1 : -1;
        if (sign != 0 && s != sign) return false;
        sign = s;
    }
    return true;
}

// Rejects corners beyond `bounds` widened by `slack`, edges shorter than 3 pixels, a turn against
// the others, and any corner sharper than 30 degrees, where the cosine exceeds cos 30.
bool PlausibleOutline(const Quad& quad, const BoxD& bounds, double slack) {
    int sign = 0;
    for (size_t i = 0; i < 4; ++i) {
        const PointD& p = quad[i];
        if (p.x < bounds.left - slack || p.x > bounds.right + slack || p.y < bounds.top - slack ||
            p.y > bounds.bottom + slack) {
            return false;
        }
        const PointD& prev = quad[(i + 3) % 4];
        const PointD& next = quad[(i + 1) % 4];
        const double ax = prev.x - p.x, ay = prev.y - p.y, bx = next.x - p.x, by = next.y - p.y;
        const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
        if (la < 3 || lb < 3) return false;
        const double cross = ax * by - ay * bx;
        const int s = cross > 0 ? 1 : -1;
        if (sign != 0 && s != sign) return false;
        sign = s;
        const double cosine = (ax * bx + ay * by) / (la * lb);
        if (cosine > std::cos(Radians(30))) return false;
    }
    return true;
}

// Direction of the edge from corner 0 to corner 1 in hundredths of a degree, counterclockwise
// positive because dy is negated. Example: (0,0) to (0,-10) gives 9000. The result lies in
// (-18000, 18000].
int AngleHundredths(const Quad& quad) {
    const double dx = quad[1].x - quad[0].x;
    const double dy = quad[1].y - quad[0].y;
    if (dx == 0 && dy == 0) return 0;
    long value = std::lround(std::atan2(-dy, dx) * 18000.0 / kPi);
    while (value <= -18000) value += 36000;
    while (value > 18000) value -= 36000;
    return static_cast<int>(value);
}

// Sine and cosine are computed once here, so each mapping is a shift, a scale and a rotation.
FrameMap::FrameMap(double angleDegrees, double scale, PointD pageCenter, PointD frameCenter)
    : angle_(angleDegrees),
      scale_(scale),
      cos_(std::cos(Radians(angleDegrees))),
      sin_(std::sin(Radians(angleDegrees))),
      pageCenter_(pageCenter),
      frameCenter_(frameCenter) {
    // Exact values for the right angles keep rotated copies pixel-exact.
    if (std::fabs(cos_) < 1e-12) cos_ = 0;
    if (std::fabs(sin_) < 1e-12) sin_ = 0;
    if (std::fabs(std::fabs(cos_) - 1) < 1e-12) cos_ = cos_ > 0 ? 1 : -1;
    if (std::fabs(std::fabs(sin_) - 1) < 1e-12) sin_ = sin_ > 0 ? 1 : -1;
}

// Example: angle 90, scale 2, both centres (0,0): page (1,0) scales to (2,0) and turns to frame
// (0,2).
PointD FrameMap::ToFrame(PointD page) const {
    const double x = (page.x - pageCenter_.x) * scale_;
    const double y = (page.y - pageCenter_.y) * scale_;
    return {cos_ * x - sin_ * y + frameCenter_.x, sin_ * x + cos_ * y + frameCenter_.y};
}

// Inverse of ToFrame: it turns by minus the angle and divides by scale, so scale must not be zero.
// Frame (0,2) from the example returns to page (1,0).
PointD FrameMap::ToPage(PointD frame) const {
    const double u = frame.x - frameCenter_.x;
    const double v = frame.y - frameCenter_.y;
    return {(cos_ * u + sin_ * v) / scale_ + pageCenter_.x, (-sin_ * u + cos_ * v) / scale_ + pageCenter_.y};
}

// Maps each corner in turn, keeping the corner order.
Quad FrameMap::ToPage(const Quad& frame) const {
    return {ToPage(frame[0]), ToPage(frame[1]), ToPage(frame[2]), ToPage(frame[3])};
}

}  // namespace imaging
