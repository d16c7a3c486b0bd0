/*
 * Gives tests scratch files and shell helpers. TempDir makes one temporary directory per process
 * on first use and registers its removal at exit, and TempPath hands out distinct names inside it.
 * RenderSymbol and ComposePage write their inputs there, build shell commands with ShellQuote and
 * run them through Run. A non-zero exit fails the current test and yields an empty path.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

std::string& ScratchDir() {
    static std::string dir;
    return dir;
}

void RemoveScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(ScratchDir(), ignored);
}

}  // namespace

const std::string& TempDir() {
    // The lambda runs once per process; if mkdtemp throws, the static stays uninitialised and the
    // next call tries again.
    static const bool created = [] {
        // mkdtemp rewrites the X characters in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/glyphward-test-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        ScratchDir() = pattern;
        std::atexit(&RemoveScratchDir);
        return true;
    }();
    (void)created;
    return ScratchDir();
}

std::string TempPath(const std::string& suffix) {
    static std::atomic<int> counter{0};
    // The atomic counter keeps names distinct across threads: the first two calls with ".png" give
    // f0.png, then f1.png.
    return TempDir() + "/f" + std::to_string(counter++) + suffix;
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            // Close the quote, add an escaped quote, then reopen it: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

int Run(const std::string& command) {
    const int status = std::system(command.c_str());
    // A shell that could not start and a child ended by a signal both give -1, which no exit code
    // can be.
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::vector<char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string RenderSymbol(const std::string& symbology, const std::string& data,
                         const std::string& options) {
    // The data goes through a file, so zint gets it byte for byte, quotes and NULs included.
    const std::string input = TempPath(".txt");
    WriteAll(input, data);
    const std::string output = TempPath(".png");
    const std::string command = "zint -b " + ShellQuote(symbology) + " -i " + ShellQuote(input) +
                                " -o " + ShellQuote(output) + " " + options + " >/dev/null 2>&1";
    if (Run(command) != 0) {
        ADD_FAILURE() << "zint failed: " << command;
        return "";
    }
    return output;
}

std::string ComposePage(int width, int height, const std::vector<Placement>& placements,
                        const std::string& options) {
    const std::string output = TempPath(".png");
    std::ostringstream command;
    command << "convert -size " << width << "x" << height << " xc:white";
    for (const Placement& p : placements) {
        command << " \\( " << ShellQuote(p.image);
        // The white background fills the corners that the rotation exposes.
        if (p.rotate != 0) command << " -background white -rotate " << p.rotate;
        command << " \\) -geometry +" << p.x << "+" << p.y << " -composite";
    }
    command << " " << options << " " << ShellQuote("PNG:" + output) << " >/dev/null 2>&1";
    if (Run(command.str()) != 0) {
        ADD_FAILURE() << "convert failed: " << command.str();
        return "";
    }
    return output;
}

}  // namespace testsupport
