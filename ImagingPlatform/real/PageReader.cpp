#include "ImagingPlatform/real/PageReader.h"

#include "ImagingPlatform/real/Blobs.h"
#include "ImagingPlatform/real/EngineTypes.h"
#include "ImagingPlatform/real/Isolation.h"
#include "ImagingPlatform/real/Parallel.h"
#include "ImagingPlatform/real/ZXingReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <stdexcept>

namespace imaging {
namespace {

constexpr uint8_t kWhite = 255;
constexpr size_t kMaxBlobs = 3000;

KindSet ReadableKinds(const KindSet& kinds) {
    KindSet readable;
    for (int k = 0; k < kKindCount; ++k) {
        if (kinds.test(static_cast<size_t>(k)) && IsReadable(static_cast<Kind>(k))) readable.set(static_cast<size_t>(k));
    }
    return readable;
}

}  // namespace

void (*g_stepHook)(size_t step) = nullptr;

PageReader::PageReader(GrayImage& page, const KindSet& kinds, const ReadSettings& settings, double sourcePixels)
    : page_(page),
      kinds_(ReadableKinds(kinds)),
      settings_(settings),
      linear_(page, findings_, kinds_, settings),
      sourcePixels_(sourcePixels) {}

std::vector<Detection> PageReader::Run() {
    for (int pass = 0; pass < (settings_.readInverted ? 2 : 1); ++pass) {
        invertedPass_ = pass == 1;
        linear_.SetInverted(invertedPass_);
        if (pass == 1) {
            page_.Invert();
            for (const Quad& mask : findings_.masks) page_.FillQuad(mask, kWhite);
        }
        threshold_ = DarkThreshold(page_);
        frames_ = linear_.EngineKinds().any() ? Frames() : std::vector<Frame>();
        RunSteps(2 + 2 * frames_.size());
    }
    MergeRepeats(findings_.found);
    OrderForReading(findings_.found);
    return std::move(findings_.found);
}

namespace {

// What a child sent after its first message, the guess.
ChildOutcome WithoutGuess(ChildOutcome outcome) {
    if (!outcome.messages.empty()) outcome.messages.erase(outcome.messages.begin());
    return outcome;
}

}  // namespace

void PageReader::RunSteps(size_t count) {
    frameIndex_ = kNoFrame;
    retried_ = kNoFrame;
    // A page reduced from one four times its size or more has the memory
    // that the larger page brings.
    const double pixels = double(page_.Width()) * page_.Height();
    memoryFirst_ = pixels > kLargePagePixels && sourcePixels_ < 4 * pixels;
    size_t next = 0;
    if (g_isolateEngines && count > 2 && (kinds_ & MatrixKinds()).any()) next = RunMatrixBesideLinear(count);
    while (next < count && g_isolateEngines) {
        const ChildOutcome outcome = RunInChild([&](const SendMessage& send) { RunInThisChild(next, count, send); },
                                                AnswerDeadlineMs(double(page_.Width()) * page_.Height()));
        if (!outcome.ran) break;  // no child to be had: read in this process
        next = Absorb(outcome, next);
    }
    for (; next < count; ++next) RunStep(next);
    frameIndex_ = kNoFrame;
    frame_ = GrayImage();
}

size_t PageReader::RunMatrixBesideLinear(size_t count) {
    // The page-wide matrix read (step 0) and the steps after it run side by
    // side where a quick read finds no matrix symbol. Those steps take the
    // matrix read to paint nothing out; where it does, what they found is
    // dropped and they run again after it. Otherwise one child runs all.
    const int deadline = AnswerDeadlineMs(double(page_.Width()) * page_.Height());
    EngineChild first(
        [&](const SendMessage& send) {
            // On a page of dark and light all over (noise) the engines'
            // buffers grow the most: the steps run one after another,
            // memory first.
            memoryFirst_ = memoryFirst_ || MixedAllOver();
            ReserveChildHeap();
            const bool likely = memoryFirst_ || MatrixSymbolLikely();
            send(likely ? "y" : "n");
            RunInThisChild(0, likely ? count : 1, send);
        },
        deadline);
    std::string guess;
    if (!first.First(guess)) {
        // No child, or one that died guessing: the steps run one child at a time.
        return 0;
    }
    if (guess == "y") return Absorb(WithoutGuess(first.Collect()), 0);
    EngineChild rest([&](const SendMessage& send) { RunInThisChild(1, count, send); }, deadline);
    const size_t masks = findings_.masks.size();
    const size_t next = Absorb(WithoutGuess(first.Collect()), 0);
    if (!rest.Started() || findings_.masks.size() != masks || next == 0) return next;
    // Steps after one that died run again, one child at a time.
    const ChildOutcome linear = rest.Collect();
    return linear.finished ? Absorb(linear, next) : next;
}

bool PageReader::MixedAllOver() const {
    // Sampled on a grid of about 64 K points.
    const int step = std::max(1, static_cast<int>(std::sqrt(double(page_.Width()) * page_.Height() / 65536.0)));
    size_t dark = 0, all = 0;
    for (int y = step / 2; y < page_.Height(); y += step) {
        const uint8_t* row = page_.Row(y);
        for (int x = step / 2; x < page_.Width(); x += step, ++all) dark += row[x] < 128;
    }
    return all > 0 && std::min(dark, all - dark) * kMixedPageShare > all;
}

bool PageReader::MatrixSymbolLikely() const {
    // Reduced here, in the child: the parent then needs no threads of its own.
    const GrayImage reduced = ReducedRegion(page_.Data(), page_.Width(), 0, 0, page_.Width(), page_.Height(),
                                            page_.Width() / kGuessReduction, page_.Height() / kGuessReduction);
    if (std::min(reduced.Width(), reduced.Height()) < 32) return false;
    MatrixReadOptions options = PageMatrixOptions();
    options.tryHarder = false;
    options.downscale = false;
    std::vector<Detection> reads;
    ReadMatrix(reduced, 0, 0, reduced.Width(), reduced.Height(), options, reads);
    return std::any_of(reads.begin(), reads.end(), [](const Detection& read) { return HasPosition(read); });
}

void PageReader::ReserveChildHeap() const {
    // zxing-cpp's buffers, and the engines' others, on huge pages.
    if (memoryFirst_) return;
    ReserveHeap(size_t(page_.Width()) * size_t(page_.Height()) / 4 * 5 + (size_t(4) << 20));
}

void PageReader::RunInThisChild(size_t first, size_t last, const SendMessage& send) {
    ReserveChildHeap();
    // The page stays shared with the parent: a child copies only the parts
    // it paints (4 KiB at a time), so that two children beside the parent
    // hold the page once.
    for (size_t step = first; step < last; ++step) {
        const Marks marks = Mark();
        RunStep(step);
        send(Delta(marks));
        // The page-wide matrix read's buffers, the largest, are not kept
        // for the steps after it.
        if (memoryFirst_ && step == 0 && last > 1) ReleaseFreeHeap();
    }
}

size_t PageReader::Absorb(const ChildOutcome& outcome, size_t next) {
    for (const std::string& delta : outcome.messages) Apply(delta);
    next += outcome.messages.size();
    if (outcome.outOfMemory) throw std::bad_alloc();
    if (outcome.threw) throw std::runtime_error("engine pass failed");
    // A child that died costs the step it was in, and only that one: an
    // engine that crashed on the page would crash on it again. A child the
    // host ended (its memory or CPU time ran out, or it was found stopped)
    // gets its step run once more, in a fresh child.
    if (!outcome.finished) {
        if (!outcome.endedByHost) {
            ++next;
        } else if (retried_ != next) {
            retried_ = next;
        } else if (outcome.killedForMemory) {
            throw std::bad_alloc();
        } else {
            throw std::runtime_error("engine step ended by the host");
        }
    }
    frameIndex_ = kNoFrame;
    return next;
}

void PageReader::RunStep(size_t step) {
    if (g_stepHook) g_stepHook(step);
    if (step == 0) {
        ReadMatrixPage();
        return;
    }
    const size_t index = (step - 1) / 2;
    if (index >= frames_.size()) {
        ReadMatrixCandidates();
        return;
    }
    if (linear_.BudgetSpent()) return;
    if (frames_[index].onDoubt && !linear_.Doubted(frames_[index].angle)) return;
    GrayImage& frame = FrameAt(index);
    // ZBar reads every symbol of a frame in one scan; zxing then looks only
    // at what is left, one symbol per call.
    if ((step - 1) % 2 == 0) {
        linear_.ReadWithZBar(frame, frameMap_);
    } else {
        linear_.ReadWithZXing(frame, frameMap_);
    }
}

GrayImage& PageReader::FrameAt(size_t index) {
    const Frame& f = frames_[index];
    if (f.angle == 0 && f.scale == 1) {
        frameMap_ = FrameMap();
        frameIndex_ = index;
        return page_;
    }
    if (frameIndex_ != index) {
        MakeFrame(page_, f.angle, f.scale, frameMap_, frame_);
        frameIndex_ = index;
    }
    return frame_;
}

PageReader::Marks PageReader::Mark() const {
    return {findings_.found.size(), findings_.seen.size(), findings_.masks.size()};
}

namespace {

void PutBytes(std::string& out, const void* data, size_t size) {
    out.append(static_cast<const char*>(data), size);
}

template <typename T>
void Put(std::string& out, const T& value) {
    PutBytes(out, &value, sizeof value);
}

template <typename T>
T Take(const std::string& in, size_t& pos) {
    T value;
    if (in.size() - pos < sizeof value) throw std::runtime_error("engine message");
    std::memcpy(&value, in.data() + pos, sizeof value);
    pos += sizeof value;
    return value;
}

void PutDetection(std::string& out, const Detection& d) {
    Put(out, static_cast<int32_t>(d.kind));
    Put(out, static_cast<uint64_t>(d.bytes.size()));
    PutBytes(out, d.bytes.data(), d.bytes.size());
    Put(out, d.quad);
    Put(out, static_cast<uint8_t>(d.rectangular));
    Put(out, d.direction);
    Put(out, d.surround);
}

Detection TakeDetection(const std::string& in, size_t& pos) {
    Detection d;
    const int32_t kind = Take<int32_t>(in, pos);
    if (kind < 0 || kind >= kKindCount) throw std::runtime_error("engine message");
    d.kind = static_cast<Kind>(kind);
    const uint64_t size = Take<uint64_t>(in, pos);
    if (in.size() - pos < size) throw std::runtime_error("engine message");
    d.bytes.assign(in, pos, static_cast<size_t>(size));
    pos += static_cast<size_t>(size);
    d.quad = Take<Quad>(in, pos);
    d.rectangular = Take<uint8_t>(in, pos) != 0;
    d.direction = Take<uint32_t>(in, pos);
    d.surround = Take<Quad>(in, pos);
    return d;
}

}  // namespace

std::string PageReader::Delta(const Marks& marks) const {
    std::string out;
    const Findings& f = findings_;
    Put(out, static_cast<uint64_t>(f.found.size() - marks.found));
    for (size_t i = marks.found; i < f.found.size(); ++i) PutDetection(out, f.found[i]);
    Put(out, static_cast<uint64_t>(f.seen.size() - marks.seen));
    for (size_t i = marks.seen; i < f.seen.size(); ++i) PutDetection(out, f.seen[i]);
    Put(out, static_cast<uint64_t>(f.masks.size() - marks.masks));
    for (size_t i = marks.masks; i < f.masks.size(); ++i) Put(out, f.masks[i]);
    Put(out, static_cast<uint64_t>(f.linearFound));
    return out;
}

void PageReader::Apply(const std::string& delta) {
    size_t pos = 0;
    Findings& f = findings_;
    for (uint64_t n = Take<uint64_t>(delta, pos); n > 0; --n) f.found.push_back(TakeDetection(delta, pos));
    for (uint64_t n = Take<uint64_t>(delta, pos); n > 0; --n) f.seen.push_back(TakeDetection(delta, pos));
    for (uint64_t n = Take<uint64_t>(delta, pos); n > 0; --n) {
        f.masks.push_back(Take<Quad>(delta, pos));
        page_.FillQuad(f.masks.back(), kWhite);
    }
    f.linearFound = static_cast<size_t>(Take<uint64_t>(delta, pos));
}

MatrixReadOptions PageReader::PageMatrixOptions() const {
    MatrixReadOptions options;
    options.kinds = kinds_ & MatrixKinds();
    options.kinds.reset(Index(Kind::kMaxiCode));  // read only where its bounds are known
    options.tryHarder = settings_.matrix.tryHarder;
    options.downscale = settings_.matrix.downscale;
    // zxing-cpp binarizes a large page itself: one copy of it fewer at once.
    options.threadedBinarizer = !memoryFirst_;
    options.pdf417TurnedView = memoryFirst_;
    return options;
}

void PageReader::ReadMatrixPage() {
    if ((kinds_ & MatrixKinds()).none()) return;
    const bool second = !invertedPass_ && settings_.matrix.secondBinarizer;
    MatrixReadOptions options = PageMatrixOptions();
    std::vector<Detection> reads;
    for (int b = 0; b < (second ? 2 : 1); ++b) {
        options.alternateBinarizer = b == 1;
        ReadMatrix(page_, 0, 0, page_.Width(), page_.Height(), options, reads);
    }
    options.alternateBinarizer = false;
    ReadMatrixTiles(options, reads);
    ReadMatrixRescaled(options, reads);
    AddMatrixReads(reads);
}

void PageReader::ReadMatrixTiles(const MatrixReadOptions& options, std::vector<Detection>& reads) {
    // Tiles, extra skew frames, downscaled and second-binarizer reads are
    // for the first pass: the inverted page is read once, plainly.
    const int tile = settings_.matrix.tileSize;
    if (invertedPass_ || tile <= 0 || (page_.Width() <= tile && page_.Height() <= tile)) return;
    const int step = tile / 2;
    for (int ty = 0; ty < page_.Height(); ty += step) {
        for (int tx = 0; tx < page_.Width(); tx += step) {
            ReadMatrix(page_, tx, ty, tile, tile, options, reads);
            if (tx + tile >= page_.Width()) break;
        }
        if (ty + tile >= page_.Height()) break;
    }
}

void PageReader::ReadMatrixRescaled(const MatrixReadOptions& options, std::vector<Detection>& reads) {
    if (!settings_.rescale) return;
    const double area = double(page_.Width()) * page_.Height();
    const double scale = area < 1e6 ? 2.0 : area > 16e6 ? 0.5 : 1.0;
    if (scale == 1.0) return;
    FrameMap map;
    const GrayImage frame = MakeFrame(page_, 0, scale, map);
    const size_t before = reads.size();
    ReadMatrix(frame, 0, 0, frame.Width(), frame.Height(), options, reads);
    for (size_t i = before; i < reads.size(); ++i) {
        if (HasPosition(reads[i])) reads[i].quad = map.ToPage(reads[i].quad);
    }
}

void PageReader::ReadMatrixCandidates() {
    // Runs after the linear steps: their symbols are painted out by then,
    // so only blobs that nothing explained yet are read.
    const KindSet kinds = kinds_ & MatrixKinds();
    KindSet cropped;
    for (Kind k : {Kind::kDataMatrix, Kind::kAztec, Kind::kMaxiCode, Kind::kPdf417}) {
        if (kinds.test(Index(k))) cropped.set(Index(k));
    }
    if (!settings_.matrix.blobCrops || cropped.none()) return;
    std::vector<Detection> reads;
    // Data Matrix, Aztec and PDF417 modules touch; MaxiCode's hexagons and
    // rings leave wider gaps, so its blobs are joined over a larger reach.
    KindSet dense = cropped;
    dense.reset(Index(Kind::kMaxiCode));
    if (dense.any()) ReadCandidates(FindBlobs(page_, threshold_, kMaxBlobs, 6), dense, false, reads);
    if (cropped.test(Index(Kind::kMaxiCode))) {
        KindSet maxi;
        maxi.set(Index(Kind::kMaxiCode));
        const int reach = std::max(16, static_cast<int>(0.03 * std::max(page_.Width(), page_.Height())));
        ReadCandidates(FindBlobs(page_, threshold_, kMaxBlobs, reach), maxi, true, reads);
    }
    AddMatrixReads(reads);
}

void PageReader::AddMatrixReads(const std::vector<Detection>& reads) {
    for (const Detection& read : reads) {
        if (HasPosition(read) && findings_.Add(read)) {
            PaintOut(page_, page_, FrameMap(), Grown(read.quad, 1.08, 2), findings_);
        }
    }
}

namespace {

// A rectangle of whole pixels.
struct Region {
    int left, top, width, height;
};

// How the crops around blobs are read.
struct CandidateOptions {
    MatrixReadOptions crop;    // the crop as it stands
    MatrixReadOptions turned;  // the crop turned upright by the blob's angle
    bool secondBinarizer = false;
    bool hexagonal = false;  // MaxiCode's blobs
};

// Whether a symbol read already covers the blob's middle.
bool Covered(const Blob& blob, const std::vector<Detection>& reads) {
    const PointD c{(blob.box.left + blob.box.right) / 2, (blob.box.top + blob.box.bottom) / 2};
    return std::any_of(reads.begin(), reads.end(), [&](const Detection& r) {
        const BoxD b = BoundingBox(r.quad);
        return HasPosition(r) && c.x >= b.left && c.x <= b.right && c.y >= b.top && c.y <= b.bottom;
    });
}

// Whether the blob is square enough, large enough and ringed as MaxiCode is.
bool MaybeMaxiCode(const GrayImage& page, const Blob& blob, int threshold) {
    const double w = blob.box.Width(), h = blob.box.Height();
    return w >= 40 && h >= 40 && w <= 1.35 * h && h <= 1.35 * w && HasBullseye(page, blob.box, threshold);
}

// The blob with a margin around it, within the page.
Region CropAround(const GrayImage& page, const Blob& blob) {
    const double margin = std::max(6.0, 0.2 * std::max(blob.box.Width(), blob.box.Height()));
    const int left = std::max(0, static_cast<int>(std::floor(blob.box.left - margin)));
    const int top = std::max(0, static_cast<int>(std::floor(blob.box.top - margin)));
    const int right = std::min(page.Width(), static_cast<int>(std::ceil(blob.box.right + margin)));
    const int bottom = std::min(page.Height(), static_cast<int>(std::ceil(blob.box.bottom + margin)));
    return {left, top, right - left, bottom - top};
}

// Reads `region` turned by the blob's angle plus `quarters` quarter turns;
// what it finds gets the blob's rectangle as its corners. False when nothing.
bool ReadQuarterTurn(const GrayImage& region, const Blob& blob, int quarters, const MatrixReadOptions& options,
                     std::vector<Detection>& reads) {
    const double angle = blob.angle + 90.0 * quarters;
    if (std::fabs(angle) < 0.5) return false;  // read upright already
    // A thin crop turned far from its sides would be mostly margin.
    if (TurnedPixels(region.Width(), region.Height(), angle, 1) >
        kTurnedPagesPixels * region.Width() * region.Height()) {
        return false;
    }
    FrameMap map;
    const GrayImage frame = MakeFrame(region, angle, 1, map);
    const size_t start = reads.size();
    ReadMatrix(frame, 0, 0, frame.Width(), frame.Height(), options, reads);
    for (size_t i = start; i < reads.size(); ++i) {
        // The rectangle's corners, in the order the symbol reads.
        int quarter = quarters;
        if (HasPosition(reads[i])) quarter += static_cast<int>(std::lround(AngleHundredths(reads[i].quad) / 9000.0));
        reads[i].quad = TurnCorners(blob.rectangle, quarter);
    }
    return reads.size() > start;
}

// Reads the crop around the blob turned upright by the blob's angle.
void ReadTurned(const GrayImage& page, const Blob& blob, const Region& crop, const CandidateOptions& options,
                std::vector<Detection>& reads) {
    // The blob's smallest rectangle gives the symbol's turn up to a
    // quarter turn: MaxiCode (read upright only) tries all four.
    std::vector<int> turns;
    if (options.hexagonal) turns = {0, 1, 2, 3};
    else if (std::fabs(blob.angle) > 2) turns = {0};
    if (turns.empty()) return;
    const GrayImage region = CopyRegion(page.Data(), page.Width(), crop.left, crop.top, crop.width, crop.height);
    for (int quarters : turns) {
        if (ReadQuarterTurn(region, blob, quarters, options.turned, reads)) break;
    }
}

void ReadCandidate(const GrayImage& page, const Blob& blob, CandidateOptions& options,
                   std::vector<Detection>& reads) {
    const Region crop = CropAround(page, blob);
    const size_t before = reads.size();
    for (int b = 0; b < (options.secondBinarizer ? 2 : 1) && reads.size() == before; ++b) {
        options.crop.alternateBinarizer = b == 1;
        ReadMatrix(page, crop.left, crop.top, crop.width, crop.height, options.crop, reads);
    }
    if (reads.size() == before && options.turned.kinds.any() && blob.box.Width() >= 16 && blob.box.Height() >= 16) {
        ReadTurned(page, blob, crop, options, reads);
    }
    // MaxiCode comes without corners: the blob gives its bounds.
    for (size_t i = before; i < reads.size(); ++i) {
        if (!HasPosition(reads[i])) reads[i].quad = blob.rectangle;
    }
}

}  // namespace

void PageReader::ReadCandidates(const std::vector<Blob>& blobs, const KindSet& kinds, bool hexagonal,
                                std::vector<Detection>& reads) {
    CandidateOptions options;
    options.crop.kinds = kinds;
    options.crop.tryHarder = settings_.matrix.tryHarder;
    options.crop.downscale = false;
    // zxing-cpp reads Aztec, PDF417 and MaxiCode only when they stand (nearly)
    // upright, and misses some turned rectangular Data Matrix: those are read
    // again turned upright by the blob's own angle.
    options.turned = options.crop;
    options.turned.kinds.reset();
    for (Kind k : {Kind::kAztec, Kind::kPdf417, Kind::kMaxiCode, Kind::kDataMatrix}) {
        if (kinds.test(Index(k))) options.turned.kinds.set(Index(k));
    }
    options.crop.kinds.reset(Index(Kind::kPdf417));  // read on the whole page when upright
    options.secondBinarizer = settings_.matrix.secondBinarizer;
    options.hexagonal = hexagonal;
    // Each blob's crop is read on its own, on several threads; then, in the
    // blobs' order, what a blob covered by an earlier read found is dropped,
    // as if it had not been read.
    std::vector<std::vector<Detection>> found(blobs.size());
    std::vector<char> read(blobs.size(), 0);
    ForEachPart(blobs.size(), [&](size_t i) {
        if (hexagonal && !MaybeMaxiCode(page_, blobs[i], threshold_)) return;
        CandidateOptions own = options;
        ReadCandidate(page_, blobs[i], own, found[i]);
        read[i] = 1;
    });
    for (size_t i = 0; i < blobs.size(); ++i) {
        if (!read[i] || Covered(blobs[i], reads)) continue;
        reads.insert(reads.end(), found[i].begin(), found[i].end());
    }
}

std::vector<PageReader::Frame> PageReader::Frames() const {
    return FramesFor(page_.Width(), page_.Height(), kinds_, settings_, invertedPass_);
}

std::vector<PageReader::Frame> PageReader::FramesFor(int width, int height, const KindSet& kinds,
                                                     const ReadSettings& settings, bool inverted) {
    uint32_t directions = 0;
    if ((kinds & LinearKinds()).any()) directions |= settings.linear.directions;
    if ((kinds & StackedKinds()).any()) directions |= settings.stackedDirections;
    const bool skew = !inverted && settings.linear.skewFrames;
    std::vector<Frame> frames;
    if (directions & IMG_DIR_HORIZONTAL) {
        frames.push_back({0, 1, IMG_DIR_HORIZONTAL});
        if (skew) frames.insert(frames.end(), {{15, 1, IMG_DIR_HORIZONTAL}, {-15, 1, IMG_DIR_HORIZONTAL}});
    }
    if (directions & IMG_DIR_VERTICAL) {
        frames.push_back({90, 1, IMG_DIR_VERTICAL});
        if (skew) frames.insert(frames.end(), {{75, 1, IMG_DIR_VERTICAL}, {105, 1, IMG_DIR_VERTICAL}});
    }
    if (directions & IMG_DIR_DIAGONAL) {
        frames.insert(frames.end(), {{45, 1, IMG_DIR_DIAGONAL}, {-45, 1, IMG_DIR_DIAGONAL}});
        if (skew) {
            frames.insert(frames.end(), {{30, 1, IMG_DIR_DIAGONAL}, {60, 1, IMG_DIR_DIAGONAL},
                                         {-30, 1, IMG_DIR_DIAGONAL}, {-60, 1, IMG_DIR_DIAGONAL}});
        }
    }
    // Small symbols are read on the page enlarged twice; a profile that
    // does not rescale reads it only where a symbol was seen there.
    const double area = double(width) * height;
    if (area < 1e6) {
        if (directions & IMG_DIR_HORIZONTAL) frames.push_back({0, 2, IMG_DIR_HORIZONTAL, !settings.rescale});
        if (directions & IMG_DIR_VERTICAL) frames.push_back({90, 2, IMG_DIR_VERTICAL, !settings.rescale});
    }
    // Frames between the right angles interpolate: larger pages are read
    // reduced, and the extra skew frames (between the diagonals) more so.
    // A turned page's frame holds its bounding box, which on a thin page is
    // nearly its longest side squared. Reduced by a quarter at most, a frame
    // holds no more than a quarter of the page's pixels (a page of up to 5
    // to 1 does) or the limit; no frame holds more than a few pages' pixels.
    for (Frame& frame : frames) {
        if (std::fmod(std::fabs(frame.angle), 90.0) == 0) continue;
        const double frameArea = TurnedPixels(width, height, frame.angle, 1);
        double most = kTurnedPagesPixels * area;
        if (settings.linear.framePixels > 0) {
            const double limit = std::fmod(std::fabs(frame.angle), 45.0) == 0 ? settings.linear.framePixels
                                                                               : settings.linear.framePixels / 2.0;
            if (frameArea > limit) frame.scale = std::max(0.25, std::sqrt(limit / frameArea));
            most = std::min(most, std::max(limit, area / 4));
        }
        if (frameArea * frame.scale * frame.scale > most) frame.scale = std::sqrt(most / frameArea);
    }
    return frames;
}

}  // namespace imaging
