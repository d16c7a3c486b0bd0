#include "ImagingPlatform/real/ZBarReader.h"

#include "ImagingPlatform/real/EngineTypes.h"
#include "ImagingPlatform/real/Parallel.h"

#include <zbar.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace imaging {
namespace {

struct ScannerDeleter {
    void operator()(zbar::zbar_image_scanner_t* scanner) const { zbar::zbar_image_scanner_destroy(scanner); }
};
struct ImageDeleter {
    void operator()(zbar::zbar_image_t* image) const { zbar::zbar_image_destroy(image); }
};

// ZBar's decoders report failed internal checks on standard error; the
// layer prints nothing, so standard error points at /dev/null during a scan.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0) return;
        saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
        if (saved_ >= 0 && dup2(null, 2) < 0) {
            close(saved_);
            saved_ = -1;
        }
        close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

}  // namespace

namespace {

using Scanner = std::unique_ptr<zbar::zbar_image_scanner_t, ScannerDeleter>;

Scanner MakeScanner(const KindSet& kinds, int rowStep) {
    Scanner scanner(zbar::zbar_image_scanner_create());
    if (!scanner) throw std::runtime_error("zbar");
    // Everything off, then the wanted symbologies on; add-ons, ISBN and
    // composites stay off so that EAN/UPC symbols come as themselves.
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    for (const zbar::zbar_symbol_type_t type : ZBarTypes(kinds)) {
        zbar::zbar_image_scanner_set_config(scanner.get(), type, zbar::ZBAR_CFG_ENABLE, 1);
    }
    // A UPC-A is only told from an EAN-13 with a leading 0 when both are read.
    if (kinds.test(Index(Kind::kUpcA))) {
        zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_EAN13, zbar::ZBAR_CFG_ENABLE, 1);
    }
    // Y density spaces the horizontal scan lines; X density the vertical ones.
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_X_DENSITY, 0);
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_Y_DENSITY, rowStep);
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_POSITION, 1);
    return scanner;
}

// One band of a frame's rows, scanned as an image of its own.
struct Band {
    int top = 0;     // first row of the image, in the frame
    int height = 0;  // rows in the image
    int ownTop = 0, ownBottom = 0;  // the rows whose reads the band reports
    std::vector<ZBarSymbol> symbols;  // in the order first read on its own rows
};

// ZBar scans rows y = border + k * rowStep (border set by the image's
// height), each direction in turn, starting forward. A band that starts on a
// forward row of the frame and holds 1 + j * rowStep rows scans exactly the
// frame's rows, in the same directions. What ZBar reads on a row depends on
// the rows before it (EAN halves and DataBar segments seen anywhere above on
// the symbol are joined), and it drops a symbol read on fewer than four rows
// of the image: so each band is scanned from well above its own rows, as far
// as a symbol at 300 dpi reaches.
std::vector<Band> Bands(int height, int rowStep, int linesPerBand) {
    const int border = ((height - 1) % rowStep + 1) / 2;
    const int lines = (height - 1 - border) / rowStep + 1;  // rows scanned in the whole frame
    std::vector<Band> bands;
    for (int first = 0; first < lines;) {
        // An even line: scanned forward, as in the whole frame.
        const int lead = std::max(0, first - kZBarLeadLines) & ~1;
        const int last = static_cast<int>(std::min<int64_t>(lines - 1, int64_t(first) + linesPerBand - 1));
        Band band;
        band.top = border + lead * rowStep;
        band.height = (last - lead) * rowStep + 1;
        band.ownTop = first == 0 ? 0 : border + first * rowStep;
        band.ownBottom = last == lines - 1 ? height : border + (last + 1) * rowStep;
        bands.push_back(std::move(band));
        first = last + 1;
    }
    return bands;
}

void ScanBand(const GrayImage& frame, const KindSet& kinds, int rowStep, Band& band) {
    const Scanner scanner = MakeScanner(kinds, rowStep);
    std::unique_ptr<zbar::zbar_image_t, ImageDeleter> image(zbar::zbar_image_create());
    if (!image) throw std::runtime_error("zbar");
    zbar::zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(image.get(), static_cast<unsigned>(frame.Width()), static_cast<unsigned>(band.height));
    zbar::zbar_image_set_data(image.get(), frame.Row(band.top),
                              static_cast<unsigned long>(frame.Width()) * static_cast<unsigned long>(band.height),
                              nullptr);
    if (zbar::zbar_scan_image(scanner.get(), image.get()) < 0) throw std::runtime_error("zbar");

    for (const zbar::zbar_symbol_t* s = zbar::zbar_image_first_symbol(image.get()); s;
         s = zbar::zbar_symbol_next(s)) {
        const zbar::zbar_symbol_type_t type = zbar::zbar_symbol_get_type(s);
        ZBarSymbol symbol;
        // Kinds not asked for (an EAN-13 read only because UPC-A is) are dropped.
        Detection& read = symbol.read;
        if (!KindOfZBar(type, read.kind) || !kinds.test(Index(read.kind))) continue;
        const char* data = zbar::zbar_symbol_get_data(s);
        read.bytes.assign(data ? data : "", zbar::zbar_symbol_get_data_length(s));
        read.gs1 = (zbar::zbar_symbol_get_modifiers(s) & (1u << zbar::ZBAR_MOD_GS1)) != 0;
        read.reversed = zbar::zbar_symbol_get_orientation(s) == zbar::ZBAR_ORIENT_DOWN;
        // Rows above the band's own are the previous band's; a read there
        // that this band alone made (DataBar segments joined on a later row
        // are placed where they were seen) is kept, a repeat joined away.
        const unsigned count = zbar::zbar_symbol_get_loc_size(s);
        bool own = false;
        for (unsigned i = 0; i < count; ++i) {
            const int y = zbar::zbar_symbol_get_loc_y(s, i) + band.top;
            if (y < band.ownBottom) symbol.points.emplace_back(zbar::zbar_symbol_get_loc_x(s, i), y);
            own = own || (y >= band.ownTop && y < band.ownBottom);
        }
        if (own) band.symbols.push_back(std::move(symbol));
    }
    // ZBar lists the symbol read last first.
    std::reverse(band.symbols.begin(), band.symbols.end());
}

// The bands' symbols as one scan of the whole frame reports them: equal
// symbols joined, the one read last first.
std::vector<ZBarSymbol> Join(std::vector<Band>& bands) {
    std::vector<ZBarSymbol> symbols;
    for (Band& band : bands) {
        for (ZBarSymbol& symbol : band.symbols) {
            const auto same = std::find_if(symbols.begin(), symbols.end(), [&](const ZBarSymbol& known) {
                return known.read.kind == symbol.read.kind && known.read.bytes == symbol.read.bytes;
            });
            if (same == symbols.end()) {
                symbols.push_back(std::move(symbol));
                continue;
            }
            // Only positions on rows above the band's own can be repeats:
            // the earlier bands' positions on those rows, sorted once.
            std::vector<std::pair<int, int>> lead;
            for (const auto& point : same->points) {
                if (point.second >= band.top && point.second < band.ownTop) lead.push_back(point);
            }
            std::sort(lead.begin(), lead.end());
            for (const auto& point : symbol.points) {
                if (point.second < band.ownTop && std::binary_search(lead.begin(), lead.end(), point)) continue;
                same->points.push_back(point);
            }
        }
    }
    std::reverse(symbols.begin(), symbols.end());
    return symbols;
}

}  // namespace

std::vector<ZBarSymbol> ScanRows(const GrayImage& frame, const KindSet& kinds, int rowStep, int bandLines) {
    if (frame.Empty() || kinds.none() || rowStep < 1) return {};
    if (bandLines <= 0) {
        const int lines = frame.Height() / rowStep + 1;
        const int workers = static_cast<int>(WorkerCount());
        bandLines = std::max(kZBarMinBandLines, (lines + workers - 1) / workers);
    }
    std::vector<Band> bands = Bands(frame.Height(), rowStep, bandLines);
    {
        // Standard error is one for all threads: quiet once, around them all.
        const QuietStderr quiet;
        ForEachPart(bands.size(), [&](size_t i) { ScanBand(frame, kinds, rowStep, bands[i]); });
    }
    std::vector<ZBarSymbol> symbols = Join(bands);
    for (ZBarSymbol& symbol : symbols) {
        symbol.border = ((frame.Height() - 1) % rowStep + 1) / 2;
        symbol.rowStep = rowStep;
    }
    return symbols;
}

}  // namespace imaging
