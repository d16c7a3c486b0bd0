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

void GrayImage::FillBox(const BoxD& box, uint8_t value) {
    const int x0 = std::max(0, static_cast<int>(std::floor(box.left)));
    const int x1 = std::min(width_, static_cast<int>(std::ceil(box.right)));
    const int y0 = std::max(0, static_cast<int>(std::floor(box.top)));
    const int y1 = std::min(height_, static_cast<int>(std::ceil(box.bottom)));
    if (x0 >= x1) return;
    for (int y = y0; y < y1; ++y) std::memset(Row(y) + x0, value, static_cast<size_t>(x1 - x0));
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

GrayImage MakeFrame(const GrayImage& page, double angleDegrees, double scale, FrameMap& map) {
    const double rad = angleDegrees * 3.14159265358979323846 / 180.0;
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
    const bool exact = scale == 1.0 && std::fmod(std::fabs(angleDegrees), 90.0) == 0.0;
    const int pw = page.Width(), ph = page.Height();

    for (int v = 0; v < fh; ++v) {
        uint8_t* out = frame.Row(v);
        double px = origin.x + v * stepV.x - 0.5;
        double py = origin.y + v * stepV.y - 0.5;
        for (int u = 0; u < fw; ++u, px += stepU.x, py += stepU.y) {
            if (exact) {
                const int ix = static_cast<int>(std::lround(px));
                const int iy = static_cast<int>(std::lround(py));
                if (ix >= 0 && iy >= 0 && ix < pw && iy < ph) out[u] = page.At(ix, iy);
                continue;
            }
            if (px < -0.5 || py < -0.5 || px > pw - 0.5 || py > ph - 0.5) continue;
            const int x0 = std::clamp(static_cast<int>(std::floor(px)), 0, pw - 1);
            const int y0 = std::clamp(static_cast<int>(std::floor(py)), 0, ph - 1);
            const int x1 = std::min(x0 + 1, pw - 1), y1 = std::min(y0 + 1, ph - 1);
            const double fx = std::clamp(px - x0, 0.0, 1.0), fy = std::clamp(py - y0, 0.0, 1.0);
            const double top = page.At(x0, y0) + fx * (page.At(x1, y0) - page.At(x0, y0));
            const double bottom = page.At(x0, y1) + fx * (page.At(x1, y1) - page.At(x0, y1));
            out[u] = static_cast<uint8_t>(std::lround(top + fy * (bottom - top)));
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
