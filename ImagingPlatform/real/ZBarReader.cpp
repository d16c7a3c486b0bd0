#include "ImagingPlatform/real/ZBarReader.h"

#include "ImagingPlatform/real/EngineTypes.h"

#include <zbar.h>

#include <fcntl.h>
#include <unistd.h>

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

std::vector<ZBarSymbol> ScanRows(const GrayImage& frame, const KindSet& kinds, int rowStep) {
    std::vector<ZBarSymbol> symbols;
    if (frame.Empty() || kinds.none()) return symbols;

    std::unique_ptr<zbar::zbar_image_scanner_t, ScannerDeleter> scanner(zbar::zbar_image_scanner_create());
    std::unique_ptr<zbar::zbar_image_t, ImageDeleter> image(zbar::zbar_image_create());
    if (!scanner || !image) throw std::runtime_error("zbar");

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

    zbar::zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(image.get(), static_cast<unsigned>(frame.Width()),
                              static_cast<unsigned>(frame.Height()));
    zbar::zbar_image_set_data(image.get(), frame.Data(),
                              static_cast<unsigned long>(frame.Width()) * static_cast<unsigned long>(frame.Height()),
                              nullptr);
    int scanned = 0;
    {
        const QuietStderr quiet;
        scanned = zbar::zbar_scan_image(scanner.get(), image.get());
    }
    if (scanned < 0) throw std::runtime_error("zbar");

    for (const zbar::zbar_symbol_t* s = zbar::zbar_image_first_symbol(image.get()); s;
         s = zbar::zbar_symbol_next(s)) {
        const zbar::zbar_symbol_type_t type = zbar::zbar_symbol_get_type(s);
        ZBarSymbol symbol;
        // Kinds not asked for (an EAN-13 read only because UPC-A is) are dropped.
        LinearRead& read = symbol.read;
        if (!KindOfZBar(type, read.kind) || !kinds.test(Index(read.kind))) continue;
        const char* data = zbar::zbar_symbol_get_data(s);
        read.bytes.assign(data ? data : "", zbar::zbar_symbol_get_data_length(s));
        read.gs1 = (zbar::zbar_symbol_get_modifiers(s) & (1u << zbar::ZBAR_MOD_GS1)) != 0;
        read.reversed = zbar::zbar_symbol_get_orientation(s) == zbar::ZBAR_ORIENT_DOWN;
        const unsigned count = zbar::zbar_symbol_get_loc_size(s);
        symbol.points.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            symbol.points.emplace_back(zbar::zbar_symbol_get_loc_x(s, i), zbar::zbar_symbol_get_loc_y(s, i));
        }
        if (!symbol.points.empty()) symbols.push_back(std::move(symbol));
    }
    return symbols;
}

}  // namespace imaging
