#include "ImagingPlatform/real/PageReader.h"

#include "ImagingPlatform/real/Blobs.h"
#include "ImagingPlatform/real/Isolation.h"
#include "ImagingPlatform/real/LinearLocator.h"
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

Kind LinearKind(const LinearRead& read, int bands) {
    switch (read.type) {
        case LinearType::kEan13: return Kind::kEan13;
        case LinearType::kEan8: return Kind::kEan8;
        case LinearType::kUpcA: return Kind::kUpcA;
        case LinearType::kUpcE: return Kind::kUpcE;
        case LinearType::kCode39: return Kind::kCode39;
        case LinearType::kCode128: return read.gs1 ? Kind::kGs1_128 : Kind::kCode128;
        case LinearType::kCode25Interleaved: return Kind::kCode25Interleaved;
        case LinearType::kCodabar: return Kind::kCodabar;
        case LinearType::kCode93: return Kind::kCode93;
        case LinearType::kDataBar: return bands > 1 ? Kind::kDataBarStacked : Kind::kDataBar;
        case LinearType::kDataBarExpanded:
            return bands > 1 ? Kind::kDataBarExpandedStacked : Kind::kDataBarExpanded;
    }
    return Kind::kCode128;
}

// The scan direction class of a symbol standing at `angle` (hundredths of a degree).
uint32_t DirectionOf(int angle) {
    const int a = std::abs(angle) % 9000;
    if (a > 2250 && a < 6750) return IMG_DIR_DIAGONAL;
    const int b = std::abs(angle);
    return (b <= 2250 || b >= 15750) ? IMG_DIR_HORIZONTAL : IMG_DIR_VERTICAL;
}

bool IsEanUpc(LinearType type) {
    return type == LinearType::kEan13 || type == LinearType::kEan8 || type == LinearType::kUpcA ||
           type == LinearType::kUpcE;
}

bool IsDataBar(LinearType type) {
    return type == LinearType::kDataBar || type == LinearType::kDataBarExpanded;
}

// Modules from the first bar to the last of the main EAN/UPC symbols.
double MainModules(LinearType type) {
    switch (type) {
        case LinearType::kEan8: return 67;
        case LinearType::kUpcE: return 51;
        default: return 95;
    }
}

}  // namespace

void (*g_stepHook)(size_t step) = nullptr;

PageReader::PageReader(GrayImage& page, const KindSet& kinds, const ReadSettings& settings)
    : page_(page), settings_(settings) {
    for (int k = 0; k < kKindCount; ++k) {
        if (kinds.test(static_cast<size_t>(k)) && IsReadable(static_cast<Kind>(k))) kinds_.set(static_cast<size_t>(k));
    }
    const auto want = [&](Kind kind, LinearType type) {
        if (kinds_.test(Index(kind))) linearTypes_.Set(type);
    };
    want(Kind::kEan13, LinearType::kEan13);
    want(Kind::kEan8, LinearType::kEan8);
    want(Kind::kUpcA, LinearType::kUpcA);
    want(Kind::kUpcE, LinearType::kUpcE);
    want(Kind::kCode39, LinearType::kCode39);
    want(Kind::kCode128, LinearType::kCode128);
    want(Kind::kGs1_128, LinearType::kCode128);
    want(Kind::kCode25Interleaved, LinearType::kCode25Interleaved);
    want(Kind::kCodabar, LinearType::kCodabar);
    want(Kind::kCode93, LinearType::kCode93);
    want(Kind::kDataBar, LinearType::kDataBar);
    want(Kind::kDataBarStacked, LinearType::kDataBar);
    want(Kind::kDataBarExpanded, LinearType::kDataBarExpanded);
    want(Kind::kDataBarExpandedStacked, LinearType::kDataBarExpanded);
    addOns_ = kinds_.test(Index(Kind::kEanExt2)) || kinds_.test(Index(Kind::kEanExt5));
    if (addOns_) {
        for (LinearType t : {LinearType::kEan13, LinearType::kEan8, LinearType::kUpcA, LinearType::kUpcE}) {
            linearTypes_.Set(t);
        }
    }
}

std::vector<Detection> PageReader::Run() {
    const bool inverted = (settings_.page & kPageLightOnDark) != 0;
    for (int pass = 0; pass < (inverted ? 2 : 1); ++pass) {
        invertedPass_ = pass == 1;
        if (pass == 1) {
            page_.Invert();
            for (const Quad& mask : masks_) page_.FillQuad(mask, kWhite);
        }
        threshold_ = DarkThreshold(page_);
        frames_ = linearTypes_.Any() ? Frames() : std::vector<Frame>();
        RunSteps(2 + 2 * frames_.size());
    }
    MergeRepeats(found_);
    OrderForReading(found_);
    return std::move(found_);
}

void PageReader::RunSteps(size_t count) {
    frameIndex_ = kNoFrame;
    size_t next = 0;
    while (next < count && g_isolateEngines) {
        const ChildOutcome outcome = RunInChild([&](const SendMessage& send) {
            for (size_t step = next; step < count; ++step) {
                const Marks marks = Mark();
                RunStep(step);
                send(Delta(marks));
            }
        });
        if (!outcome.ran) break;  // no child to be had: read in this process
        for (const std::string& delta : outcome.messages) Apply(delta);
        next += outcome.messages.size();
        if (outcome.outOfMemory) throw std::bad_alloc();
        if (outcome.threw) throw std::runtime_error("engine pass failed");
        // A child that died costs the step it was in, and only that one.
        if (!outcome.finished) ++next;
        frameIndex_ = kNoFrame;
    }
    for (; next < count; ++next) RunStep(next);
    frameIndex_ = kNoFrame;
    frame_ = GrayImage();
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
        frame_ = MakeFrame(page_, f.angle, f.scale, frameMap_);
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
    if (IsLinear(kind)) return (settings_.linearDirections & direction) != 0;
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
    options.tryHarder = (settings_.matrix & kMatrixTryHarder) != 0;
    options.downscale = (settings_.matrix & kMatrixDownscale) != 0;
    return options;
}

void PageReader::ReadMatrixPage() {
    if ((kinds_ & MatrixKinds()).none()) return;
    const bool second = !invertedPass_ && (settings_.matrix & kMatrixSecondBinarizer) != 0;
    MatrixReadOptions options = PageMatrixOptions();
    std::vector<MatrixRead> reads;
    for (int b = 0; b < (second ? 2 : 1); ++b) {
        options.alternateBinarizer = b == 1;
        ReadMatrix(page_, 0, 0, page_.Width(), page_.Height(), options, reads);
    }
    options.alternateBinarizer = false;
    ReadMatrixTiles(options, reads);
    ReadMatrixRescaled(options, reads);
    AddMatrixReads(reads);
}

void PageReader::ReadMatrixTiles(const MatrixReadOptions& options, std::vector<MatrixRead>& reads) {
    // Tiles, extra skew frames, downscaled and second-binarizer reads are
    // for the first pass: the inverted page is read once, plainly.
    const int tile = settings_.tileSize;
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

void PageReader::ReadMatrixRescaled(const MatrixReadOptions& options, std::vector<MatrixRead>& reads) {
    if (!(settings_.page & kPageRescale)) return;
    const double area = double(page_.Width()) * page_.Height();
    const double scale = area < 1e6 ? 2.0 : area > 16e6 ? 0.5 : 1.0;
    if (scale == 1.0) return;
    FrameMap map;
    const GrayImage frame = MakeFrame(page_, 0, scale, map);
    const size_t before = reads.size();
    ReadMatrix(frame, 0, 0, frame.Width(), frame.Height(), options, reads);
    for (size_t i = before; i < reads.size(); ++i) reads[i].quad = map.ToPage(reads[i].quad);
}

void PageReader::ReadMatrixCandidates() {
    // Runs after the linear steps: their symbols are painted out by then,
    // so only blobs that nothing explained yet are read.
    const KindSet kinds = kinds_ & MatrixKinds();
    KindSet cropped;
    for (Kind k : {Kind::kDataMatrix, Kind::kAztec, Kind::kMaxiCode, Kind::kPdf417}) {
        if (kinds.test(Index(k))) cropped.set(Index(k));
    }
    if (!(settings_.matrix & kMatrixCandidates) || cropped.none()) return;
    std::vector<MatrixRead> reads;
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

void PageReader::AddMatrixReads(const std::vector<MatrixRead>& reads) {
    for (const MatrixRead& read : reads) {
        if (!read.hasPosition) continue;
        Detection detection;
        detection.kind = read.kind;
        detection.bytes = read.bytes;
        detection.quad = read.quad;
        detection.rectangular = read.rectangular;
        if (Add(detection)) Mask(page_, FrameMap(), Grown(read.quad, 1.08, 2));
    }
}

void PageReader::ReadCandidates(const std::vector<Blob>& blobs, const KindSet& kinds, bool hexagonal,
                                std::vector<MatrixRead>& reads) {
    MatrixReadOptions crop;
    crop.kinds = kinds;
    crop.tryHarder = (settings_.matrix & kMatrixTryHarder) != 0;
    crop.downscale = false;
    // zxing-cpp reads Aztec, PDF417 and MaxiCode only when they stand (nearly)
    // upright, and misses some turned rectangular Data Matrix: those are read
    // again turned upright by the blob's own angle.
    MatrixReadOptions turned = crop;
    turned.kinds.reset();
    for (Kind k : {Kind::kAztec, Kind::kPdf417, Kind::kMaxiCode, Kind::kDataMatrix}) {
        if (kinds.test(Index(k))) turned.kinds.set(Index(k));
    }
    crop.kinds.reset(Index(Kind::kPdf417));  // read on the whole page when upright
    const bool second = (settings_.matrix & kMatrixSecondBinarizer) != 0;
    for (const Blob& blob : blobs) {
        const PointD c{(blob.box.left + blob.box.right) / 2, (blob.box.top + blob.box.bottom) / 2};
        const bool covered = std::any_of(reads.begin(), reads.end(), [&](const MatrixRead& r) {
            const BoxD b = BoundingBox(r.quad);
            return r.hasPosition && c.x >= b.left && c.x <= b.right && c.y >= b.top && c.y <= b.bottom;
        });
        if (covered) continue;
        const double w = blob.box.Width(), h = blob.box.Height();
        if (hexagonal && (w < 40 || h < 40 || w > 1.35 * h || h > 1.35 * w ||
                          !HasBullseye(page_, blob.box, threshold_))) {
            continue;
        }
        const double margin = std::max(6.0, 0.2 * std::max(w, h));
        const int left = std::max(0, static_cast<int>(std::floor(blob.box.left - margin)));
        const int top = std::max(0, static_cast<int>(std::floor(blob.box.top - margin)));
        const int right = std::min(page_.Width(), static_cast<int>(std::ceil(blob.box.right + margin)));
        const int bottom = std::min(page_.Height(), static_cast<int>(std::ceil(blob.box.bottom + margin)));
        const size_t before = reads.size();
        for (int b = 0; b < (second ? 2 : 1) && reads.size() == before; ++b) {
            crop.alternateBinarizer = b == 1;
            ReadMatrix(page_, left, top, right - left, bottom - top, crop, reads);
        }
        if (reads.size() == before && turned.kinds.any() && w >= 16 && h >= 16) {
            // The blob's smallest rectangle gives the symbol's turn up to a
            // quarter turn: MaxiCode (read upright only) tries all four.
            std::vector<int> turns;
            if (hexagonal) turns = {0, 1, 2, 3};
            else if (std::fabs(blob.angle) > 2) turns = {0};
            const GrayImage region = CopyRegion(page_.Data(), page_.Width(), left, top, right - left, bottom - top);
            for (int k : turns) {
                const double a = blob.angle + 90.0 * k;
                if (std::fabs(a) < 0.5) continue;  // read upright already
                FrameMap map;
                const GrayImage frame = MakeFrame(region, a, 1, map);
                const size_t start = reads.size();
                ReadMatrix(frame, 0, 0, frame.Width(), frame.Height(), turned, reads);
                for (size_t i = start; i < reads.size(); ++i) {
                    // The rectangle's corners, in the order the symbol reads.
                    int quarter = k;
                    if (reads[i].hasPosition) {
                        quarter += static_cast<int>(std::lround(AngleHundredths(reads[i].quad) / 9000.0));
                    }
                    reads[i].quad = TurnCorners(blob.rectangle, quarter);
                    reads[i].hasPosition = true;
                }
                if (reads.size() > start) break;
            }
        }
        // MaxiCode comes without corners: the blob gives its bounds.
        for (size_t i = before; i < reads.size(); ++i) {
            if (!reads[i].hasPosition) {
                reads[i].quad = blob.rectangle;
                reads[i].hasPosition = true;
            }
        }
    }
}

std::vector<PageReader::Frame> PageReader::Frames() const {
    uint32_t directions = 0;
    if ((kinds_ & LinearKinds()).any()) directions |= settings_.linearDirections;
    if ((kinds_ & StackedKinds()).any()) directions |= settings_.stackedDirections;
    const bool skew = !invertedPass_ && (settings_.linear & kLinearSkewSearch) != 0;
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
    if ((settings_.page & kPageRescale) && area < 1e6) {
        if (directions & IMG_DIR_HORIZONTAL) frames.push_back({0, 2, IMG_DIR_HORIZONTAL});
        if (directions & IMG_DIR_VERTICAL) frames.push_back({90, 2, IMG_DIR_VERTICAL});
    }
    // Frames between the right angles interpolate: larger pages are read
    // reduced, and the extra skew frames (between the diagonals) more so.
    for (Frame& frame : frames) {
        if (std::fmod(std::fabs(frame.angle), 90.0) == 0 || settings_.framePixels <= 0) continue;
        const double limit = std::fmod(std::fabs(frame.angle), 45.0) == 0 ? settings_.framePixels
                                                                           : settings_.framePixels / 2.0;
        const double rad = Radians(frame.angle);
        const double w = page_.Width(), h = page_.Height();
        const double c = std::fabs(std::cos(rad)), s = std::fabs(std::sin(rad));
        const double frameArea = (w * c + h * s) * (w * s + h * c);
        if (frameArea > limit) frame.scale = std::max(0.25, std::sqrt(limit / frameArea));
    }
    return frames;
}

size_t PageReader::LinearBudget() const {
    return static_cast<size_t>(settings_.maxSymbols);
}

void PageReader::ReadFrameZXing(GrayImage& frame, const FrameMap& map) {
    if (!(settings_.linear & kLinearZXing)) return;
    LinearReadOptions options;
    options.types = linearTypes_;
    options.minLines = settings_.minLines;
    // The downscaled copies are made anew on every call: the upright page only.
    options.downscale = !invertedPass_ && &frame == &page_ && (settings_.page & kPageRescale) != 0;
    const bool second = !invertedPass_ && (settings_.linear & kLinearSecondBinarizer) != 0;
    const size_t attempts = 2 * LinearBudget() + 8;
    for (int b = 0; b < (second ? 2 : 1); ++b) {
        options.alternateBinarizer = b == 1;
        LinearRead read;
        int repeats = 0;
        for (size_t n = 0; n < attempts && linearFound_ < LinearBudget(); ++n) {
            if (!ReadOneLinear(frame, options, read)) break;
            // The symbol is grown from the row it decoded on alone: rows
            // further away may lie on an equal symbol above or below it.
            read.y1 = read.y0 + 1;
            bool placed = false;
            if (read.confirmed) {
                placed = Place(frame, map, read);
            } else {
                // A row that decodes alone is not a symbol: the next read
                // must look past it.
                frame.FillQuad(BoxQuad(BoxD{read.x0, read.y0 - 1, read.x1, read.y0 + 2}, false), kWhite);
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
    if (!(settings_.linear & kLinearZBar)) return;
    for (const ZBarSymbol& symbol : ScanRows(frame, linearTypes_, settings_.zbarDensity)) {
        for (const LinearRead& read : Split(frame, symbol)) Place(frame, map, read);
    }
}

std::vector<LinearRead> PageReader::Split(const GrayImage& frame, const ZBarSymbol& symbol) const {
    struct Segment {
        BarSpan span;
        int y;
        int group;
    };
    const bool dataBar = IsDataBar(symbol.type);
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
    const int rowGap = 2 * settings_.zbarDensity + 2;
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

    std::vector<LinearRead> reads;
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
        LinearRead read;
        read.type = symbol.type;
        read.bytes = symbol.bytes;
        read.gs1 = symbol.gs1;
        read.reversed = symbol.reversed;
        read.x0 = Median(x0s);
        read.x1 = Median(x1s);
        read.y0 = y0;
        read.y1 = y1 + 1;
        if (read.x1 > read.x0) reads.push_back(std::move(read));
    }
    return reads;
}

bool PageReader::Place(GrayImage& frame, const FrameMap& map, const LinearRead& read) {
    const int y0 = std::clamp(static_cast<int>(std::floor(read.y0)), 0, frame.Height() - 1);
    const int y1 = std::clamp(static_cast<int>(std::ceil(read.y1)), y0 + 1, frame.Height());
    const int middle = (y0 + y1 - 1) / 2;
    const bool dataBar = IsDataBar(read.type);
    const double module = ModuleWidth(frame, read.x0, read.x1, middle);
    double x0 = read.x0, x1 = read.x1;
    ExtendEnds(frame, middle, 2.5 * module, x0, x1);
    BoxD box = dataBar ? GrowStack(frame, x0, x1, y0, y1, module, 8) : GrowRows(frame, x0, x1, y0, y1);
    box.left = std::min(box.left, x0);
    box.right = std::max(box.right, x1);
    box.top = std::min(box.top, double(y0));
    box.bottom = std::max(box.bottom, double(y1));
    int bands = dataBar ? CountBands(frame, box) : 1;
    // The rows of a stacked DataBar Expanded alternate in direction, so the
    // direction of the row an engine read tells nothing: it reads as upright.
    const bool reversed = read.reversed && !(read.type == LinearType::kDataBarExpanded && bands > 1);
    Quad quad = BoxQuad(box, reversed);

    // A symbol that stands a little turned in its frame is measured again in
    // a copy of its surround turned so that it stands upright.
    const double skew = EstimateSkew(frame, box, middle);
    if (std::fabs(skew) >= 1.5) {
        const double grow = 0.6 * std::max(box.Width(), box.Height()) + 8;
        const int left = std::max(0, static_cast<int>(box.left - grow));
        const int top = std::max(0, static_cast<int>(box.top - grow));
        const int right = std::min(frame.Width(), static_cast<int>(box.right + grow));
        const int bottom = std::min(frame.Height(), static_cast<int>(box.bottom + grow));
        const GrayImage part = CopyRegion(frame.Data(), frame.Width(), left, top, right - left, bottom - top);
        FrameMap local;
        const GrayImage upright = MakeFrame(part, skew, 1, local);
        const PointD seed = local.ToFrame(PointD{(read.x0 + read.x1) / 2 - left, middle + 0.5 - top});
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
            Quad measured = local.ToPage(BoxQuad(turned, reversed));
            for (PointD& p : measured) p = {p.x + left, p.y + top};
            // Bars grown past the frame's edge are noise, not the symbol.
            if (!PlausibleOutline(measured, BoxD{0, 0, double(frame.Width()), double(frame.Height())}, 2)) continue;
            bestArea = turned.Area();
            quad = measured;
            if (dataBar) bands = CountBands(upright, turned);
        }
    }

    Detection detection;
    detection.kind = LinearKind(read, bands);
    detection.bytes = read.bytes;
    detection.quad = map.ToPage(quad);
    detection.direction = DirectionOf(AngleHundredths(detection.quad));
    const bool repeated = std::any_of(seen_.begin(), seen_.end(),
                                      [&](const Detection& known) { return SameSymbol(known, detection); });
    if (!repeated) seen_.push_back(detection);
    if (Wanted(detection.kind, detection.direction) && Add(detection)) ++linearFound_;

    if (addOns_ && IsEanUpc(read.type)) {
        const double width = box.Width() / MainModules(read.type);
        BoxD region = box;
        if (read.reversed) {
            region.left -= 70 * width;
            region.right += 12 * width;
        } else {
            region.left -= 12 * width;
            region.right += 70 * width;
        }
        const std::string digits = ReadAddOnDigits(frame, region);
        BoxD addOn;
        if (!digits.empty() && FindAddOn(frame, box, read.reversed, width, addOn)) {
            Detection extra;
            extra.kind = digits.size() == 2 ? Kind::kEanExt2 : Kind::kEanExt5;
            extra.bytes = digits;
            extra.quad = map.ToPage(BoxQuad(addOn, read.reversed));
            extra.direction = detection.direction;
            if (Wanted(extra.kind, extra.direction)) Add(extra);
            Mask(frame, map, Grown(BoxQuad(addOn, false), 1, 2));
        }
    }

    Mask(frame, map, Grown(quad, 1, std::max(2.0, 2 * module)));
    return !repeated;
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
