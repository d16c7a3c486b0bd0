#include "ImagingPlatform/real/PageReader.h"

#include "ImagingPlatform/real/Blobs.h"
#include "ImagingPlatform/real/EngineTypes.h"
#include "ImagingPlatform/real/Isolation.h"
#include "ImagingPlatform/real/LinearLocator.h"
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

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    const size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<long>(mid), values.end());
    return values[mid];
}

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

constexpr Kind kEanUpc[] = {Kind::kEan13, Kind::kEan8, Kind::kUpcA, Kind::kUpcE};

bool IsEanUpc(Kind kind) {
    return std::find(std::begin(kEanUpc), std::end(kEanUpc), kind) != std::end(kEanUpc);
}

bool IsDataBar(Kind kind) {
    return kind == Kind::kDataBar || kind == Kind::kDataBarExpanded;
}

// Modules from the first bar to the last of the main EAN/UPC symbols.
double MainModules(Kind kind) {
    switch (kind) {
        case Kind::kEan8: return 67;
        case Kind::kUpcE: return 51;
        default: return 95;
    }
}

}  // namespace

void (*g_stepHook)(size_t step) = nullptr;

PageReader::PageReader(GrayImage& page, const KindSet& kinds, const ReadSettings& settings, double sourcePixels)
    : page_(page), settings_(settings), sourcePixels_(sourcePixels) {
    for (int k = 0; k < kKindCount; ++k) {
        if (kinds.test(static_cast<size_t>(k)) && IsReadable(static_cast<Kind>(k))) kinds_.set(static_cast<size_t>(k));
    }
    linearKinds_ = EngineKinds(kinds_ & (LinearKinds() | StackedKinds()));
    // Add-ons are read beside the EAN/UPC symbol they belong to.
    addOns_ = kinds_.test(Index(Kind::kEanExt2)) || kinds_.test(Index(Kind::kEanExt5));
    if (addOns_) {
        for (Kind kind : kEanUpc) linearKinds_.set(Index(kind));
    }
}

std::vector<Detection> PageReader::Run() {
    for (int pass = 0; pass < (settings_.readInverted ? 2 : 1); ++pass) {
        invertedPass_ = pass == 1;
        if (pass == 1) {
            page_.Invert();
            for (const Quad& mask : masks_) page_.FillQuad(mask, kWhite);
        }
        threshold_ = DarkThreshold(page_);
        frames_ = linearKinds_.any() ? Frames() : std::vector<Frame>();
        RunSteps(2 + 2 * frames_.size());
    }
    MergeRepeats(found_);
    OrderForReading(found_);
    return std::move(found_);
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
    const size_t masks = masks_.size();
    const size_t next = Absorb(WithoutGuess(first.Collect()), 0);
    if (!rest.Started() || masks_.size() != masks) return next;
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
    // A page painted on here is copied whole now rather than 4 KiB at a
    // time as it is written; unless memory comes first.
    if (last > 1 && !memoryFirst_) page_ = GrayImage(page_);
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
    // A child that died costs the step it was in, and only that one.
    if (!outcome.finished) ++next;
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
    if (linearFound_ >= LinearBudget()) return;
    GrayImage& frame = FrameAt(index);
    // ZBar reads every symbol of a frame in one scan; zxing then looks only
    // at what is left, one symbol per call.
    if ((step - 1) % 2 == 0) {
        ReadFrameZBar(frame, frameMap_);
    } else {
        ReadFrameZXing(frame, frameMap_);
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
    return {found_.size(), seen_.size(), masks_.size()};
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
    return d;
}

}  // namespace

std::string PageReader::Delta(const Marks& marks) const {
    std::string out;
    Put(out, static_cast<uint64_t>(found_.size() - marks.found));
    for (size_t i = marks.found; i < found_.size(); ++i) PutDetection(out, found_[i]);
    Put(out, static_cast<uint64_t>(seen_.size() - marks.seen));
    for (size_t i = marks.seen; i < seen_.size(); ++i) PutDetection(out, seen_[i]);
    Put(out, static_cast<uint64_t>(masks_.size() - marks.masks));
    for (size_t i = marks.masks; i < masks_.size(); ++i) Put(out, masks_[i]);
    Put(out, static_cast<uint64_t>(linearFound_));
    return out;
}

void PageReader::Apply(const std::string& delta) {
    size_t pos = 0;
    for (uint64_t n = Take<uint64_t>(delta, pos); n > 0; --n) found_.push_back(TakeDetection(delta, pos));
    for (uint64_t n = Take<uint64_t>(delta, pos); n > 0; --n) seen_.push_back(TakeDetection(delta, pos));
    for (uint64_t n = Take<uint64_t>(delta, pos); n > 0; --n) {
        masks_.push_back(Take<Quad>(delta, pos));
        page_.FillQuad(masks_.back(), kWhite);
    }
    linearFound_ = static_cast<size_t>(Take<uint64_t>(delta, pos));
}

bool PageReader::Wanted(Kind kind, uint32_t direction) const {
    if (!kinds_.test(Index(kind))) return false;
    if (IsLinear(kind)) return (settings_.linear.directions & direction) != 0;
    if (IsStacked(kind)) return (settings_.stackedDirections & direction) != 0;
    return true;
}

bool PageReader::Add(Detection detection) {
    for (const Detection& known : found_) {
        if (!SameSymbol(known, detection)) continue;
        // A better measurement of a known symbol is kept beside it for
        // MergeRepeats to choose; it is not a new symbol.
        if (BetterMeasured(detection, known)) found_.push_back(std::move(detection));
        return false;
    }
    found_.push_back(std::move(detection));
    return true;
}

void PageReader::Mask(GrayImage& frame, const FrameMap& map, const Quad& frameQuad) {
    frame.FillQuad(frameQuad, kWhite);
    const Quad pageQuad = map.ToPage(frameQuad);
    if (&frame != &page_) page_.FillQuad(pageQuad, kWhite);
    masks_.push_back(pageQuad);
}

MatrixReadOptions PageReader::PageMatrixOptions() const {
    MatrixReadOptions options;
    options.kinds = kinds_ & MatrixKinds();
    options.kinds.reset(Index(Kind::kMaxiCode));  // read only where its bounds are known
    options.tryHarder = settings_.matrix.tryHarder;
    options.downscale = settings_.matrix.downscale;
    // zxing-cpp binarizes a large page itself: one copy of it fewer at once.
    options.threadedBinarizer = !memoryFirst_;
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
        if (HasPosition(read) && Add(read)) Mask(page_, FrameMap(), Grown(read.quad, 1.08, 2));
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
    uint32_t directions = 0;
    if ((kinds_ & LinearKinds()).any()) directions |= settings_.linear.directions;
    if ((kinds_ & StackedKinds()).any()) directions |= settings_.stackedDirections;
    const bool skew = !invertedPass_ && settings_.linear.skewFrames;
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
    const double area = double(page_.Width()) * page_.Height();
    if (settings_.rescale && area < 1e6) {
        if (directions & IMG_DIR_HORIZONTAL) frames.push_back({0, 2, IMG_DIR_HORIZONTAL});
        if (directions & IMG_DIR_VERTICAL) frames.push_back({90, 2, IMG_DIR_VERTICAL});
    }
    // Frames between the right angles interpolate: larger pages are read
    // reduced, and the extra skew frames (between the diagonals) more so.
    for (Frame& frame : frames) {
        if (std::fmod(std::fabs(frame.angle), 90.0) == 0 || settings_.linear.framePixels <= 0) continue;
        const double limit = std::fmod(std::fabs(frame.angle), 45.0) == 0 ? settings_.linear.framePixels
                                                                           : settings_.linear.framePixels / 2.0;
        const double rad = Radians(frame.angle);
        const double w = page_.Width(), h = page_.Height();
        const double c = std::fabs(std::cos(rad)), s = std::fabs(std::sin(rad));
        const double frameArea = (w * c + h * s) * (w * s + h * c);
        if (frameArea > limit) frame.scale = std::max(0.25, std::sqrt(limit / frameArea));
    }
    return frames;
}

size_t PageReader::LinearBudget() const {
    return static_cast<size_t>(settings_.linear.maxSymbols);
}

void PageReader::ReadFrameZXing(GrayImage& frame, const FrameMap& map) {
    if (!settings_.linear.zxing) return;
    LinearReadOptions options;
    options.kinds = linearKinds_;
    options.minLines = settings_.linear.minLines;
    // The downscaled copies are made anew on every call: the upright page only.
    options.downscale = !invertedPass_ && &frame == &page_ && settings_.rescale;
    const bool second = !invertedPass_ && settings_.linear.secondBinarizer;
    const size_t attempts = 2 * LinearBudget() + 8;
    for (int b = 0; b < (second ? 2 : 1); ++b) {
        options.alternateBinarizer = b == 1;
        const LinearReader reader(options);
        Detection read;
        int repeats = 0;
        for (size_t n = 0; n < attempts && linearFound_ < LinearBudget(); ++n) {
            if (!reader.ReadOne(frame, read)) break;
            // The symbol is grown from the row it decoded on alone: rows
            // further away may lie on an equal symbol above or below it.
            BoxD bars = Bars(read);
            bars.bottom = bars.top + 1;
            SetBars(read, bars);
            bool placed = false;
            if (read.confirmed) {
                placed = Place(frame, map, read);
            } else {
                // A row that decodes alone is not a symbol: the next read
                // must look past it.
                frame.FillQuad(BoxQuad(BoxD{bars.left, bars.top - 1, bars.right, bars.top + 2}, false), kWhite);
            }
            // A symbol whose bars could not be told from their surround is
            // painted out a few rows at a time: give up on it soon.
            if (placed) {
                repeats = 0;
            } else if (++repeats >= 3) {
                break;
            }
        }
    }
}

void PageReader::ReadFrameZBar(GrayImage& frame, const FrameMap& map) {
    if (!settings_.linear.zbar) return;
    for (const ZBarSymbol& symbol : ScanRows(frame, linearKinds_, settings_.linear.zbarRowStep)) {
        for (const Detection& read : Split(frame, symbol)) Place(frame, map, read);
    }
}

std::vector<Detection> PageReader::Split(const GrayImage& frame, const ZBarSymbol& symbol) const {
    struct Segment {
        BarSpan span;
        int y;
        int group;
    };
    const bool dataBar = IsDataBar(symbol.read.kind);
    std::vector<Segment> segments;
    for (const auto& [x, y] : symbol.points) {
        BarSpan span;
        if (ExtendSeed(frame, x, y, dataBar ? 9 : 5.5, span)) segments.push_back({span, y, -1});
    }
    std::sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) {
        return a.y != b.y ? a.y < b.y : a.span.x0 < b.span.x0;
    });

    // Segments that overlap along the row and lie a few rows apart belong to
    // one symbol (union-find over a sliding window of rows).
    std::vector<int> parent(segments.size());
    std::iota(parent.begin(), parent.end(), 0);
    const auto find = [&](int i) {
        while (parent[static_cast<size_t>(i)] != i) {
            parent[static_cast<size_t>(i)] = parent[static_cast<size_t>(parent[static_cast<size_t>(i)])];
            i = parent[static_cast<size_t>(i)];
        }
        return i;
    };
    const int rowGap = 2 * settings_.linear.zbarRowStep + 2;
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& a = segments[i];
        const int gap = dataBar ? std::max(rowGap, static_cast<int>(std::ceil(10 * a.span.module))) : rowGap;
        for (size_t j = i; j-- > 0;) {
            const Segment& b = segments[j];
            if (a.y - b.y > gap) break;
            const double overlap = std::min(a.span.x1, b.span.x1) - std::max(a.span.x0, b.span.x0);
            const double shorter = std::min(a.span.x1 - a.span.x0, b.span.x1 - b.span.x0);
            if (overlap >= 0.5 * shorter) parent[static_cast<size_t>(find(static_cast<int>(i)))] = find(static_cast<int>(j));
        }
    }

    std::vector<Detection> reads;
    std::vector<int> roots;
    for (size_t i = 0; i < segments.size(); ++i) {
        const int root = find(static_cast<int>(i));
        if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
    }
    for (int root : roots) {
        std::vector<double> x0s, x1s;
        int y0 = frame.Height(), y1 = -1;
        for (size_t i = 0; i < segments.size(); ++i) {
            if (find(static_cast<int>(i)) != root) continue;
            x0s.push_back(segments[i].span.x0);
            x1s.push_back(segments[i].span.x1);
            y0 = std::min(y0, segments[i].y);
            y1 = std::max(y1, segments[i].y);
        }
        const BoxD bars{Median(x0s), double(y0), Median(x1s), double(y1 + 1)};
        if (bars.right <= bars.left) continue;
        Detection read = symbol.read;
        SetBars(read, bars);
        reads.push_back(std::move(read));
    }
    return reads;
}

namespace {

// Where a linear symbol lies in its frame.
struct Outline {
    BoxD box;            // upright bounds in the frame, as first measured
    Quad quad{};         // corners in reading order
    double module = 1;   // bar module width
    int middle = 0;      // the row the measurement starts from
    int bands = 1;       // rows of a stacked DataBar
    bool reversed = false;
};

// Grows the bars an engine read into the whole symbol, upright in its frame.
Outline Measure(const GrayImage& frame, const Detection& read) {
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

// Measures a symbol that stands `skew` degrees turned in its frame again, in
// a copy of its surround turned so that it stands upright.
void MeasureTurned(const GrayImage& frame, const Detection& read, double skew, Outline& outline) {
    const BoxD& box = outline.box;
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
    // The decoded row may cross the symbol near an edge: rows around it
    // are tried too, and the largest symbol wins.
    double bestArea = 0;
    for (double offset : {0.0, -0.15, 0.15, -0.3, 0.3}) {
        BarSpan span;
        const int row = static_cast<int>(seed.y + offset * box.Height());
        if (!ExtendSeed(upright, seed.x, row, dataBar ? 9 : 5.5, span)) continue;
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

Detection LinearDetection(const FrameMap& map, const Detection& read, const Outline& outline) {
    Detection detection;
    detection.kind = FoundKind(read, outline.bands);
    detection.bytes = read.bytes;
    detection.quad = map.ToPage(outline.quad);
    detection.direction = DirectionOf(AngleHundredths(detection.quad));
    return detection;
}

}  // namespace

bool PageReader::Place(GrayImage& frame, const FrameMap& map, const Detection& read) {
    Outline outline = Measure(frame, read);
    const double skew = EstimateSkew(frame, outline.box, outline.middle);
    if (std::fabs(skew) >= 1.5) MeasureTurned(frame, read, skew, outline);
    const Detection detection = LinearDetection(map, read, outline);
    const bool fresh = Record(detection);
    if (addOns_ && IsEanUpc(read.kind)) PlaceAddOn(frame, map, read, outline.box, detection.direction);
    Mask(frame, map, Grown(outline.quad, 1, std::max(2.0, 2 * outline.module)));
    return fresh;
}

bool PageReader::Record(const Detection& detection) {
    const bool repeated = std::any_of(seen_.begin(), seen_.end(),
                                      [&](const Detection& known) { return SameSymbol(known, detection); });
    if (!repeated) seen_.push_back(detection);
    if (Wanted(detection.kind, detection.direction) && Add(detection)) ++linearFound_;
    return !repeated;
}

void PageReader::PlaceAddOn(GrayImage& frame, const FrameMap& map, const Detection& read, const BoxD& box,
                            uint32_t direction) {
    const double width = box.Width() / MainModules(read.kind);
    BoxD region = box;
    if (read.reversed) {
        region.left -= 70 * width;
        region.right += 12 * width;
    } else {
        region.left -= 12 * width;
        region.right += 70 * width;
    }
    // The bars beside the symbol are looked for first: most symbols have none.
    BoxD addOn;
    if (!FindAddOn(frame, box, read.reversed, width, addOn)) return;
    const std::string digits = ReadAddOnDigits(frame, region);
    if (digits.empty()) return;
    Detection extra;
    extra.kind = digits.size() == 2 ? Kind::kEanExt2 : Kind::kEanExt5;
    extra.bytes = digits;
    extra.quad = map.ToPage(BoxQuad(addOn, read.reversed));
    extra.direction = direction;
    if (Wanted(extra.kind, extra.direction)) Add(extra);
    Mask(frame, map, Grown(BoxQuad(addOn, false), 1, 2));
}

namespace {

// The kind a symbol has whether it was seen as one row or as a stack.
Kind Family(Kind kind) {
    switch (kind) {
        case Kind::kDataBarStacked: return Kind::kDataBar;
        case Kind::kDataBarExpandedStacked: return Kind::kDataBarExpanded;
        default: return kind;
    }
}

double QuadArea(const Quad& q) {
    double twice = 0;
    for (size_t i = 0; i < 4; ++i) twice += q[i].x * q[(i + 1) % 4].y - q[(i + 1) % 4].x * q[i].y;
    return std::fabs(twice) / 2;
}

}  // namespace

bool SameSymbol(const Detection& a, const Detection& b) {
    if (Family(a.kind) != Family(b.kind) || a.bytes != b.bytes) return false;
    const BoxD ba = BoundingBox(a.quad), bb = BoundingBox(b.quad);
    // Regions that overlap, touch or continue one another: apart by less
    // than a tenth of the smaller one's narrow side, far less than the quiet
    // zone that separates two printed symbols.
    const double narrow = std::min({ba.Width(), ba.Height(), bb.Width(), bb.Height()});
    const double reach = std::max(2.0, 0.1 * narrow);
    const double gapX = std::max(ba.left, bb.left) - std::min(ba.right, bb.right);
    const double gapY = std::max(ba.top, bb.top) - std::min(ba.bottom, bb.bottom);
    return gapX <= reach && gapY <= reach;
}

bool BetterMeasured(const Detection& a, const Detection& b) {
    return QuadArea(a.quad) > QuadArea(b.quad);
}

void MergeRepeats(std::vector<Detection>& detections) {
    // Repeats join into groups (a repeat of a repeat belongs too); each
    // group keeps its best measurement, in the place of its first member.
    std::vector<size_t> group(detections.size());
    std::iota(group.begin(), group.end(), 0);
    const auto root = [&](size_t i) {
        while (group[i] != i) i = group[i] = group[group[i]];
        return i;
    };
    for (size_t i = 0; i < detections.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (SameSymbol(detections[i], detections[j])) group[root(i)] = root(j);
        }
    }
    std::vector<size_t> best(detections.size(), static_cast<size_t>(-1));
    for (size_t i = 0; i < detections.size(); ++i) {
        size_t& b = best[root(i)];
        if (b == static_cast<size_t>(-1) || BetterMeasured(detections[i], detections[b])) b = i;
    }
    std::vector<Detection> merged;
    for (size_t i = 0; i < detections.size(); ++i) {
        if (root(i) == i) merged.push_back(std::move(detections[best[i]]));
    }
    detections.swap(merged);
}

void OrderForReading(std::vector<Detection>& detections) {
    struct Entry {
        BoxD box;
        size_t index;
    };
    std::vector<Entry> entries;
    for (size_t i = 0; i < detections.size(); ++i) entries.push_back({BoundingBox(detections[i].quad), i});
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.box.top < b.box.top;
    });
    std::vector<Detection> ordered;
    ordered.reserve(detections.size());
    for (size_t start = 0; start < entries.size();) {
        const double limit = entries[start].box.top + entries[start].box.Height() / 2;
        size_t end = start + 1;
        while (end < entries.size() && entries[end].box.top < limit) ++end;
        std::stable_sort(entries.begin() + static_cast<long>(start), entries.begin() + static_cast<long>(end),
                         [](const Entry& a, const Entry& b) { return a.box.left < b.box.left; });
        for (size_t i = start; i < end; ++i) ordered.push_back(std::move(detections[entries[i].index]));
        start = end;
    }
    detections.swap(ordered);
}

}  // namespace imaging
