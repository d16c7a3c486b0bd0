// Engine passes that end their process: the pages that made zxing-cpp
// assert, and passes killed on purpose.

#include "ImagingPlatform/real/Isolation.h"
#include "ImagingPlatform/real/PageReader.h"
#include "tests/platform/PlatformTestUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <set>
#include <thread>

namespace imaging {
namespace {

using platformtest::kAllCodes;

const char* const kNoisePages[] = {"noise-abort-657x42.png", "noise-abort-315x314-a.png",
                                   "noise-abort-315x314-b.png"};

std::string PagePath(const char* name) {
    return std::string(GLYPHWARD_SOURCE_DIR) + "/tests/imaging/pages/" + name;
}

// Noise pages on which zxing-cpp once asserted: read in this very process,
// so that an assertion would end the test run.
TEST(EngineIsolation, NoisePagesReadInProcessAtEveryProfile) {
    g_isolateEngines = false;
    for (const char* name : kNoisePages) {
        for (int profile = 0; profile < 4; ++profile) {
            SCOPED_TRACE(std::string(name) + " profile " + std::to_string(profile));
            const platformtest::ReadOutcome outcome = platformtest::ReadFile(PagePath(name), kAllCodes, profile);
            EXPECT_TRUE(outcome.status == IMG_SUCCESS || outcome.status == IMG_NO_BARCODE_FOUND) << outcome.status;
        }
    }
    g_isolateEngines = true;
}

// zxing-cpp 1.4's PDF417 decoder reads far outside its arrays on this page
// (a fuzzer found it): the read goes on without the step it was in.
TEST(EngineIsolation, PageThatMakesZXingReadAstrayIsRead) {
    platformtest::Page page(PagePath("zxing-pdf417-wild-read.png"));
    ASSERT_TRUE(page.Loaded());
    const platformtest::ReadOutcome outcome =
        platformtest::ReadPage(page, kAllCodes, 3, IMG_DIR_HORIZONTAL | IMG_DIR_VERTICAL);
    EXPECT_TRUE(outcome.status == IMG_SUCCESS || outcome.status == IMG_NO_BARCODE_FOUND) << outcome.status;
}

std::set<size_t> g_killed;
std::set<size_t> g_hung;

void KillChosenSteps(size_t step) {
    if (g_killed.count(step)) std::abort();
    if (g_hung.count(step)) {
        for (;;) pause();
    }
}

class DyingPasses : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        using testsupport::Placement;
        Placement qr{testsupport::RenderSymbol("QRCODE", "QR SURVIVES", "--scale=4"), 40, 40, 0};
        Placement across{testsupport::RenderSymbol("CODE128", "ACROSS", "--notext"), 300, 60, 0};
        Placement upright{testsupport::RenderSymbol("CODE128", "UPRIGHT", "--notext"), 700, 40, 90};
        path_ = testsupport::ComposePage(1000, 420, {qr, across, upright}, "-colorspace Gray");
        // Without a matrix symbol the linear steps run beside the matrix read.
        linearPath_ = testsupport::ComposePage(1000, 420, {across, upright}, "-colorspace Gray");
    }
    void TearDown() override {
        g_stepHook = nullptr;
        g_killed.clear();
        g_hung.clear();
        g_answerDeadlineMs = 0;
    }
    static std::set<std::string> Read(std::set<size_t> killed, const std::string& path = path_,
                                      std::set<size_t> hung = {}) {
        g_killed = std::move(killed);
        g_hung = std::move(hung);
        g_stepHook = KillChosenSteps;
        std::set<std::string> texts;
        for (const platformtest::Found& f : platformtest::ReadFile(path, kAllCodes).found) texts.insert(f.bytes);
        return texts;
    }
    static std::string path_;
    static std::string linearPath_;
};
std::string DyingPasses::path_;
std::string DyingPasses::linearPath_;

TEST_F(DyingPasses, AStepThatDiesCostsOnlyItsOwnSymbols) {
    // Step 0 reads matrix symbols on the whole page; then ZBar and zxing
    // steps for the upright frame (1, 2), the frame turned a quarter (3, 4)
    // and the diagonals (5 to 8); step 9 reads around the blobs left.
    struct Case {
        std::set<size_t> killed;
        std::set<std::string> found;
    };
    const Case cases[] = {
        {{}, {"QR SURVIVES", "ACROSS", "UPRIGHT"}},
        {{0}, {"ACROSS", "UPRIGHT"}},
        {{1, 2}, {"QR SURVIVES", "UPRIGHT"}},
        {{3}, {"QR SURVIVES", "ACROSS", "UPRIGHT"}},  // zxing's step still reads it
        {{0, 9}, {"ACROSS", "UPRIGHT"}},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.killed));
        EXPECT_EQ(Read(c.killed), c.found);
    }
    const Case linearCases[] = {
        {{}, {"ACROSS", "UPRIGHT"}},
        {{0}, {"ACROSS", "UPRIGHT"}},
        {{1, 2}, {"UPRIGHT"}},
        {{3}, {"ACROSS", "UPRIGHT"}},
        {{3, 4, 9}, {"ACROSS"}},
    };
    for (const Case& c : linearCases) {
        SCOPED_TRACE("no matrix symbol: " + ::testing::PrintToString(c.killed));
        EXPECT_EQ(Read(c.killed, linearPath_), c.found);
    }
}

TEST_F(DyingPasses, AStepThatNeverAnswersIsKilledAtTheDeadlineAndCostsOnlyItsOwnSymbols) {
    g_answerDeadlineMs = 2000;  // far beyond any step on this small page
    EXPECT_EQ(Read({}, path_, {1, 2}), (std::set<std::string>{"QR SURVIVES", "UPRIGHT"}));
    // The page-wide matrix read, beside the linear steps in a second child.
    EXPECT_EQ(Read({}, linearPath_, {0}), (std::set<std::string>{"ACROSS", "UPRIGHT"}));
    EXPECT_EQ(Read({}, linearPath_, {0, 3, 4}), (std::set<std::string>{"ACROSS"}));
}

int g_reportFd = -1;

void ReportAndHang(size_t) {
    const pid_t self = getpid();
    if (write(g_reportFd, &self, sizeof self) != sizeof self) _exit(3);
    for (;;) pause();
}

// A read's engine child outlives neither a killed parent nor one that died
// before the child was set to follow it.
TEST_F(DyingPasses, EngineChildDiesWithItsKilledParent) {
    // Orphans of this test come to it, to be waited for.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        close(report[0]);
        g_reportFd = report[1];
        g_stepHook = ReportAndHang;
        platformtest::ReadFile(path_, kAllCodes);
        _exit(0);
    }
    close(report[1]);
    pid_t engine = -1;
    pollfd ready{report[0], POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 60000), 1);
    ASSERT_EQ(read(report[0], &engine, sizeof engine), static_cast<ssize_t>(sizeof engine));
    close(report[0]);
    ASSERT_EQ(kill(reader, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);

    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        const pid_t waited = waitpid(engine, &status, WNOHANG);
        gone = waited == engine;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!gone) {
        kill(engine, SIGKILL);
        waitpid(engine, &status, 0);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_TRUE(gone) << "the engine child lived on";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// The threads of a process forked from this one once `read` has run in it.
int TasksAfter(void (*read)()) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        read();
        int tasks = 0;
        if (DIR* dir = opendir("/proc/self/task")) {
            while (const dirent* entry = readdir(dir)) tasks += entry->d_name[0] != '.';
            closedir(dir);
        }
        _exit(tasks);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string g_largePage;  // over 16 megapixels: read reduced

void ReadLargePage() {
    platformtest::ReadFile(g_largePage, kAllCodes);
}

void ReadLargePageInProcess() {
    g_isolateEngines = false;
    platformtest::ReadFile(g_largePage, {0x20000001});  // QR Code alone: quicker on one thread
}

// Threads are for engine children: the reading process starts none, whether
// it reduces a large page or, with no children to be had, runs the engines.
TEST(WorkerThreads, NoneInTheReadingProcess) {
    using testsupport::Placement;
    g_largePage = testsupport::ComposePage(
        4200, 4000, {{testsupport::RenderSymbol("QRCODE", "LARGE PAGE", "--scale=8"), 3000, 2800, 0}},
        "-colorspace Gray");
    EXPECT_EQ(TasksAfter(ReadLargePage), 1);
    EXPECT_EQ(TasksAfter(ReadLargePageInProcess), 1);
}

}  // namespace
}  // namespace imaging
