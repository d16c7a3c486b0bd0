// The engines' state, the read of a page region into result records and
// the records' release.

#include "ImagingPlatform/real/BarcodeEngine.h"

#include "ImagingPlatform/real/Isolation.h"
#include "ImagingPlatform/real/PageReader.h"
#include "ImagingPlatform/real/Profiles.h"
#include "ImagingPlatform/real/Symbology.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace imaging {
namespace {

// StartEngines stores the engine bits before this flag and StopEngines clears it first, so a
// reader seeing it set sees the bits it was started with.
std::atomic<bool> g_started{false};
std::atomic<uint32_t> g_engines{0};

// Record arrays handed out and not yet released.
std::mutex g_liveMutex;
// Guarded by g_liveMutex; holds block addresses only, compared by identity.
std::unordered_set<void*>& LiveArrays() {
    static std::unordered_set<void*> live;
    return live;
}

// The largest region read at full resolution, pixels.
constexpr double kMaxWorkPixels = kReducedAbovePixels;

// Halves round away from zero: 20.5 gives 21, -2.5 gives -3.
int32_t Round(double value) {
    return static_cast<int32_t>(std::lround(value));
}

// The region reduced to `outWidth` x `outHeight`: in a child, on its
// threads, into memory it shares with this process, which starts none; here,
// on this one thread, when no child can be had.
GrayImage Reduced(const PageBitmap& bitmap, int left, int top, int width, int height, int outWidth,
                  int outHeight) {
    GrayImage image = GrayImage::Unfilled(outWidth, outHeight);
    const size_t size = size_t(outWidth) * size_t(outHeight);
    // One byte per output pixel; MAP_FAILED also stands for isolation being off, so both cases
    // take the in-process path.
    void* shared = g_isolateEngines ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0)
                                    : MAP_FAILED;
    if (shared != MAP_FAILED) {
        uint8_t* out = static_cast<uint8_t*>(shared);
        const ChildOutcome outcome = RunInChild(
            [&](const SendMessage&) {
                ReduceRegionInto(bitmap.pixels, bitmap.bytesPerLine, left, top, width, height, outWidth, outHeight,
                                 out);
            },
            AnswerDeadlineMs(double(width) * height));
        // The child's pixels are trusted only when it finished; otherwise the region is reduced
        // again on this thread.
        if (outcome.finished) std::memcpy(image.Data(), out, size);
        munmap(shared, size);
        if (outcome.finished) return image;
    }
    ReduceRegionInto(bitmap.pixels, bitmap.bytesPerLine, left, top, width, height, outWidth, outHeight, image.Data());
    return image;
}

// One block: the records, then every record's bytes.
Status MakeRecords(const std::vector<Detection>& detections, int offsetX, int offsetY,
                   BarcodeReadResult** results) {
    size_t dataBytes = 0;
    for (const Detection& d : detections) dataBytes += d.bytes.size();
    const size_t recordBytes = detections.size() * sizeof(BarcodeReadResult);
    // Records and bytes share one allocation, so a single free in ReleaseRecords releases both.
    uint8_t* block = static_cast<uint8_t*>(std::calloc(1, recordBytes + dataBytes + 1));
    if (!block) return kErrorNoMemory;
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        try {
            // A failed insert throws; the block is freed so nothing untracked escapes.
            LiveArrays().insert(block);
        } catch (...) {
            std::free(block);
            return kErrorNoMemory;
        }
    }
    uint8_t* data = block + recordBytes;
    BarcodeReadResult* records = reinterpret_cast<BarcodeReadResult*>(block);
    for (size_t i = 0; i < detections.size(); ++i) {
        const Detection& d = detections[i];
        BarcodeReadResult r;
        std::memset(&r, 0, sizeof r);
        r.structSize = sizeof r;
        r.symbology = ResultCode(d.kind, d.rectangular);
        int32_t xs[4], ys[4];
        for (size_t c = 0; c < 4; ++c) {
            // Corners move from region to page coordinates; rounding first, then offset.
            xs[c] = Round(d.quad[c].x) + offsetX;
            ys[c] = Round(d.quad[c].y) + offsetY;
        }
        r.x1 = xs[0], r.y1 = ys[0], r.x2 = xs[1], r.y2 = ys[1];
        r.x3 = xs[2], r.y3 = ys[2], r.x4 = xs[3], r.y4 = ys[3];
        // Bounds are the extremes of the corners: x values 10.4, 20.6, 20.5, 9.5 with offsetX 100
        // give 110, 121, 121, 110, so left 110 and right 121.
        r.left = *std::min_element(xs, xs + 4);
        r.right = *std::max_element(xs, xs + 4);
        r.top = *std::min_element(ys, ys + 4);
        r.bottom = *std::max_element(ys, ys + 4);
        r.angle = AngleHundredths(d.quad);
        r.count = static_cast<int32_t>(detections.size());
        r.dataLength = static_cast<int32_t>(d.bytes.size());
        // Bytes are packed back to back without separators; dataLength marks where each ends.
        std::memcpy(data, d.bytes.data(), d.bytes.size());
        r.data = data;
        data += d.bytes.size();
        std::memcpy(&records[i], &r, sizeof r);
    }
    *results = records;
    return kSuccess;
}

}  // namespace

Status ReadBarcodes(const ReadRequest& request, BarcodeReadResult** results) {
    if (!g_started.load()) return kErrorNotInitialized;
    // A nonzero count needs a code list; a zero count with no list requests no kinds.
    if (request.codeCount > 0 && !request.codes) return kErrorInvalidArgument;

    KindSet kinds;
    for (uint32_t i = 0; i < request.codeCount; ++i) {
        const Status status = AddRequestedKinds(request.codes[i], kinds);
        if (status != kSuccess) return status;
    }
    const uint32_t engines = g_engines.load();
    for (int k = 0; k < kKindCount; ++k) {
        // Every requested kind needs its engine bit from StartEngines, or the read fails before
        // touching the bitmap.
        if (kinds.test(static_cast<size_t>(k)) && !(engines & EngineBit(static_cast<Kind>(k)))) {
            return kErrorEngineNotInitialized;
        }
    }
    ReadSettings settings;
    const Status status =
        SettingsFromRecords(request.readValue, request.linear, request.stacked, request.matrix, settings);
    if (status != kSuccess) return status;

    const PageBitmap& bitmap = *request.bitmap;
    const SearchRect* rect = request.rect;
    // The rect is clipped to the page: on a 1000-wide page, left -50 and right 1200 give 0 and
    // 1000.
    int left = 0, top = 0, right = bitmap.width, bottom = bitmap.height;
    if (rect) {
        left = std::max(left, rect->left);
        top = std::max(top, rect->top);
        right = std::min(right, rect->right);
        bottom = std::min(bottom, rect->bottom);
    }
    // Nothing requested or an empty region returns before *results is written.
    if (kinds.none() || right <= left || bottom <= top) return kNoBarcodeFound;

    // Larger regions are read reduced: memory and time stay bounded on any page.
    const int width = right - left, height = bottom - top;
    const double area = double(width) * height;
    // The scale keeps the area at kMaxWorkPixels: a region of four times that area is read at half
    // its width and height.
    const double scale = area > kMaxWorkPixels ? std::sqrt(kMaxWorkPixels / area) : 1.0;
    GrayImage page = scale == 1.0 ? CopyRegion(bitmap.pixels, bitmap.bytesPerLine, left, top, width, height)
                                  : Reduced(bitmap, left, top, width, height, std::max(1, static_cast<int>(width * scale)),
                                            std::max(1, static_cast<int>(height * scale)));
    std::vector<Detection> detections = PageReader(page, kinds, settings, area).Run();
    if (scale != 1.0) {
        // Uses the actual reduced size, not 1/scale: 1001 pixels at scale 0.5 become 500, so x is
        // stretched by 2.002.
        const double sx = double(width) / page.Width(), sy = double(height) / page.Height();
        for (Detection& d : detections) {
            for (PointD& p : d.quad) p = {p.x * sx, p.y * sy};
        }
    }
    // The first maxResults detections in PageReader's order are kept.
    if (request.maxResults > 0 && detections.size() > static_cast<size_t>(request.maxResults)) {
        detections.resize(static_cast<size_t>(request.maxResults));
    }
    if (detections.empty()) return kNoBarcodeFound;
    // left and top shift the region's coordinates back onto the page.
    return MakeRecords(detections, left, top, results);
}

void StartEngines(uint32_t engineFlags) {
    g_engines.store(engineFlags);
    g_started.store(true);
}

// Clearing the flag first makes new reads fail with kErrorNotInitialized before the bits go.
void StopEngines() {
    g_started.store(false);
    g_engines.store(0);
}

Status ReleaseRecords(BarcodeReadResult*& results) {
    void* block = results;
    bool live = false;
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        // Erasing under the lock makes a second release of the same block find nothing.
        live = LiveArrays().erase(block) > 0;
    }
    // An array this layer did not hand out, or one already released, is left alone.
    if (live) std::free(block);
    // Nulled in both cases, so the caller never keeps a pointer into a freed block.
    results = nullptr;
    return live ? kSuccess : kErrorInvalidArgument;
}

}  // namespace imaging
