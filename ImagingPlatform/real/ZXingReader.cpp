#include "ImagingPlatform/real/ZXingReader.h"

#include "ImagingPlatform/real/Binarizer.h"
#include "ImagingPlatform/real/EngineTypes.h"
#include "ImagingPlatform/real/Gs1.h"
#include "ImagingPlatform/real/MeasuredSide.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace imaging {
namespace {

using ZXing::BarcodeFormat;

ZXing::ImageView View(const GrayImage& image, int left, int top, int width, int height) {
    return ZXing::ImageView(image.Row(top) + left, width, height, ZXing::ImageFormat::Lum, image.Width());
}

std::string Bytes(const ZXing::Result& result) {
    const ZXing::ByteArray& bytes = result.bytes();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// "(01)123...(10)ABC" -> "01123...10ABC": the element string as transmitted,
// with a group separator after each variable-length element but the last.
std::string Gs1FromBracketed(const std::string& text) {
    if (text.empty() || text[0] != '(') return text;
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] != '(') return text;
        const size_t close = text.find(')', pos);
        if (close == std::string::npos) return text;
        const std::string ai = text.substr(pos + 1, close - pos - 1);
        const size_t next = std::min(text.find('(', close), text.size());
        out += ai;
        out.append(text, close + 1, next - close - 1);
        if (next < text.size() && Gs1PredefinedLength(ai) == 0) out += '\x1D';
        pos = next;
    }
    return out;
}

}  // namespace

namespace {

ZXing::DecodeHints LinearHints(const ZXing::BarcodeFormats& formats, bool alternateBinarizer, bool downscale) {
    // One row and one symbol per call: with more, zxing-cpp compares linear
    // results with each other, and that comparison asserts (ending the
    // process) on results read on several rows.
    ZXing::DecodeHints hints;
    hints.setFormats(formats)
        .setTryHarder(true)
        .setTryRotate(false)
        .setTryDownscale(downscale)
        .setMaxNumberOfSymbols(1)
        .setMinLineCount(1)
        .setReturnCodabarStartEnd(true)
        .setEanAddOnSymbol(ZXing::EanAddOnSymbol::Ignore)
        .setBinarizer(alternateBinarizer ? ZXing::Binarizer::FixedThreshold : ZXing::Binarizer::LocalAverage);
    return hints;
}

bool ReadRows(const GrayImage& frame, int top, int bottom, const ZXing::DecodeHints& hints, ZXing::Result& out) {
    top = std::clamp(top, 0, frame.Height());
    bottom = std::clamp(bottom, top, frame.Height());
    if (bottom <= top) return false;
    ZXing::Results results = ZXing::ReadBarcodes(View(frame, 0, top, frame.Width(), bottom - top), hints);
    if (results.empty() || !results.front().isValid()) return false;
    out = std::move(results.front());
    return true;
}

// Whether the symbol read on `row` decodes again, with the same bytes, once
// that row is blanked out: it must hold on another row. DataBar pairs its
// segments across rows (stacked symbols have several rows), so it is read in
// the whole frame; other symbols in a band of rows around the first.
bool ConfirmedOnAnotherRow(const GrayImage& frame, const ZXing::Result& first, int row, int rows,
                           const ZXing::DecodeHints& hints) {
    ZXing::DecodeHints one = hints;
    one.setFormats(first.format()).setTryDownscale(false);
    const bool dataBar = first.format() == BarcodeFormat::DataBar || first.format() == BarcodeFormat::DataBarExpanded;
    constexpr int kBand = 12;
    const int blank = std::max(1, rows - 1);
    const int top = dataBar ? 0 : std::max(0, row - kBand);
    const int bottom = dataBar ? frame.Height() : std::min(frame.Height(), row + blank + kBand);
    if (bottom <= top) return false;
    GrayImage band = CopyRegion(frame.Data(), frame.Width(), 0, top, frame.Width(), bottom - top);
    for (int y = row; y < row + blank && y < bottom; ++y) {
        if (y >= top) std::memset(band.Row(y - top), 0xFF, static_cast<size_t>(band.Width()));
    }
    ZXing::Result again;
    return ReadRows(band, 0, band.Height(), one, again) && again.format() == first.format() &&
           again.bytes() == first.bytes();
}

// The kind and bytes of a linear result, in the layer's form.
bool TakeLinear(const ZXing::Result& result, Detection& read) {
    if (!KindOfZXing(result.format(), read.kind)) return false;
    read.bytes = Bytes(result);
    read.gs1 = false;
    if (read.kind == Kind::kCode128) read.gs1 = result.symbologyIdentifier() == "]C1";
    if (read.kind == Kind::kDataBar && read.bytes.size() == 14) read.bytes = "01" + read.bytes;
    if (read.kind == Kind::kDataBarExpanded) read.bytes = Gs1FromBracketed(read.bytes);
    return true;
}

}  // namespace

struct LinearReader::Hints {
    ZXing::DecodeHints hints;
};

LinearReader::LinearReader(const LinearReadOptions& options) : minLines_(options.minLines) {
    const ZXing::BarcodeFormats formats = ZXingFormats(options.kinds);
    if (formats.empty()) return;
    hints_ = std::make_unique<const Hints>(Hints{LinearHints(formats, options.alternateBinarizer, options.downscale)});
}

LinearReader::~LinearReader() = default;

bool LinearReader::ReadOne(const GrayImage& frame, Detection& read) const {
    if (!hints_ || frame.Empty()) return false;
    const ZXing::DecodeHints& hints = hints_->hints;
    ZXing::Result result;
    if (!ReadRows(frame, 0, frame.Height(), hints, result)) return false;

    if (!TakeLinear(result, read)) return false;

    const ZXing::Position& p = result.position();
    double ys[4];
    for (int i = 0; i < 4; ++i) ys[i] = p[i].y;
    read.reversed = p.topLeft().x > p.topRight().x;
    const BoxD bars{double(std::min(p.topLeft().x, p.topRight().x)), *std::min_element(ys, ys + 4),
                    double(std::max(p.topLeft().x, p.topRight().x) + 1), *std::max_element(ys, ys + 4) + 1};
    if (bars.right <= bars.left) return false;
    SetBars(read, bars);
    read.confirmed =
        minLines_ <= 1 || ConfirmedOnAnotherRow(frame, result, static_cast<int>(bars.top), minLines_, hints);
    return true;
}

bool LinearReader::ReadRow(const GrayImage& frame, int y, int x0, int x1, Detection& read) const {
    x0 = std::max(x0, 0);
    x1 = std::min(x1, frame.Width());
    if (!hints_ || y < 0 || y >= frame.Height() || x1 - x0 < 8) return false;
    ZXing::DecodeHints hints = hints_->hints;
    hints.setTryDownscale(false);
    const ZXing::Results results = ZXing::ReadBarcodes(View(frame, x0, y, x1 - x0, 1), hints);
    if (results.empty() || !results.front().isValid() || !TakeLinear(results.front(), read)) return false;
    const ZXing::Position& p = results.front().position();
    read.reversed = p.topLeft().x > p.topRight().x;
    return true;
}

namespace {

// The add-on digits that one stretch of rows of `region` gives with the main symbol.
std::string AddOnDigitsOf(const GrayImage& frame, int left, int top, int right, int bottom, const Detection& main) {
    ZXing::DecodeHints hints;
    hints.setFormats(BarcodeFormat::EAN13 | BarcodeFormat::UPCA | BarcodeFormat::EAN8 | BarcodeFormat::UPCE)
        .setTryHarder(true)
        .setTryRotate(false)
        .setTryDownscale(false)
        .setMaxNumberOfSymbols(1)
        .setMinLineCount(1)
        .setEanAddOnSymbol(ZXing::EanAddOnSymbol::Require);
    const ZXing::Results results = ZXing::ReadBarcodes(View(frame, left, top, right - left, bottom - top), hints);
    if (results.empty() || !results.front().isValid()) return {};
    const std::string text = Bytes(results.front());
    const size_t space = text.rfind(' ');
    if (space == std::string::npos) return {};
    // The add-on of the main symbol read, not of another read there.
    const std::string first = text.substr(0, space);
    const auto tail = [](const std::string& d) { return d.size() == 13 && d[0] == '0' ? d.substr(1) : d; };
    if (tail(first) != tail(main.bytes)) return {};
    std::string digits = text.substr(space + 1);
    if ((digits.size() != 2 && digits.size() != 5) ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return {};
    }
    return digits;
}

}  // namespace

std::string ReadAddOnDigits(const GrayImage& frame, const BoxD& region, const Detection& main) {
    const int left = std::clamp(static_cast<int>(std::floor(region.left)), 0, frame.Width());
    const int top = std::clamp(static_cast<int>(std::floor(region.top)), 0, frame.Height());
    const int right = std::clamp(static_cast<int>(std::ceil(region.right)), left, frame.Width());
    const int bottom = std::clamp(static_cast<int>(std::ceil(region.bottom)), top, frame.Height());
    if (right - left < 16 || bottom - top < 2) return {};
    // An add-on gets the vote a main symbol gets: rows spread over it read
    // on their own, the digits most of them give winning only by a clear
    // lead, on two rows at least.
    constexpr int kRows = 8;
    const int rows = std::min(kRows, bottom - top);
    std::vector<std::pair<std::string, int>> votes;
    for (int i = 0; i < rows; ++i) {
        const int y = top + static_cast<int>((i + 0.5) * (bottom - top) / rows);
        const std::string digits = AddOnDigitsOf(frame, left, y, right, y + 1, main);
        if (digits.empty()) continue;
        auto it = std::find_if(votes.begin(), votes.end(), [&](const auto& v) { return v.first == digits; });
        if (it == votes.end()) votes.emplace_back(digits, 1);
        else ++it->second;
    }
    std::sort(votes.begin(), votes.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (votes.empty() || votes[0].second < 2) return {};
    if (votes.size() > 1 && votes[0].second - votes[1].second < 0.2 * rows) return {};
    return votes[0].first;
}

namespace {

// What zxing-cpp's own read with its local-average binarizer finds, with the
// binarizing done here. The library reads the view, then, where downscaling
// is on, a copy reduced three times while the shorter side of the last one
// exceeds its threshold; each copy is binarized and read, and a symbol found
// again in a smaller copy is dropped.
ZXing::Results ReadLayers(const ZXing::ImageView& view, const ZXing::DecodeHints& hints) {
    // Small views cost zxing-cpp little, and more than that in threads here.
    constexpr double kThreadedPixels = 1 << 20;
    if (double(view.width()) * view.height() < kThreadedPixels ||
        std::min(view.width(), view.height()) < kLocalAverageMinSide) {
        return ZXing::ReadBarcodes(view, hints);
    }
    constexpr int kFactor = 3;
    const int threshold = hints.tryDownscale() ? hints.downscaleThreshold() : 0;
    ZXing::DecodeHints layerHints = hints;
    layerHints.setTryDownscale(false).setBinarizer(ZXing::Binarizer::BoolCast);
    // As many symbols as asked for (0: any number) over all the layers.
    const bool capped = hints.maxNumberOfSymbols() != 0;
    int wanted = hints.maxNumberOfSymbols();
    ZXing::Results results;
    GrayImage layer;  // the current reduced copy; the view itself first
    const uint8_t* data = view.data(0, 0);
    int stride = view.rowStride(), width = view.width(), height = view.height();
    for (;;) {
        const GrayImage binarized = LocalAverageBinarized(data, stride, width, height);
        if (capped) layerHints.setMaxNumberOfSymbols(static_cast<uint8_t>(wanted));
        ZXing::Results found = ZXing::ReadBarcodes(
            ZXing::ImageView(binarized.Data(), width, height, ZXing::ImageFormat::Lum), layerHints);
        for (ZXing::Result& result : found) {
            if (width != view.width()) result.setPosition(ZXing::Scale(result.position(), view.width() / width));
            if (std::find(results.begin(), results.end(), result) != results.end()) continue;
            results.push_back(std::move(result));
            --wanted;
        }
        if ((capped && wanted <= 0) || threshold <= 0 || std::min(width, height) <= threshold) break;
        width /= kFactor;
        height /= kFactor;
        layer = ReducedRegion(data, stride, 0, 0, width * kFactor, height * kFactor, width, height);
        data = layer.Data();
        stride = width;
    }
    return results;
}

}  // namespace

void ReadMatrix(const GrayImage& image, int left, int top, int width, int height,
                const MatrixReadOptions& options, std::vector<Detection>& reads) {
    const ZXing::BarcodeFormats formats = ZXingFormats(options.kinds);
    left = std::clamp(left, 0, image.Width());
    top = std::clamp(top, 0, image.Height());
    width = std::min(width, image.Width() - left);
    height = std::min(height, image.Height() - top);
    if (formats.empty() || width < 8 || height < 8) return;

    ZXing::DecodeHints hints;
    hints.setFormats(formats)
        .setTryHarder(options.tryHarder)
        .setTryRotate(true)
        .setTryDownscale(options.downscale)
        .setBinarizer(options.alternateBinarizer ? ZXing::Binarizer::GlobalHistogram
                                                 : ZXing::Binarizer::LocalAverage);
    const ZXing::ImageView view = View(image, left, top, width, height);
    // PDF417 reads upside down as it is; only its quarter turns need one.
    const bool turnedView = options.pdf417TurnedView && options.kinds.test(Index(Kind::kPdf417));
    if (turnedView) hints.setTryRotate(false);
    ZXing::Results results = options.alternateBinarizer || !options.threadedBinarizer ? ZXing::ReadBarcodes(view, hints)
                                                                                       : ReadLayers(view, hints);
    if (turnedView) {
        ZXing::DecodeHints turned = hints;
        turned.setFormats(BarcodeFormat::PDF417);
        for (ZXing::Result& result : ZXing::ReadBarcodes(view.rotated(90), turned)) {
            // (x, y) of the turned view is (y, height - 1 - x) of the view.
            const ZXing::Position& p = result.position();
            const auto back = [&](const ZXing::PointI& q) { return ZXing::PointI{q.y, height - 1 - q.x}; };
            result.setPosition(ZXing::Position(back(p[0]), back(p[1]), back(p[2]), back(p[3])));
            results.push_back(std::move(result));
        }
    }
    for (const ZXing::Result& result : results) {
        if (!result.isValid()) continue;
        Detection read;
        if (!KindOfZXing(result.format(), read.kind)) continue;
        read.bytes = Bytes(result);
        const ZXing::Position& p = result.position();
        bool hasPosition = false;
        for (int i = 0; i < 4; ++i) {
            hasPosition = hasPosition || p[i].x != 0 || p[i].y != 0;
            read.quad[static_cast<size_t>(i)] = {double(p[i].x + left), double(p[i].y + top)};
        }
        if (!hasPosition) read.quad = Quad{};
        // A partial symbol (at a crop's edge) comes with corners guessed
        // beyond what was read: it is read whole elsewhere or not at all.
        // A side the engine did not find is measured. (A plausible outline
        // is never all zero: HasPosition holds for it.)
        const BoxD bounds{double(left), double(top), double(left + width), double(top + height)};
        if (hasPosition && !PlausibleOutline(read.quad, bounds, 2) && !MeasureCollapsedSide(image, bounds, read.quad)) {
            continue;
        }
        if (read.kind == Kind::kDataMatrix) {
            const double a = std::hypot(p[1].x - p[0].x, p[1].y - p[0].y);
            const double b = std::hypot(p[3].x - p[0].x, p[3].y - p[0].y);
            read.rectangular = a > 1.3 * b || b > 1.3 * a;
        }
        reads.push_back(std::move(read));
    }
}

}  // namespace imaging
