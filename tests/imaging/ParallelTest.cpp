// The work the layer spreads over threads gives what one thread gives.

#include "ImagingPlatform/real/EngineTypes.h"
#include "ImagingPlatform/real/GrayImage.h"
#include "ImagingPlatform/real/Parallel.h"
#include "ImagingPlatform/real/Sanitizers.h"
#include "ImagingPlatform/real/ZBarReader.h"
#include "ImagingPlatform/real/ZXingReader.h"
#include "tests/platform/PlatformTestUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace imaging {
namespace {

// Threads are for engine children; this test process stands in for one.
class Threads : public ::testing::Environment {
public:
    // Runs once before any test, so each test below may spread its parts over threads; the forked
    // children further down make the same call for themselves.
    void SetUp() override { AllowThreadsInThisProcess(); }
};
// The pointer is kept only so that the registration runs during static initialization; gtest owns
// the environment from then on.
const auto* const g_threads = ::testing::AddGlobalTestEnvironment(new Threads);

TEST(ForEachPart, RunsEveryPartOnceAndPassesOnTheFirstFailure) {
    // 0 checks that an empty range returns without calling the body, 1 and 3 check counts below a
    // usual thread count, and 1000 forces parts to be shared out.
    for (size_t count : {size_t(0), size_t(1), size_t(3), size_t(1000)}) {
        // Atomic counters, because parts may run on several threads at once.
        std::vector<std::atomic<int>> runs(count);
        ForEachPart(count, [&](size_t i) { ++runs[i]; });
        // Exactly one run for each index shows that no part was skipped and none was run twice.
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << "part " << i << " of " << count;
    }
    std::atomic<int> started{0};
    // Part 5 throws, and ForEachPart must rethrow that exception on the caller's thread as
    // std::runtime_error.
    EXPECT_THROW(ForEachPart(1000,
                             [&](size_t i) {
                                 ++started;
                                 if (i == 5) throw std::runtime_error("part 5");
                             }),
                 std::runtime_error);
    // Parts after the failing one may be skipped or may still run, so only a total above 1000,
    // meaning some part ran twice, fails here.
    EXPECT_LE(started.load(), 1000);
}

TEST(ForEachPart, WorksInAForkedChildAndForCallersAtOnce) {
    // The parent's threads are made; the child has none of them.
    std::atomic<int> runs{0};
    // This call is what starts the parent's threads before the fork; `runs` is checked only at the
    // end, after the fork and the concurrent rounds.
    ForEachPart(64, [&](size_t) { ++runs; });
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // In the child, 50 rounds of 64 parts must total 3200 runs. A miscount exits with 1, and a
    // hang is ended by SIGALRM; either one fails the parent's check.
    if (child == 0) {
        alarm(20);  // a child waiting for threads it does not have ends here
        AllowThreadsInThisProcess();
        std::atomic<int> childRuns{0};
        for (int round = 0; round < 50; ++round) ForEachPart(64, [&](size_t) { ++childRuns; });
        // _exit skips atexit handlers and gtest's teardown, so the child reports only through its
        // exit status.
        _exit(childRuns.load() == 50 * 64 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WIFEXITED is false when a signal, such as the alarm, ended the child.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

    std::atomic<int> both{0};
    // Two callers run 200 rounds of 16 parts each at the same time, so their totals must add to 2
    // * 200 * 16 = 6400 with no part lost or counted for the other caller.
    std::thread other([&] {
        for (int round = 0; round < 200; ++round) ForEachPart(16, [&](size_t) { ++both; });
    });
    for (int round = 0; round < 200; ++round) ForEachPart(16, [&](size_t) { ++both; });
    other.join();
    // The child's rounds ran in its own copy of memory, so the parent's count is still the 64 it
    // made before the fork.
    EXPECT_EQ(runs.load(), 64);
    EXPECT_EQ(both.load(), 2 * 200 * 16);
}

// The fixed seed 7 makes each call with the same size return the same pixels. Each mt19937 output
// is cut to its low 8 bits, and every pixel of the unfilled image is written.
GrayImage Noise(int width, int height) {
    std::mt19937 random(7);
    GrayImage image = GrayImage::Unfilled(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.Row(y)[x] = static_cast<uint8_t>(random());
    }
    return image;
}

// Frames large enough to be made in blocks on several threads, of a size
// that is no multiple of a block or tile.
// Under a limit on the address space, threads reserve no more than they
// leave room for: in a child limited to what it maps now plus 200 MB, the
// parts run and a buffer of 120 MB can still be had, in a part and after.
// (Eight threads would reserve 64 MB of stack and a 64 MiB malloc arena each.)
TEST(ForEachPart, LeavesRoomUnderAnAddressSpaceLimit) {
#ifdef IMAGING_SANITIZED
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address space limit";
#endif
    // The limit is set in a child so that the test process keeps its own address space.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20);
        unsigned long long pages = 0;
        FILE* statm = std::fopen("/proc/self/statm", "r");
        // The first field of /proc/self/statm is the process's total size in pages; exit code 4
        // means it could not be read.
        if (!statm || std::fscanf(statm, "%llu", &pages) != 1) _exit(4);
        std::fclose(statm);
        // The soft limit is the bytes mapped now plus 200,000,000, and the hard limit is left
        // unlimited. For example, 50,000 pages of 4096 bytes give 204.8 MB now and a limit of
        // about 404.8 MB.
        const rlimit space{pages * sysconf(_SC_PAGESIZE) + 200000000ull, RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &space) != 0) _exit(5);
        AllowThreadsInThisProcess();
        constexpr size_t kBuffer = 120000000;
        std::atomic<int> runs{0}, failed{0};
        // Part 63 asks for the 120 MB buffer and every other part asks for 1 MiB. Under RLIMIT_AS
        // a failed malloc returns null, which `failed` counts; writing the first 4096 bytes
        // touches each buffer that was had.
        ForEachPart(64, [&](size_t i) {
            void* part = std::malloc(i == 63 ? kBuffer : 1 << 20);
            if (!part) ++failed;
            else std::memset(part, 1, 4096);
            std::free(part);
            ++runs;
        });
        void* after = std::malloc(kBuffer);
        // A second 120 MB must still be available after the parts have ended; exit code 3 covers a
        // missing part, a failed allocation or this last one.
        _exit(runs == 64 && failed == 0 && after ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A signal (the alarm, or a crash under the limit) is reported apart from the exit codes 3, 4
    // and 5, which name the step that failed.
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(MakeFrame, RightAnglesCopyEveryPixelAndTurnedFramesStayInside) {
    const GrayImage page = Noise(1213, 1031);
    for (double angle : {90.0, -90.0, 180.0}) {
        SCOPED_TRACE(angle);
        FrameMap map;
        // At scale 1 and right angles, each frame pixel must be an exact copy of one page pixel,
        // with no blending.
        GrayImage frame = MakeFrame(page, angle, 1, map);
        int wrong = 0;
        for (int v = 0; v < frame.Height(); ++v) {
            for (int u = 0; u < frame.Width(); ++u) {
                // Adding 0.5 samples the pixel's centre, so frame pixel (0,0) maps from the point
                // (0.5, 0.5), and flooring its page point names a single page pixel.
                const PointD p = map.ToPage(PointD{u + 0.5, v + 0.5});
                const int x = static_cast<int>(std::floor(p.x)), y = static_cast<int>(std::floor(p.y));
                wrong += frame.At(u, v) != page.At(x, y);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    // A gray page turned: gray wherever the page is, white beyond it.
    const GrayImage gray(1500, 1200, 90);
    for (double angle : {30.0, -45.0, 105.0}) {
        SCOPED_TRACE(angle);
        FrameMap map;
        const GrayImage frame = MakeFrame(gray, angle, 0.8, map);
        int wrong = 0;
        for (int v = 0; v < frame.Height(); ++v) {
            for (int u = 0; u < frame.Width(); ++u) {
                const PointD p = map.ToPage(PointD{u + 0.5, v + 0.5});
                // A band about one pixel wide on each side of the page's edge is left unchecked,
                // because there the frame may blend gray and white. For example, page point (0.5,
                // 600) is neither inside nor outside.
                const bool inside = p.x >= 1 && p.y >= 1 && p.x <= 1499 && p.y <= 1199;
                const bool outside = p.x < -1 || p.y < -1 || p.x > 1501 || p.y > 1201;
                if (inside) wrong += frame.At(u, v) != 90;
                if (outside) wrong += frame.At(u, v) != 255;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Compares in order, so a banded scan must report its symbols in the same order as the whole scan.
// Points must match exactly, and `why` describes the first difference found.
bool SameScan(const std::vector<ZBarSymbol>& a, const std::vector<ZBarSymbol>& b, std::string& why) {
    if (a.size() != b.size()) {
        why = std::to_string(a.size()) + " symbols against " + std::to_string(b.size());
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const Detection &x = a[i].read, &y = b[i].read;
        if (x.kind != y.kind || x.bytes != y.bytes || x.gs1 != y.gs1 || x.reversed != y.reversed) {
            why = "symbol " + std::to_string(i) + ": " + x.bytes + " against " + y.bytes;
            return false;
        }
        if (a[i].points != b[i].points) {
            why = x.bytes + ": " + std::to_string(a[i].points.size()) + " positions against " +
                  std::to_string(b[i].points.size());
            return false;
        }
    }
    return true;
}

// Reduced on several threads, by whole blocks, each pixel is its block's mean.
TEST(ReducedRegion, EveryPixelIsItsBlocksMean) {
    struct Case {
        int width, height, factor;
    };
    // 1213/4 gives 303 by 257 with partial blocks left over, 37x9000 by 3 is tall and narrow, 3x3
    // by 4 reduces to an empty 0x0 image, and factor 1 must copy the image unchanged.
    for (const Case c : {Case{1213, 1031, 4}, Case{37, 9000, 3}, Case{7, 7, 4}, Case{3, 3, 4}, Case{64, 64, 1}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " / " + std::to_string(c.factor));
        const GrayImage image = Noise(c.width, c.height);
        const int width = c.width / c.factor, height = c.height / c.factor;
        const GrayImage reduced =
            ReducedRegion(image.Data(), c.width, 0, 0, width * c.factor, height * c.factor, width, height);
        ASSERT_EQ(reduced.Width(), width);
        ASSERT_EQ(reduced.Height(), height);
        const int count = c.factor * c.factor;
        for (int v = 0; v < height; ++v) {
            for (int u = 0; u < width; ++u) {
                int sum = 0;
                for (int y = v * c.factor; y < (v + 1) * c.factor; ++y) {
                    for (int x = u * c.factor; x < (u + 1) * c.factor; ++x) sum += image.At(x, y);
                }
                // The mean is rounded to nearest: with factor 4 the count is 16, and a sum of 1000
                // gives (1000 + 8) / 16 = 63 for a true mean of 62.5.
                ASSERT_EQ(reduced.At(u, v), (sum + count / 2) / count) << u << "," << v;
            }
        }
    }
}

// Quads are compared with memcmp, so corners must match bit for bit rather than merely come close.
bool SameReads(const std::vector<Detection>& a, const std::vector<Detection>& b, std::string& why) {
    if (a.size() != b.size()) {
        why = std::to_string(a.size()) + " symbols against " + std::to_string(b.size());
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].bytes != b[i].bytes || a[i].rectangular != b[i].rectangular ||
            std::memcmp(&a[i].quad, &b[i].quad, sizeof a[i].quad) != 0) {
            why = "symbol " + std::to_string(i) + " (" + a[i].bytes + ") differs";
            return false;
        }
    }
    return true;
}

// Pages large enough to be binarized on several threads, with symbols that
// zxing-cpp finds on the page and again on its reduced copies.
TEST(ReadMatrix, BinarizedOnSeveralThreadsFindsWhatTheEngineAloneFinds) {
    using testsupport::Placement;
    const std::vector<Placement> symbols = {
        {testsupport::RenderSymbol("QRCODE", "LAYERS OF A PAGE", "--scale=9"), 90, 70, 0},
        {testsupport::RenderSymbol("QRCODE", "small", "--scale=2"), 1250, 90, 0},
        {testsupport::RenderSymbol("QRCODE", "turned a little", "--scale=4"), 640, 160, 30},
        {testsupport::RenderSymbol("QRCODE", "LARGEST OF ALL", "--scale=15"), 1100, 1050, 0},
        {testsupport::RenderSymbol("PDF417", "stacked rows", "--scale=2"), 820, 640, 0},
        {testsupport::RenderSymbol("PDF417", "TURNED ROWS", "--scale=3"), 60, 1150, 90},
        {testsupport::RenderSymbol("DATAMATRIX", "square", "--scale=6"), 400, 1450, 0},
    };
    KindSet kinds = MatrixKinds();
    // Every matrix kind except MaxiCode is asked for.
    kinds.reset(Index(Kind::kMaxiCode));
    size_t found = 0;
    // A clean gray page and a blurred, noisy one; the two binarizers must agree on both.
    for (const char* look : {"-colorspace Gray", "-blur 0x1.5 -attenuate 0.5 +noise Gaussian -colorspace Gray"}) {
        platformtest::Page bitmap(testsupport::ComposePage(1803, 1717, symbols, look));
        ASSERT_TRUE(bitmap.Loaded());
        const PageBitmap& b = *bitmap.Bitmap();
        const GrayImage gray = CopyRegion(b.pixels, b.bytesPerLine, 0, 0, b.width, b.height);
        // The page, and regions whose sides are no whole number of blocks.
        const int regions[][4] = {{0, 0, 1803, 1717}, {5, 3, 1797, 1301}, {611, 0, 1193, 1717}, {0, 1000, 1803, 600}};
        for (const auto& r : regions) {
            for (const bool downscale : {true, false}) {
                SCOPED_TRACE(std::string(look) + ", region at " + std::to_string(r[0]) + "," + std::to_string(r[1]) +
                             (downscale ? ", reduced copies too" : ""));
                MatrixReadOptions options;
                options.kinds = kinds;
                options.downscale = downscale;
                std::vector<Detection> engine, threaded;
                // The same options are used twice, once with the engine's own binarizer and once
                // with the threaded one, so the only difference between the runs is the binarizer.
                options.threadedBinarizer = false;
                ReadMatrix(gray, r[0], r[1], r[2], r[3], options, engine);
                options.threadedBinarizer = true;
                ReadMatrix(gray, r[0], r[1], r[2], r[3], options, threaded);
                std::string why;
                EXPECT_TRUE(SameReads(engine, threaded, why)) << why;
                // Engine reads are totalled over 2 looks, 4 regions and 2 downscale settings,
                // which is 16 runs.
                found += engine.size();
            }
        }
    }
    EXPECT_GE(found, 40u);  // the pages are read at all, some symbols only reduced
}

// ZBar joins what it read on earlier rows (EAN halves, DataBar segments) and
// drops symbols read on few rows: the bands must still read as one scan.
TEST(ScanRows, BandsReadAsOneScanOfTheFrame) {
    using testsupport::Placement;
    // Symbols short and tall, some turned, so that some cross band edges and some cover only a few
    // rows.
    const std::string page = testsupport::ComposePage(
        900, 1300,
        {{testsupport::RenderSymbol("EANX", "590123412345", "--scale=2"), 60, 40, -30},
         {testsupport::RenderSymbol("CODE128", "BANDS", "--notext --height=20"), 480, 60, 12},
         {testsupport::RenderSymbol("DBAR_EXPSTK", "[01]09501101530010[3103]001750", "--scale=2 --cols=2"), 80, 420, 0},
         {testsupport::RenderSymbol("DBAR_OMN", "0950110153001", "--scale=2"), 520, 460, -8},
         {testsupport::RenderSymbol("C25INTER", "12345670", "--notext --height=6"), 120, 900, 0},
         {testsupport::RenderSymbol("CODE39", "ACROSS BANDS", "--notext --height=90"), 420, 820, 3}},
        "-colorspace Gray");
    platformtest::Page bitmap(page);
    ASSERT_TRUE(bitmap.Loaded());
    const PageBitmap& b = *bitmap.Bitmap();
    const GrayImage gray = CopyRegion(b.pixels, b.bytesPerLine, 0, 0, b.width, b.height);
    KindSet all;
    all.set();
    // The kinds the engines report: stacked kinds are reduced to the row kinds that stand for
    // them.
    const KindSet kinds = EngineKinds(all & (LinearKinds() | StackedKinds()));
    size_t symbols = 0;
    for (double angle : {0.0, 90.0, -30.0, 45.0}) {
        FrameMap map;
        // At angle 0 the page itself is scanned, and `map` stays unused.
        const GrayImage frame = angle == 0 ? gray : MakeFrame(gray, angle, 1, map);
        for (int rowStep : {1, 2, 3}) {
            SCOPED_TRACE("angle " + std::to_string(angle) + ", every " + std::to_string(rowStep) + " rows");
            // Bands of 1 << 30 lines are taller than any frame, so this is the reference scan in a
            // single band.
            const std::vector<ZBarSymbol> whole = ScanRows(frame, kinds, rowStep, 1 << 30);
            symbols += whole.size();
            // Lines of 0 give a band per thread, while 25 and 8 force many thin bands; with every
            // third row scanned, an 8-line band holds only about three scanned rows.
            for (int lines : {0, 25, 8}) {
                std::string why;
                EXPECT_TRUE(SameScan(whole, ScanRows(frame, kinds, rowStep, lines), why))
                    << (lines == 0 ? std::string("a band per thread") : "bands of " + std::to_string(lines) + " lines")
                    << ": " << why;
            }
        }
    }
    // Twelve whole scans are made, 4 angles by 3 row steps, so this asks for at least one symbol
    // per scan on average.
    EXPECT_GE(symbols, 12u);  // the page is read at all
}

}  // namespace
}  // namespace imaging
