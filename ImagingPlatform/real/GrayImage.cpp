/*
 * Allocates, clears and inverts owned grayscale images, paints convex quadrilaterals on them,
 * copies or box-averages regions of strided sources, builds rotated and scaled frames of a page,
 * and picks a dark/light threshold. MakeFrame sizes the frame with TurnedSides and sets the
 * FrameMap before sampling through it. Right angles at scale 1 go through CopyTurned as
 * whole-pixel copies; other frames are sampled bilinearly in fixed point. Frames of at least 1<<20
 * pixels, and reductions of more than 32 output rows, are split into row parts run through
 * ForEachPart. CopyRegion offers shared pixels to the next allocation through AdoptNextPixels and
 * must withdraw the offer right after making its image.
 */
#include "ImagingPlatform/real/GrayImage.h"

#include "ImagingPlatform/real/Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace imaging {

// Allocating through Unfilled skips any zeroing, so every pixel is written once, by the memset; an
// empty image has no pixels to fill.
GrayImage::GrayImage(int width, int height, uint8_t fill) : GrayImage(Unfilled(width, height)) {
    if (!pixels_.empty()) std::memset(pixels_.data(), fill, pixels_.size());
}

GrayImage GrayImage::Unfilled(int width, int height) {
    GrayImage image;
    image.Reset(width, height);
    return image;
}

void GrayImage::Reset(int width, int height) {
    // Negative sizes clamp to 0, so a -3 x 10 request gives an empty image rather than a huge
    // allocation.
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    pixels_.resize(static_cast<size_t>(width_) * height_);
}

void GrayImage::Invert() {
    for (uint8_t& p : pixels_) p = static_cast<uint8_t>(255 - p);
}

void GrayImage::FillQuad(const Quad& quad, uint8_t value) {
    const BoxD box = BoundingBox(quad);
    // Only rows inside the image are scanned, so a quad partly off the image paints just its
    // visible part.
    const int y0 = std::max(0, static_cast<int>(std::floor(box.top)));
    const int y1 = std::min(height_, static_cast<int>(std::ceil(box.bottom)));
    for (int y = y0; y < y1; ++y) {
        // The row's span inside the polygon, sampled at the row's centre and
        // widened by half a pixel so that the painted area covers the edges.
        const double cy = y + 0.5;
        double lo = 1e18, hi = -1e18;
        for (int i = 0; i < 4; ++i) {
            const PointD& a = quad[i];
            const PointD& b = quad[(i + 1) % 4];
            // The edge's row range is widened by half a pixel, so rows whose centre falls just
            // past a corner still meet the edges there.
            const double ymin = std::min(a.y, b.y) - 0.5, ymax = std::max(a.y, b.y) + 0.5;
            if (cy < ymin || cy > ymax) continue;
            double x;
            // A horizontal edge has no single crossing: both its ends bound the span.
            if (std::fabs(b.y - a.y) < 1e-9) {
                lo = std::min({lo, a.x, b.x});
                hi = std::max({hi, a.x, b.x});
                continue;
            }
            // The widened range can put the row centre beyond the edge's ends; clamping t takes
            // the nearer end instead of extrapolating.
            const double t = std::clamp((cy - a.y) / (b.y - a.y), 0.0, 1.0);
            x = a.x + t * (b.x - a.x);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        // No edge reached this row, so the span is still inverted and nothing is painted.
        if (lo > hi) continue;
        // Example: lo 10.2 and hi 20.7 give x0 = floor(9.7) = 9 and x1 = ceil(21.2) = 22, painting
        // columns 9 through 21.
        const int x0 = std::max(0, static_cast<int>(std::floor(lo - 0.5)));
        const int x1 = std::min(width_, static_cast<int>(std::ceil(hi + 0.5)));
        if (x0 < x1) std::memset(Row(y) + x0, value, static_cast<size_t>(x1 - x0));
    }
}

GrayImage CopyRegion(const uint8_t* source, int stride, int left, int top, int width, int height) {
    const size_t size = size_t(std::max(0, width)) * size_t(std::max(0, height));
    // Only a source whose rows are packed and start at its first byte can be shared as it stands.
    if (left == 0 && top == 0 && stride == width && size > 0) {
        // A whole page in sharable memory: its copy shares the pixels that
        // neither writes.
        if (void* shared = CopyOnWritePixels(source, size)) {
            // The shared block is offered to the next pixel allocation and withdrawn right after,
            // so no later image takes it; Data() shows whether this image did, otherwise the block
            // is freed and a plain copy follows.
            AdoptNextPixels(shared, size);
            GrayImage image = GrayImage::Unfilled(width, height);
            AdoptNextPixels(nullptr, 0);
            if (image.Data() == shared) return image;
            FreePixels(shared);
        }
    }
    GrayImage image = GrayImage::Unfilled(width, height);
    for (int y = 0; y < height; ++y) {
        // Row by row, because the source stride can differ from the width.
        std::memcpy(image.Row(y), source + static_cast<size_t>(top + y) * stride + left,
                    static_cast<size_t>(width));
    }
    return image;
}

void ReduceRegionInto(const uint8_t* source, int stride, int left, int top, int width, int height, int outWidth,
                      int outHeight, uint8_t* out) {
    if (outWidth <= 0 || outHeight <= 0) return;
    if (width <= 0 || height <= 0) {
        // An empty source reduces to a white output.
        std::fill(out, out + size_t(outWidth) * size_t(outHeight), uint8_t(255));
        return;
    }
    // Each output column sums the source columns [x0[u], x0[u + 1]); rows likewise.
    std::vector<int> x0(static_cast<size_t>(outWidth) + 1);
    // Example: width 10 to outWidth 4 gives x0 = 0, 2, 5, 7, 10, so output columns average 2, 3, 2
    // and 3 source columns; the 64-bit product keeps u * width from overflowing.
    for (int u = 0; u <= outWidth; ++u) x0[static_cast<size_t>(u)] = static_cast<int>(int64_t(u) * width / outWidth);
    constexpr int kRowsPerPart = 32;
    // Each part of 32 output rows has its own column sums, so parts can run at once without
    // sharing a buffer.
    ForEachPart(static_cast<size_t>((outHeight + kRowsPerPart - 1) / kRowsPerPart), [&](size_t part) {
        // An output row's source rows are summed column by column first.
        std::vector<uint32_t> columns(static_cast<size_t>(width));
        const int first = static_cast<int>(part) * kRowsPerPart;
        for (int v = first; v < std::min(outHeight, first + kRowsPerPart); ++v) {
            const int y0 = static_cast<int>(int64_t(v) * height / outHeight);
            // When enlarging, y1 is forced past y0 so every output row reads at least one source
            // row: height 2 to 4 gives rows 0, 0, 1, 1.
            const int y1 = std::max(y0 + 1, static_cast<int>(int64_t(v + 1) * height / outHeight));
            std::fill(columns.begin(), columns.end(), 0u);
            for (int y = y0; y < y1; ++y) {
                const uint8_t* row = source + static_cast<size_t>(top + y) * stride + left;
                for (size_t x = 0; x < columns.size(); ++x) columns[x] += row[x];
            }
            uint8_t* line = out + static_cast<size_t>(v) * outWidth;
            for (int u = 0; u < outWidth; ++u) {
                const int a = x0[static_cast<size_t>(u)];
                // Likewise each output column covers at least one source column.
                const int b = std::max(a + 1, x0[static_cast<size_t>(u) + 1]);
                uint32_t sum = 0;
                for (int x = a; x < b; ++x) sum += columns[static_cast<size_t>(x)];
                const uint32_t count = static_cast<uint32_t>((b - a) * (y1 - y0));
                // Adding count / 2 rounds the mean to nearest: sum 5 over count 2 gives 3.
                line[u] = static_cast<uint8_t>((sum + count / 2) / count);
            }
        }
    });
}

GrayImage ReducedRegion(const uint8_t* source, int stride, int left, int top, int width, int height,
                        int outWidth, int outHeight) {
    if (width <= 0 || height <= 0) return GrayImage(outWidth, outHeight, 255);
    GrayImage image = GrayImage::Unfilled(outWidth, outHeight);
    // A zero output size returns the empty image without touching the source.
    if (image.Empty()) return image;
    ReduceRegionInto(source, stride, left, top, width, height, outWidth, outHeight, image.Data());
    return image;
}

namespace {

// A right angle at scale 1: every frame pixel is one page pixel, copied in
// square tiles so that both images are walked within the cache.
void CopyTurned(const GrayImage& page, int sx, int sy, int ux, int uy, int vx, int vy, int rows0, int rows1,
                GrayImage& frame) {
    // (sx, sy) is the page pixel under frame pixel (0, 0), (ux, uy) the page step per frame column
    // and (vx, vy) per frame row; each is a whole-pixel unit step.
    constexpr int kTile = 64;
    const int pw = page.Width(), ph = page.Height();
    const uint8_t* data = page.Data();
    // The same steps as offsets into the packed page rows.
    const ptrdiff_t du = ptrdiff_t(uy) * pw + ux;
    const ptrdiff_t dv = ptrdiff_t(vy) * pw + vx;
    const auto inside = [&](int u, int v) {
        const int x = sx + u * ux + v * vx, y = sy + u * uy + v * vy;
        return x >= 0 && y >= 0 && x < pw && y < ph;
    };
    for (int v0 = rows0; v0 < rows1; v0 += kTile) {
        const int v1 = std::min(rows1, v0 + kTile);
        for (int u0 = 0; u0 < frame.Width(); u0 += kTile) {
            const int u1 = std::min(frame.Width(), u0 + kTile);
            // The map is affine: a tile whose corners lie on the page lies on it whole.
            const bool whole = inside(u0, v0) && inside(u1 - 1, v0) && inside(u0, v1 - 1) && inside(u1 - 1, v1 - 1);
            for (int v = v0; v < v1; ++v) {
                uint8_t* out = frame.Row(v);
                if (whole) {
                    // A tile wholly on the page is read by walking a pointer, with no bounds test
                    // per pixel.
                    const uint8_t* in = data + ptrdiff_t(sy + u0 * uy + v * vy) * pw + (sx + u0 * ux + v * vx);
                    for (int u = u0; u < u1; ++u, in += du) out[u] = *in;
                    continue;
                }
                // Pixels of an edge tile are tested one by one; those off the page are white.
                for (int u = u0; u < u1; ++u) out[u] = inside(u, v) ? data[dv * v + du * u + ptrdiff_t(sy) * pw + sx] : 255;
            }
        }
    }
}

// The sides of the box that holds a `width` x `height` image turned by
// `angleDegrees` and scaled by `scale`.
std::pair<double, double> TurnedSides(int width, int height, double angleDegrees, double scale) {
    const double rad = Radians(angleDegrees);
    // Example: 100 x 50 at 90 degrees gives 50 x 100; at 45 degrees both sides are 150 * 0.707,
    // about 106.
    const double c = std::fabs(std::cos(rad)), s = std::fabs(std::sin(rad));
    const double w = width, h = height;
    return {scale * (w * c + h * s), scale * (w * s + h * c)};
}

}  // namespace

double TurnedPixels(int width, int height, double angleDegrees, double scale) {
    const auto [w, h] = TurnedSides(width, height, angleDegrees, scale);
    return w * h;
}

GrayImage MakeFrame(const GrayImage& page, double angleDegrees, double scale, FrameMap& map) {
    GrayImage frame;
    MakeFrame(page, angleDegrees, scale, map, frame);
    return frame;
}

void MakeFrame(const GrayImage& page, double angleDegrees, double scale, FrameMap& map, GrayImage& frame) {
    const auto [sideW, sideH] = TurnedSides(page.Width(), page.Height(), angleDegrees, scale);
    const double w = page.Width(), h = page.Height();
    // The small subtraction keeps a floating residue such as 50.0000001 from adding a column; a
    // frame is never smaller than 1 x 1.
    const int fw = std::max(1, static_cast<int>(std::ceil(sideW - 1e-6)));
    const int fh = std::max(1, static_cast<int>(std::ceil(sideH - 1e-6)));
    // The page centre maps to the frame centre, so the turned page sits in the middle of its
    // bounding box.
    map = FrameMap(angleDegrees, scale, {w / 2, h / 2}, {fw / 2.0, fh / 2.0});
    frame.Reset(fw, fh);
    // Rows are made in blocks, large frames on several threads.
    constexpr int kBlockRows = 128;
    // Example: a 2000 x 1000 frame has 2M pixels and is split into ceil(1000 / 128) = 8 blocks;
    // smaller frames are made as one block.
    const size_t blocks = double(fw) * fh >= double(1 << 20) ? static_cast<size_t>((fh + kBlockRows - 1) / kBlockRows) : 1;
    const int blockRows = blocks == 1 ? fh : kBlockRows;

    // The map is affine, so the page position of frame pixel (0, 0)'s centre and the page steps
    // per frame column and row give every other pixel.
    const PointD origin = map.ToPage(PointD{0.5, 0.5});
    const PointD stepU = [&] {
        const PointD p = map.ToPage(PointD{1.5, 0.5});
        return PointD{p.x - origin.x, p.y - origin.y};
    }();
    const PointD stepV = [&] {
        const PointD p = map.ToPage(PointD{0.5, 1.5});
        return PointD{p.x - origin.x, p.y - origin.y};
    }();
    const int pw = page.Width(), ph = page.Height();
    // Only scale 1 at multiples of 90 degrees maps pixel centres onto pixel centres.
    const bool exact = scale == 1.0 && std::fmod(std::fabs(angleDegrees), 90.0) == 0.0;
    if (exact) {
        // Whole-pixel steps: a plain copy in another order.
        const int sx = static_cast<int>(std::lround(origin.x - 0.5)), sy = static_cast<int>(std::lround(origin.y - 0.5));
        const int ux = static_cast<int>(std::lround(stepU.x)), uy = static_cast<int>(std::lround(stepU.y));
        const int vx = static_cast<int>(std::lround(stepV.x)), vy = static_cast<int>(std::lround(stepV.y));
        ForEachPart(blocks, [&](size_t block) {
            const int v0 = static_cast<int>(block) * blockRows;
            CopyTurned(page, sx, sy, ux, uy, vx, vy, v0, std::min(fh, v0 + blockRows), frame);
        });
        return;
    }

    // Bilinear in 16.16 fixed point with 8-bit weights.
    constexpr int64_t kOne = 1 << 16;
    const int64_t sux = std::llround(stepU.x * kOne), suy = std::llround(stepU.y * kOne);
    // The last pixel index in 16.16, where a whole value is a pixel centre.
    const int64_t maxX = int64_t(pw - 1) * kOne, maxY = int64_t(ph - 1) * kOne;
    // The steps along a row for which `p + u * step` stays within [lo, hi].
    const auto within = [fw](int64_t p, int64_t step, int64_t lo, int64_t hi, int& first, int& last) {
        if (step == 0) {
            // With no step, the row is either wholly inside or wholly outside the range.
            if (p < lo || p > hi) last = first - 1;
            return;
        }
        int64_t a = step > 0 ? lo - p : hi - p, b = step > 0 ? hi - p : lo - p;
        if (step < 0) a = -a, b = -b;
        const int64_t m = std::abs(step);
        // ceil(a / m) and floor(b / m) for either sign
        const int64_t from = a >= 0 ? (a + m - 1) / m : -((-a) / m);
        const int64_t to = b >= 0 ? b / m : -((-b + m - 1) / m);
        first = static_cast<int>(std::clamp<int64_t>(std::max<int64_t>(first, from), 0, fw));
        last = static_cast<int>(std::clamp<int64_t>(std::min<int64_t>(last, to), -1, fw - 1));
    };
    const auto makeRow = [&](int v) {
        uint8_t* out = frame.Row(v);
        // Subtracting half a pixel moves into index space, where integers are pixel centres.
        const int64_t px0 = std::llround((origin.x + v * stepV.x - 0.5) * kOne);
        const int64_t py0 = std::llround((origin.y + v * stepV.y - 0.5) * kOne);
        const auto sample = [&](int u) -> uint8_t {
            const int64_t px = px0 + u * sux, py = py0 + u * suy;
            // Points more than half a pixel off the page are white; those within that border clamp
            // to the edge pixel.
            if (px < -kOne / 2 || py < -kOne / 2 || px > maxX + kOne / 2 || py > maxY + kOne / 2) return 255;
            const int64_t cx = std::clamp<int64_t>(px, 0, maxX), cy = std::clamp<int64_t>(py, 0, maxY);
            const int x0 = static_cast<int>(cx >> 16), y0 = static_cast<int>(cy >> 16);
            const int x1 = std::min(x0 + 1, pw - 1), y1 = std::min(y0 + 1, ph - 1);
            // The top 8 fraction bits become weights from 0 to 255 for the right and lower
            // neighbours.
            const int fx = static_cast<int>((cx & 0xFFFF) >> 8), fy = static_cast<int>((cy & 0xFFFF) >> 8);
            const uint8_t* r0 = page.Row(y0);
            const uint8_t* r1 = page.Row(y1);
            const int top = r0[x0] * (256 - fx) + r0[x1] * fx;
            const int bottom = r1[x0] * (256 - fx) + r1[x1] * fx;
            // The weights total 65536, so half of it rounds: pixels 0 and 255 with fx 128, fy 0
            // give (32640 * 256 + 32768) >> 16 = 128.
            return static_cast<uint8_t>((top * (256 - fy) + bottom * fy + (1 << 15)) >> 16);
        };
        // Inside [0, max - 1] both neighbours exist and nothing clamps.
        int first = 0, last = fw - 1;
        // Capping at max minus one pixel keeps x0 + 1 and y0 + 1 on the page, so the inner loop
        // needs no clamping.
        within(px0, sux, 0, maxX - kOne, first, last);
        within(py0, suy, 0, maxY - kOne, first, last);
        // With no interior the whole row goes through the checked sampler.
        if (first > last) first = fw, last = fw - 1;
        int u = 0;
        for (; u < first; ++u) out[u] = sample(u);
        int64_t px = px0 + u * sux, py = py0 + u * suy;
        for (; u < last + 1; ++u, px += sux, py += suy) {
            const int x0 = static_cast<int>(px >> 16), y0 = static_cast<int>(py >> 16);
            const int fx = static_cast<int>((px & 0xFFFF) >> 8), fy = static_cast<int>((py & 0xFFFF) >> 8);
            const uint8_t* r0 = page.Row(y0) + x0;
            // The lower neighbour is one page row further on.
            const uint8_t* r1 = r0 + pw;
            const int top = r0[0] * (256 - fx) + r0[1] * fx;
            const int bottom = r1[0] * (256 - fx) + r1[1] * fx;
            out[u] = static_cast<uint8_t>((top * (256 - fy) + bottom * fy + (1 << 15)) >> 16);
        }
        for (; u < fw; ++u) out[u] = sample(u);
    };
    ForEachPart(blocks, [&](size_t block) {
        const int v0 = static_cast<int>(block) * blockRows;
        for (int v = v0; v < std::min(fh, v0 + blockRows); ++v) makeRow(v);
    });
}

int DarkThreshold(const GrayImage& image) {
    if (image.Empty()) return 128;
    long histogram[256] = {0};
    // The grid step keeps the sample near 250000 pixels: a 2000 x 2000 image takes every 4th row
    // and column.
    const int step = std::max(1, static_cast<int>(std::sqrt(double(image.Width()) * image.Height() / 250000.0)));
    long total = 0;
    for (int y = 0; y < image.Height(); y += step) {
        const uint8_t* row = image.Row(y);
        for (int x = 0; x < image.Width(); x += step) {
            ++histogram[row[x]];
            ++total;
        }
    }
    double sum = 0;
    for (int i = 0; i < 256; ++i) sum += double(i) * histogram[i];
    double sumBelow = 0, best = -1;
    long below = 0;
    int first = 127, last = 127;
    // Threshold t splits values up to t from those above it; t stops at 254 so both sides can hold
    // pixels.
    for (int t = 0; t < 255; ++t) {
        below += histogram[t];
        sumBelow += double(t) * histogram[t];
        const long above = total - below;
        if (below == 0 || above == 0) continue;
        const double meanBelow = sumBelow / below;
        const double meanAbove = (sum - sumBelow) / above;
        // Otsu's between-class variance times the squared sample count, which ranks splits the
        // same way.
        const double between = double(below) * above * (meanAbove - meanBelow) * (meanAbove - meanBelow);
        // A plateau of equal splits (a two-tone page) takes its middle.
        if (between > best * (1 + 1e-12)) {
            best = between;
            first = last = t;
        } else if (between >= best * (1 - 1e-12)) {
            last = t;
        }
    }
    // Example: a page of only 0 and 255 ties every t from 0 to 254, giving 127 + 1 = 128; a single
    // grey value leaves first and last at 127, also giving 128.
    return (first + last) / 2 + 1;
}

}  // namespace imaging
