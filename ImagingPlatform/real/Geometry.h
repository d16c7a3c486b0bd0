#pragma once

// Points, quadrilaterals and the affine maps between a page and the frames
// (rotated or rescaled copies of it) in which symbols are searched.
// Coordinates are continuous: pixel (x, y) covers [x, x+1) x [y, y+1).

#include <array>

namespace imaging {

constexpr double kPi = 3.14159265358979323846;
inline double Radians(double degrees) { return degrees * kPi / 180.0; }
inline double Degrees(double radians) { return radians * 180.0 / kPi; }

struct PointD {
    double x = 0;
    double y = 0;
};

// Corners top-left, top-right, bottom-right, bottom-left as the symbol reads.
using Quad = std::array<PointD, 4>;

struct BoxD {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    double Width() const { return right - left; }
    double Height() const { return bottom - top; }
    double Area() const { return Width() > 0 && Height() > 0 ? Width() * Height() : 0; }
};

BoxD BoundingBox(const Quad& quad);
BoxD Intersect(const BoxD& a, const BoxD& b);
// The smallest box holding both.
BoxD Union(const BoxD& a, const BoxD& b);
// Whether `a` and `b` lie over mostly the same columns (a linear symbol's
// same stretch of bars): their ranges share 70% of the narrower one.
bool SameColumns(const BoxD& a, const BoxD& b);
PointD Center(const Quad& quad);

// Corners of an axis-aligned box, read left to right or, reversed, right to left
// (the symbol upside down in its frame).
Quad BoxQuad(const BoxD& box, bool reversed);

// `quad` grown away from its centre: each corner's distance times `factor`
// plus `pixels`.
Quad Grown(const Quad& quad, double factor, double pixels);

// Whether `p` lies inside the convex quadrilateral `quad` (or on its edge).
bool Contains(const Quad& quad, const PointD& p);

// Whether `quad` can be a symbol's outline inside `bounds`: convex, with
// sides of a few pixels at least, no corner sharper than 30 degrees, and no
// corner more than `slack` pixels outside the bounds.
bool PlausibleOutline(const Quad& quad, const BoxD& bounds, double slack);

// Direction of the top edge in hundredths of a degree, counterclockwise on the
// page positive, in (-18000, 18000].
int AngleHundredths(const Quad& quad);

// frame = R(angle) * scale * (page - pageCenter) + frameCenter, where R turns
// the page clockwise by `angleDegrees`, so that a symbol standing at that
// counterclockwise angle on the page lies upright in the frame.
class FrameMap {
public:
    FrameMap() = default;
    FrameMap(double angleDegrees, double scale, PointD pageCenter, PointD frameCenter);

    PointD ToFrame(PointD page) const;
    PointD ToPage(PointD frame) const;
    Quad ToPage(const Quad& frame) const;

    double AngleDegrees() const { return angle_; }
    double Scale() const { return scale_; }

private:
    double angle_ = 0;
    double scale_ = 1;
    double cos_ = 1;
    double sin_ = 0;
    PointD pageCenter_;
    PointD frameCenter_;
};

}  // namespace imaging
