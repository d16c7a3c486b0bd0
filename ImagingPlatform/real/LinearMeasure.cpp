#include "ImagingPlatform/real/LinearMeasure.h"

#include "ImagingPlatform/ImagingPlatform.h"
#include "ImagingPlatform/real/LinearLocator.h"

#include <algorithm>
#include <cmath>

namespace imaging {
namespace {

// The kind of a linear symbol that the engines reported as `read.kind`.
Kind FoundKind(const Detection& read, int bands) {
    if (read.kind == Kind::kCode128 && read.gs1) return Kind::kGs1_128;
    if (read.kind == Kind::kDataBar && bands > 1) return Kind::kDataBarStacked;
    if (read.kind == Kind::kDataBarExpanded && bands > 1) return Kind::kDataBarExpandedStacked;
    return read.kind;
}

// The scan direction class of a symbol standing at `angle` (hundredths of a degree).
uint32_t DirectionOf(int angle) {
    const int a = std::abs(angle) % 9000;
    if (a > 2250 && a < 6750) return IMG_DIR_DIAGONAL;
    const int b = std::abs(angle);
    return (b <= 2250 || b >= 15750) ? IMG_DIR_HORIZONTAL : IMG_DIR_VERTICAL;
}

}  // namespace

Outline MeasureUpright(const GrayImage& frame, const Detection& read) {
    Outline outline;
    const BoxD bars = Bars(read);
    const int y0 = std::clamp(static_cast<int>(std::floor(bars.top)), 0, frame.Height() - 1);
    const int y1 = std::clamp(static_cast<int>(std::ceil(bars.bottom)), y0 + 1, frame.Height());
    outline.middle = (y0 + y1 - 1) / 2;
    const bool dataBar = IsDataBar(read.kind);
    outline.module = ModuleWidth(frame, bars.left, bars.right, outline.middle);
    double x0 = bars.left, x1 = bars.right;
    ExtendEnds(frame, outline.middle, 2.5 * outline.module, x0, x1);
    BoxD box = dataBar ? GrowStack(frame, x0, x1, y0, y1, outline.module, 8) : GrowRows(frame, x0, x1, y0, y1);
    box.left = std::min(box.left, x0);
    box.right = std::max(box.right, x1);
    box.top = std::min(box.top, double(y0));
    box.bottom = std::max(box.bottom, double(y1));
    outline.box = box;
    outline.bands = dataBar ? CountBands(frame, box) : 1;
    // The rows of a stacked DataBar Expanded alternate in direction, so the
    // direction of the row an engine read tells nothing: it reads as upright.
    outline.reversed = read.reversed && !(read.kind == Kind::kDataBarExpanded && outline.bands > 1);
    outline.quad = BoxQuad(box, outline.reversed);
    return outline;
}

namespace {

// The largest lean of a symbol in the frame nearest to it, with a margin:
// frames stand 45 degrees apart.
constexpr double kFramesLean = 35;

// Rows that follow one another with their bars a pixel aside look alike:
// bars leaning 45 degrees (a symbol read in a frame turned that far from it)
// grow into a box far taller than the symbol. The lean is measured, and the
// symbol measured again, within a box no taller than it is wide around the
// decoded row.
BoxD LeanBox(const Outline& outline) {
    BoxD box = outline.box;
    const double half = box.Width() / 2;
    box.top = std::max(box.top, std::min(outline.middle - half, box.bottom - box.Width()));
    box.bottom = std::min(box.bottom, box.top + box.Width());
    return box;
}

// Measures a symbol that stands `skew` degrees turned in its frame again, in
// a copy of its surround turned so that it stands upright.
void MeasureTurned(const GrayImage& frame, const Detection& read, double skew, Outline& outline) {
    const BoxD box = LeanBox(outline);
    const bool dataBar = IsDataBar(read.kind);
    const double grow = 0.6 * std::max(box.Width(), box.Height()) + 8;
    const int left = std::max(0, static_cast<int>(box.left - grow));
    const int top = std::max(0, static_cast<int>(box.top - grow));
    const int right = std::min(frame.Width(), static_cast<int>(box.right + grow));
    const int bottom = std::min(frame.Height(), static_cast<int>(box.bottom + grow));
    const GrayImage part = CopyRegion(frame.Data(), frame.Width(), left, top, right - left, bottom - top);
    FrameMap local;
    const GrayImage upright = MakeFrame(part, skew, 1, local);
    const BoxD bars = Bars(read);
    const PointD seed = local.ToFrame(PointD{(bars.left + bars.right) / 2 - left, outline.middle + 0.5 - top});
    // The decoded row crosses the symbol from its first bar to its last:
    // its ends stand over them upright. A symbol leaning further than its
    // own frames allow was read in a frame turned far from it, most often
    // because neighbours crowd its quiet zones: bars beyond those ends,
    // without a quiet zone between, are another symbol.
    const bool crowded = std::fabs(skew) > kFramesLean;
    const double end0 = local.ToFrame(PointD{bars.left - left, outline.middle + 0.5 - top}).x;
    const double end1 = local.ToFrame(PointD{bars.right - left, outline.middle + 0.5 - top}).x;
    // The decoded row may cross the symbol near an edge: rows around it
    // are tried too, and the largest symbol wins.
    double bestArea = 0;
    for (double offset : {0.0, -0.15, 0.15, -0.3, 0.3}) {
        BarSpan span;
        const int row = static_cast<int>(seed.y + offset * box.Height());
        if (!ExtendSeed(upright, seed.x, row, dataBar ? 9 : 5.5, span)) continue;
        if (crowded) {
            // Guard bars that the engine left out, as upright (MeasureUpright).
            double x0 = std::max(span.x0, std::min(end0, end1)), x1 = std::min(span.x1, std::max(end0, end1));
            if (x1 - x0 < 8 * span.module) continue;
            ExtendEnds(upright, row, 2.5 * span.module, x0, x1);
            span.x0 = x0;
            span.x1 = x1;
        }
        const BoxD turned = dataBar ? GrowStack(upright, span.x0, span.x1, row, row + 1, span.module, 8)
                                    : GrowRows(upright, span.x0, span.x1, row, row + 1);
        if (turned.Area() <= bestArea) continue;
        Quad measured = local.ToPage(BoxQuad(turned, outline.reversed));
        for (PointD& p : measured) p = {p.x + left, p.y + top};
        // Bars grown past the frame's edge are noise, not the symbol.
        if (!PlausibleOutline(measured, BoxD{0, 0, double(frame.Width()), double(frame.Height())}, 2)) continue;
        bestArea = turned.Area();
        outline.quad = measured;
        if (dataBar) outline.bands = CountBands(upright, turned);
    }
}

// The surround of an upright symbol in its frame: its box grown up and down
// over rows that are not blank, and sideways up to the first quiet zone, at
// most its own size each way.
BoxD Surround(const GrayImage& frame, const Outline& outline, bool dataBar) {
    BoxD s = outline.box;
    const int x0 = static_cast<int>(s.left), x1 = static_cast<int>(std::ceil(s.right));
    const int height = static_cast<int>(std::ceil(s.Height()));
    const int tolerance = FlatTolerance(frame, outline.middle, s.left, s.right);
    for (int step : {-1, 1}) {
        int last = step < 0 ? static_cast<int>(s.top) : static_cast<int>(std::ceil(s.bottom)) - 1;
        int blank = 0;
        for (int y = last + step, n = 0; y >= 0 && y < frame.Height() && n < height && blank < 2; y += step, ++n) {
            if (FlatRow(frame, y, x0, x1, tolerance)) {
                ++blank;
            } else {
                blank = 0;
                last = y;
            }
        }
        if (step < 0) s.top = last;
        else s.bottom = last + 1;
    }
    const int quiet = static_cast<int>(std::ceil(std::max(4.0, (dataBar ? 10 : 6) * outline.module)));
    const int width = static_cast<int>(std::ceil(s.Width()));
    const int top = static_cast<int>(outline.box.top), bottom = static_cast<int>(std::ceil(outline.box.bottom));
    double left = s.left, right = s.right;
    for (int i = 0; i < 3; ++i) {
        const int y = top + (bottom - top) * (2 * i + 1) / 6;
        left = std::min(left, double(FlatReach(frame, y, x0, -1, quiet, width, tolerance)));
        right = std::max(right, double(FlatReach(frame, y, x1 - 1, 1, quiet, width, tolerance) + 1));
    }
    s.left = left;
    s.right = right;
    return s;
}

}  // namespace

bool IsDataBar(Kind kind) {
    return kind == Kind::kDataBar || kind == Kind::kDataBarExpanded;
}

Outline Measure(const GrayImage& frame, const Detection& read) {
    Outline outline = MeasureUpright(frame, read);
    const double skew = EstimateSkew(frame, LeanBox(outline), outline.middle);
    if (std::fabs(skew) >= 1.5) MeasureTurned(frame, read, skew, outline);
    return outline;
}

double RowsAcross(const Outline& outline) {
    // The quad's corners in reading order: along the bars' rows, then down.
    const Quad& q = outline.quad;
    const double dx = q[1].x - q[0].x, dy = q[1].y - q[0].y;
    const double width = std::hypot(dx, dy), height = std::hypot(q[3].x - q[0].x, q[3].y - q[0].y);
    if (width <= 0 || height <= 0 || std::fabs(dx) < 1e-9) return outline.box.Height();
    // A row leaves a symbol leaning by a from its top edge to its bottom
    // edge over the width's rise: those rows lie on part of it only.
    const double cosine = std::fabs(dx) / width, tangent = std::fabs(dy / dx);
    return std::clamp(height / cosine - width * cosine * tangent, 0.0, outline.box.Height());
}

Detection LinearDetection(const GrayImage& frame, const FrameMap& map, const Detection& read,
                          const Outline& outline) {
    Detection detection;
    detection.kind = FoundKind(read, outline.bands);
    detection.bytes = read.bytes;
    detection.quad = map.ToPage(outline.quad);
    detection.direction = DirectionOf(AngleHundredths(detection.quad));
    detection.surround = map.ToPage(BoxQuad(Surround(frame, outline, IsDataBar(read.kind)), false));
    return detection;
}

}  // namespace imaging
