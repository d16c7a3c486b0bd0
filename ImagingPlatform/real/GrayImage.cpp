#include "ImagingPlatform/real/GrayImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace imaging {

GrayImage::GrayImage(int width, int height, uint8_t fill)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      pixels_(static_cast<size_t>(width_) * height_, fill) {}

void GrayImage::Invert() {
    for (uint8_t& p : pixels_) p = static_cast<uint8_t>(255 - p);
}

void GrayImage::FillQuad(const Quad& quad, uint8_t value) {
    const BoxD box = BoundingBox(quad);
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
            const double ymin = std::min(a.y, b.y) - 0.5, ymax = std::max(a.y, b.y) + 0.5;
            if (cy < ymin || cy > ymax) continue;
            double x;
            if (std::fabs(b.y - a.y) < 1e-9) {
                lo = std::min({lo, a.x, b.x});
                hi = std::max({hi, a.x, b.x});
                continue;
            }
            const double t = std::clamp((cy - a.y) / (b.y - a.y), 0.0, 1.0);
            x = a.x + t * (b.x - a.x);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        if (lo > hi) continue;
        const int x0 = std::max(0, static_cast<int>(std::floor(lo - 0.5)));
        const int x1 = std::min(width_, static_cast<int>(std::ceil(hi + 0.5)));
        if (x0 < x1) std::memset(Row(y) + x0, value, static_cast<size_t>(x1 - x0));
    }
}

GrayImage CopyRegion(const uint8_t* source, int stride, int left, int top, int width, int height) {
    GrayImage image(width, height, 255);
    for (int y = 0; y < height; ++y) {
        std::memcpy(image.Row(y), source + static_cast<size_t>(top + y) * stride + left,
                    static_cast<size_t>(width));
    }
    return image;
}

GrayImage ReducedRegion(const uint8_t* source, int stride, int left, int top, int width, int height,
                        int outWidth, int outHeight) {
    GrayImage image(outWidth, outHeight, 255);
    if (image.Empty() || width <= 0 || height <= 0) return image;
    // Each output column sums the source columns [x0[u], x0[u + 1]); rows likewise.
    std::vector<int> x0(static_cast<size_t>(outWidth) + 1);
    for (int u = 0; u <= outWidth; ++u) x0[static_cast<size_t>(u)] = static_cast<int>(int64_t(u) * width / outWidth);
    std::vector<uint32_t> sums(static_cast<size_t>(outWidth));
    for (int v = 0; v < outHeight; ++v) {
        const int y0 = static_cast<int>(int64_t(v) * height / outHeight);
        const int y1 = std::max(y0 + 1, static_cast<int>(int64_t(v + 1) * height / outHeight));
        std::fill(sums.begin(), sums.end(), 0u);
        for (int y = y0; y < y1; ++y) {
            const uint8_t* row = source + static_cast<size_t>(top + y) * stride + left;
            for (int u = 0; u < outWidth; ++u) {
                const int a = x0[static_cast<size_t>(u)];
                const int b = std::max(a + 1, x0[static_cast<size_t>(u) + 1]);
                uint32_t sum = 0;
                for (int x = a; x < b; ++x) sum += row[x];
                sums[static_cast<size_t>(u)] += sum;
            }
        }
        uint8_t* out = image.Row(v);
        for (int u = 0; u < outWidth; ++u) {
            const int a = x0[static_cast<size_t>(u)];
            const int b = std::max(a + 1, x0[static_cast<size_t>(u) + 1]);
            const uint32_t count = static_cast<uint32_t>((b - a) * (y1 - y0));
            out[u] = static_cast<uint8_t>((sums[static_cast<size_t>(u)] + count / 2) / count);
        }
    }
    return image;
}

GrayImage MakeFrame(const GrayImage& page, double angleDegrees, double scale, FrameMap& map) {
    const double rad = Radians(angleDegrees);
    const double c = std::fabs(std::cos(rad)), s = std::fabs(std::sin(rad));
    const double w = page.Width(), h = page.Height();
    const int fw = std::max(1, static_cast<int>(std::ceil(scale * (w * c + h * s) - 1e-6)));
    const int fh = std::max(1, static_cast<int>(std::ceil(scale * (w * s + h * c) - 1e-6)));
    map = FrameMap(angleDegrees, scale, {w / 2, h / 2}, {fw / 2.0, fh / 2.0});
    GrayImage frame(fw, fh, 255);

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
    const bool exact = scale == 1.0 && std::fmod(std::fabs(angleDegrees), 90.0) == 0.0;
    if (exact) {
        // Whole-pixel steps: a plain copy in another order.
        const int sx = static_cast<int>(std::lround(origin.x - 0.5)), sy = static_cast<int>(std::lround(origin.y - 0.5));
        const int ux = static_cast<int>(std::lround(stepU.x)), uy = static_cast<int>(std::lround(stepU.y));
        const int vx = static_cast<int>(std::lround(stepV.x)), vy = static_cast<int>(std::lround(stepV.y));
        for (int v = 0; v < fh; ++v) {
            uint8_t* out = frame.Row(v);
            int x = sx + v * vx, y = sy + v * vy;
            for (int u = 0; u < fw; ++u, x += ux, y += uy) {
                if (x >= 0 && y >= 0 && x < pw && y < ph) out[u] = page.At(x, y);
            }
        }
        return frame;
    }

    // Bilinear in 16.16 fixed point with 8-bit weights.
    constexpr int64_t kOne = 1 << 16;
    const int64_t sux = std::llround(stepU.x * kOne), suy = std::llround(stepU.y * kOne);
    const int64_t maxX = int64_t(pw - 1) * kOne, maxY = int64_t(ph - 1) * kOne;
    for (int v = 0; v < fh; ++v) {
        uint8_t* out = frame.Row(v);
        int64_t px = std::llround((origin.x + v * stepV.x - 0.5) * kOne);
        int64_t py = std::llround((origin.y + v * stepV.y - 0.5) * kOne);
        for (int u = 0; u < fw; ++u, px += sux, py += suy) {
            if (px < -kOne / 2 || py < -kOne / 2 || px > maxX + kOne / 2 || py > maxY + kOne / 2) continue;
            const int64_t cx = std::clamp<int64_t>(px, 0, maxX), cy = std::clamp<int64_t>(py, 0, maxY);
            const int x0 = static_cast<int>(cx >> 16), y0 = static_cast<int>(cy >> 16);
            const int x1 = std::min(x0 + 1, pw - 1), y1 = std::min(y0 + 1, ph - 1);
            const int fx = static_cast<int>((cx & 0xFFFF) >> 8), fy = static_cast<int>((cy & 0xFFFF) >> 8);
            const uint8_t* r0 = page.Row(y0);
            const uint8_t* r1 = page.Row(y1);
            const int top = r0[x0] * (256 - fx) + r0[x1] * fx;
            const int bottom = r1[x0] * (256 - fx) + r1[x1] * fx;
            out[u] = static_cast<uint8_t>((top * (256 - fy) + bottom * fy + (1 << 15)) >> 16);
        }
    }
    return frame;
}

int DarkThreshold(const GrayImage& image) {
    if (image.Empty()) return 128;
    long histogram[256] = {0};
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
    for (int t = 0; t < 255; ++t) {
        below += histogram[t];
        sumBelow += double(t) * histogram[t];
        const long above = total - below;
        if (below == 0 || above == 0) continue;
        const double meanBelow = sumBelow / below;
        const double meanAbove = (sum - sumBelow) / above;
        const double between = double(below) * above * (meanAbove - meanBelow) * (meanAbove - meanBelow);
        // A plateau of equal splits (a two-tone page) takes its middle.
        if (between > best * (1 + 1e-12)) {
            best = between;
            first = last = t;
        } else if (between >= best * (1 - 1e-12)) {
            last = t;
        }
    }
    return (first + last) / 2 + 1;
}

}  // namespace imaging
