#pragma once

// An owned 8-bit grayscale working image (rows packed, top row first) and the
// operations the readers need on it.

#include "ImagingPlatform/real/Geometry.h"
#include "ImagingPlatform/real/PixelMemory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace imaging {

// Pixel memory whose new elements stay uninitialised: pixels that are
// written at once need no fill first.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        void* p = AllocatePixels(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { FreePixels(p); }
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

class GrayImage {
public:
    GrayImage() = default;
    GrayImage(int width, int height, uint8_t fill);
    // An image whose pixels the caller writes, every one of them.
    static GrayImage Unfilled(int width, int height);
    // Makes this a `width` x `height` image of unwritten pixels, in the
    // memory it has where that suffices.
    void Reset(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ <= 0 || height_ <= 0; }
    uint8_t* Row(int y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
    const uint8_t* Row(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }
    uint8_t At(int x, int y) const { return Row(y)[x]; }
    const uint8_t* Data() const { return pixels_.data(); }
    uint8_t* Data() { return pixels_.data(); }

    void Invert();
    // Paints the convex quadrilateral (page or frame coordinates of this image).
    void FillQuad(const Quad& quad, uint8_t value);

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t, UninitialisedAllocator<uint8_t>> pixels_;
};

// Copies `width` x `height` pixels starting at (left, top) of a source with
// `stride` bytes per row.
GrayImage CopyRegion(const uint8_t* source, int stride, int left, int top, int width, int height);

// The `width` x `height` pixels at (left, top) of a source with `stride`
// bytes per row, reduced to `outWidth` x `outHeight` by averaging the source
// pixels that each output pixel covers.
GrayImage ReducedRegion(const uint8_t* source, int stride, int left, int top, int width, int height,
                        int outWidth, int outHeight);
// The same, written to `out` (`outWidth` x `outHeight` bytes, rows packed).
void ReduceRegionInto(const uint8_t* source, int stride, int left, int top, int width, int height, int outWidth,
                      int outHeight, uint8_t* out);

// The pixels of a `width` x `height` image turned by `angleDegrees` and
// scaled by `scale`, as MakeFrame makes it: its bounding box.
double TurnedPixels(int width, int height, double angleDegrees, double scale);
// The most pixels a turned frame of a page holds, in page pixels: a square
// page turned by 45 degrees takes 2, a page of 5 to 1 turned so 3.6.
constexpr double kTurnedPagesPixels = 4;

// The page turned clockwise by `angleDegrees` and scaled by `scale`, large
// enough to hold all of it; uncovered pixels are white. Right angles at scale
// 1 copy pixels exactly, other frames interpolate bilinearly.
GrayImage MakeFrame(const GrayImage& page, double angleDegrees, double scale, FrameMap& map);
// The same, made in `frame`'s memory where that suffices.
void MakeFrame(const GrayImage& page, double angleDegrees, double scale, FrameMap& map, GrayImage& frame);

// The threshold between dark and light that best splits the histogram (Otsu),
// sampled on a grid; 128 for an image without contrast.
int DarkThreshold(const GrayImage& image);

}  // namespace imaging
