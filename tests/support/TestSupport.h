#pragma once

// Helpers shared by the test suites: scratch files and page images rendered
// with zint and composed with ImageMagick.

#include <string>
#include <vector>

namespace testsupport {

// A scratch directory of this test process, created on first use.
const std::string& TempDir();

// A new path inside TempDir() whose file name ends with `suffix`.
std::string TempPath(const std::string& suffix);

// Quotes a text for /bin/sh.
std::string ShellQuote(const std::string& text);

// Runs a shell command; returns its exit status (-1 when it could not run).
int Run(const std::string& command);

std::vector<char> ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& bytes);

// Renders one symbol with zint into a PNG and returns its path. `symbology`
// is a zint barcode name ("QRCODE", "CODE128", "EANX", ...); `data` is
// passed byte for byte; `options` are further zint options ("--scale=3").
// Fails the current test (and returns "") when zint fails.
std::string RenderSymbol(const std::string& symbology, const std::string& data,
                         const std::string& options = "");

struct Placement {
    std::string image;   // path of a PNG
    int x = 0;           // left edge on the page, pixels
    int y = 0;           // top edge on the page, pixels
    double rotate = 0;   // degrees, clockwise as ImageMagick rotates, before placing
};

// Composes the images onto a white page of width x height pixels and returns
// the path of the page PNG. `options` go before the output file
// ("-colorspace Gray", "-negate").
std::string ComposePage(int width, int height, const std::vector<Placement>& placements,
                        const std::string& options = "");

}  // namespace testsupport
