// Engine passes that end their process: the pages that made zxing-cpp
// assert, passes killed on purpose, and the safeguards of the children they
// run in (deadline, death with the parent, stack, no core file, what the
// host's limits and stops cost).

#include "ImagingPlatform/real/Isolation.h"
#include "ImagingPlatform/real/PageReader.h"
#include "ImagingPlatform/real/Parallel.h"
#include "tests/platform/PlatformTestUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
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
    const bool isolated = g_isolateEngines;
    g_isolateEngines = false;
    for (const char* name : kNoisePages) {
        for (int profile = 0; profile < 4; ++profile) {
            SCOPED_TRACE(std::string(name) + " profile " + std::to_string(profile));
            const platformtest::ReadOutcome outcome = platformtest::ReadFile(PagePath(name), kAllCodes, profile);
            EXPECT_TRUE(outcome.status == IMG_SUCCESS || outcome.status == IMG_NO_BARCODE_FOUND) << outcome.status;
        }
    }
    g_isolateEngines = isolated;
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

// What a process forked from this one, in a process group of its own,
// returned from `work`; `during` runs here meanwhile with its id. A process
// not done within `boundSeconds` is killed with its group: a test fails on
// its own when a deadline does not fire.
struct Bounded {
    bool inTime = false;
    int status = -1;  // the wait status
    std::string out;  // what `work` returned
};

Bounded RunBounded(const std::function<std::string()>& work, int boundSeconds,
                   const std::function<void(pid_t)>& during = nullptr) {
    Bounded result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    const pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        setpgid(0, 0);
        close(fds[0]);
        const std::string out = work();
        const char* p = out.data();
        for (size_t left = out.size(); left > 0;) {
            const ssize_t n = write(fds[1], p, left);
            if (n <= 0) _exit(3);
            p += n;
            left -= static_cast<size_t>(n);
        }
        _exit(0);
    }
    setpgid(pid, pid);
    close(fds[1]);
    if (during) during(pid);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(boundSeconds);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd ready{fds[0], POLLIN, 0};
        const int polled = left > 0 ? poll(&ready, 1, static_cast<int>(left)) : 0;
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            result.inTime = true;
            break;
        }
        result.out.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (!result.inTime) kill(-pid, SIGKILL);
    waitpid(pid, &result.status, 0);
    kill(-pid, SIGKILL);  // anything left of its group
    return result;
}

// Counters shared by this process and every process forked from it.
struct Shared {
    std::atomic<int> attempts[16];  // runs of each step
    std::atomic<int> started;       // steps begun
    std::atomic<long> coreLimit;    // RLIMIT_CORE as a step saw it
    std::atomic<long> stackSize;    // the stack the work ran on, bytes
    std::atomic<pid_t> orphan;      // an engine child whose parent went first
};

Shared& Counters() {
    static Shared* shared = static_cast<Shared*>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return *shared;
}

void ResetCounters() {
    Shared& c = Counters();
    for (auto& a : c.attempts) a = 0;
    c.started = 0;
    c.coreLimit = -1;
    c.stackSize = 0;
    c.orphan = 0;
}

// What a read gave: its status, then the texts found in order.
std::string Summary(const platformtest::ReadOutcome& outcome) {
    std::set<std::string> texts;
    for (const platformtest::Found& f : outcome.found) texts.insert(f.bytes);
    std::string out = std::to_string(outcome.status) + ":";
    for (const std::string& t : texts) out += " [" + t + "]";
    return out;
}

std::string Summary(int32_t status, const std::set<std::string>& texts) {
    platformtest::ReadOutcome outcome;
    outcome.status = status;
    for (const std::string& t : texts) {
        outcome.found.emplace_back();
        outcome.found.back().bytes = t;
    }
    return Summary(outcome);
}

// What each step does, by its number and the how-manieth run of it this is.
using StepPlan = std::function<void(size_t step, int attempt)>;
StepPlan g_plan;

void FollowPlan(size_t step) {
    Shared& c = Counters();
    ++c.started;
    const int attempt = step < 16 ? ++c.attempts[step] : 0;
    if (g_plan) g_plan(step, attempt);
}

void Hang() {
    for (;;) pause();
}

void BurnCpu() {
    for (volatile unsigned long i = 0;; i = i + 1) {
    }
}

class DyingPasses : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        using testsupport::Placement;
        Placement qr{testsupport::RenderSymbol("QRCODE", "QR SURVIVES", "--scale=4"), 40, 40, 0};
        Placement across{testsupport::RenderSymbol("CODE128", "ACROSS", "--notext"), 300, 60, 0};
        Placement upright{testsupport::RenderSymbol("CODE128", "UPRIGHT", "--notext"), 700, 40, 90};
        path_ = testsupport::ComposePage(kWidth, kHeight, {qr, across, upright}, "-colorspace Gray");
        // Without a matrix symbol the linear steps run beside the matrix read.
        linearPath_ = testsupport::ComposePage(kWidth, kHeight, {across, upright}, "-colorspace Gray");
    }
    void SetUp() override { ResetCounters(); }
    void TearDown() override {
        g_stepHook = nullptr;
        g_plan = nullptr;
        g_answerDeadlineMs = 0;
        g_childStarted = nullptr;
        g_beforeDeathSignal = nullptr;
    }
    // The read of `path` following `plan`, in a process of its own bound to
    // `bound` seconds; `during` runs meanwhile with its id.
    static std::string Read(const StepPlan& plan, const std::string& path = path_,
                            const std::function<void(pid_t)>& during = nullptr, int bound = 60) {
        g_plan = plan;
        g_stepHook = FollowPlan;
        const Bounded run =
            RunBounded([&] { return Summary(platformtest::ReadFile(path, kAllCodes)); }, bound, during);
        g_plan = nullptr;
        g_stepHook = nullptr;
        if (!run.inTime) return "not done within " + std::to_string(bound) + " s";
        if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
            return "the read's process ended with status " + std::to_string(run.status);
        }
        return run.out;
    }
    // Steps in `killed` abort, steps in `hung` never answer.
    static std::string ReadKilling(std::set<size_t> killed, const std::string& path = path_,
                                   std::set<size_t> hung = {}) {
        return Read(
            [killed, hung](size_t step, int) {
                if (killed.count(step)) std::abort();
                if (hung.count(step)) Hang();
            },
            path, nullptr, hung.empty() ? 60 : 15);
    }
    static constexpr int kWidth = 1000;
    static constexpr int kHeight = 420;
    static std::string path_;
    static std::string linearPath_;
};
std::string DyingPasses::path_;
std::string DyingPasses::linearPath_;

const std::set<std::string> kAll = {"QR SURVIVES", "ACROSS", "UPRIGHT"};

// Steps that abort: in a child, each costs only its own symbols; read in
// the reading process, the first would end it.
TEST_F(DyingPasses, AStepThatDiesCostsOnlyItsOwnSymbols) {
    // Step 0 reads matrix symbols on the whole page; then ZBar and zxing
    // steps for the upright frame (1, 2), the frame turned a quarter (3, 4)
    // and the diagonals (5 to 8); step 9 reads around the blobs left.
    struct Case {
        std::set<size_t> killed;
        std::set<std::string> found;
    };
    const Case cases[] = {
        {{}, kAll},
        {{0}, {"ACROSS", "UPRIGHT"}},
        {{1, 2}, {"QR SURVIVES", "UPRIGHT"}},
        {{3}, kAll},  // zxing's step still reads it
        {{0, 9}, {"ACROSS", "UPRIGHT"}},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.killed));
        EXPECT_EQ(ReadKilling(c.killed), Summary(c.found.empty() ? IMG_NO_BARCODE_FOUND : IMG_SUCCESS, c.found));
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
        EXPECT_EQ(ReadKilling(c.killed, linearPath_), Summary(IMG_SUCCESS, c.found));
    }
}

TEST_F(DyingPasses, AStepThatNeverAnswersIsKilledAtTheDeadlineAndCostsOnlyItsOwnSymbols) {
    g_answerDeadlineMs = 1000;  // far beyond any step on this small page
    EXPECT_EQ(ReadKilling({}, path_, {1, 2}), Summary(IMG_SUCCESS, {"QR SURVIVES", "UPRIGHT"}));
    // The page-wide matrix read, beside the linear steps in a second child.
    EXPECT_EQ(ReadKilling({}, linearPath_, {0}), Summary(IMG_SUCCESS, {"ACROSS", "UPRIGHT"}));
    EXPECT_EQ(ReadKilling({}, linearPath_, {0, 3, 4}), Summary(IMG_SUCCESS, {"ACROSS"}));
}

std::vector<int> g_deadlines;

void RecordDeadline(pid_t, int deadlineMs) {
    g_deadlines.push_back(deadlineMs);
}

// With no deadline set, a child may stay silent 120 s plus 10 s per
// megapixel of the page.
TEST_F(DyingPasses, ChildrenGetTheDefaultDeadline) {
    g_childStarted = RecordDeadline;
    g_deadlines.clear();
    EXPECT_EQ(Summary(platformtest::ReadFile(path_, kAllCodes)), Summary(IMG_SUCCESS, kAll));
    const int expected = 120000 + kWidth * kHeight / 100;  // 10 ms per 1000 pixels
    ASSERT_FALSE(g_deadlines.empty());
    for (int deadline : g_deadlines) EXPECT_EQ(deadline, expected);
}

// The host stops the whole worker (a frozen container, a stopped job) in
// the middle of a step, for longer than the deadline: once continued, the
// child goes on as if nothing had happened.
TEST_F(DyingPasses, TimeTheHostStoppedTheReaderIsNotCountedAgainstAChild) {
    g_answerDeadlineMs = 1000;
    const auto freeze = [](pid_t reader) {
        for (int i = 0; i < 1000 && Counters().started.load() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(-reader, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        kill(-reader, SIGCONT);
    };
    const auto slowMatrixRead = [](size_t step, int) {
        if (step == 0) std::this_thread::sleep_for(std::chrono::milliseconds(600));
    };
    EXPECT_EQ(Read(slowMatrixRead, path_, freeze), Summary(IMG_SUCCESS, kAll));
    EXPECT_EQ(Counters().attempts[0].load(), 1);
}

// A child the host ends (its memory or CPU time ran out, or the host
// stopped it) gets its step run once more in a fresh child; ended so
// again, the read fails: a host's limit too tight for a step is not
// reported as a page without its symbols.
TEST_F(DyingPasses, AStepEndedByTheHostIsRunOnceMore) {
    struct Case {
        const char* name;
        rlim_t cpuSoft, cpuHard;  // the reader's CPU-time limit, s (0: none)
        void (*first)();          // what the first run of step 0 does
        void (*again)();          // ... and the second
        std::string result;
        int attempts;
    };
    const auto killed = [] { raise(SIGKILL); };
    const auto stopped = [] { raise(SIGSTOP); };
    const auto aborted = [] { std::abort(); };
    const auto reads = [] {};
    const std::string all = Summary(IMG_SUCCESS, kAll);
    const Case cases[] = {
        {"killed (out of memory)", 0, 0, killed, reads, all, 2},
        {"killed twice", 0, 0, killed, killed, Summary(-1, {}), 2},  // not enough memory
        {"CPU time, SIGKILL", 2, 2, BurnCpu, reads, all, 2},
        {"CPU time, SIGXCPU", 2, 4, BurnCpu, reads, all, 2},
        {"CPU time twice", 1, 1, BurnCpu, BurnCpu, Summary(-22, {}), 2},  // the engine failed
        {"stopped", 0, 0, stopped, reads, all, 2},
        {"stopped twice", 0, 0, stopped, stopped, Summary(-22, {}), 2},
        {"aborted", 0, 0, aborted, reads, Summary(IMG_SUCCESS, {"ACROSS", "UPRIGHT"}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetCounters();
        // Short, for the stopped child; beyond the CPU time burnt.
        g_answerDeadlineMs = c.cpuSoft > 0 ? 10000 : 1000;
        const auto plan = [&c](size_t step, int attempt) {
            if (step != 0) return;
            if (attempt == 1) c.first();
            if (attempt == 2) c.again();
        };
        g_plan = plan;
        g_stepHook = FollowPlan;
        const Bounded run = RunBounded(
            [&c] {
                if (c.cpuSoft > 0) {
                    const rlimit cpu{c.cpuSoft, c.cpuHard};
                    if (setrlimit(RLIMIT_CPU, &cpu) != 0) return std::string("no CPU limit");
                }
                return Summary(platformtest::ReadFile(path_, kAllCodes));
            },
            60);
        g_plan = nullptr;
        g_stepHook = nullptr;
        ASSERT_TRUE(run.inTime);
        EXPECT_EQ(run.out, c.result);
        EXPECT_EQ(Counters().attempts[0].load(), c.attempts);
    }
}

// Engine children dump no core, whatever the host's core limit: their
// crashes are handled.
TEST_F(DyingPasses, ACrashingChildLeavesNoCoreFile) {
    const std::string dir = testsupport::TempPath(".cores");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string path = path_;
    const Bounded run = RunBounded(
        [&] {
            rlimit core{};
            getrlimit(RLIMIT_CORE, &core);
            core.rlim_cur = core.rlim_max;
            if (setrlimit(RLIMIT_CORE, &core) != 0 || chdir(dir.c_str()) != 0) return std::string("no core limit");
            g_plan = [](size_t step, int) {
                rlimit seen{};
                getrlimit(RLIMIT_CORE, &seen);
                Counters().coreLimit = static_cast<long>(seen.rlim_cur);
                if (step == 0) std::abort();
            };
            g_stepHook = FollowPlan;
            return Summary(platformtest::ReadFile(path, kAllCodes));
        },
        60);
    ASSERT_TRUE(run.inTime);
    EXPECT_EQ(run.out, Summary(IMG_SUCCESS, {"ACROSS", "UPRIGHT"}));
    EXPECT_EQ(Counters().coreLimit.load(), 0);
    // Where the kernel writes cores as files in the working directory, none is there.
    std::ifstream patternFile("/proc/sys/kernel/core_pattern");
    std::string pattern;
    std::getline(patternFile, pattern);
    if (!pattern.empty() && pattern[0] != '|' && pattern.find('/') == std::string::npos) {
        std::vector<std::string> left;
        if (DIR* d = opendir(dir.c_str())) {
            while (const dirent* entry = readdir(d)) {
                if (entry->d_name[0] != '.') left.push_back(entry->d_name);
            }
            closedir(d);
        }
        EXPECT_TRUE(left.empty()) << left.front();
        for (const std::string& name : left) unlink((dir + "/" + name).c_str());
    }
    rmdir(dir.c_str());
}

int g_reportFd = -1;

void ReportAndHang(size_t) {
    const pid_t self = getpid();
    if (write(g_reportFd, &self, sizeof self) != sizeof self) _exit(3);
    for (;;) pause();
}

// The engine child's id once it has run or been reaped, or -1 after 5 s.
pid_t ReapWithin5s(pid_t engine, int& status) {
    for (int i = 0; i < 500; ++i) {
        if (waitpid(engine, &status, WNOHANG) == engine) return engine;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(engine, SIGKILL);
    waitpid(engine, &status, 0);
    return -1;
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
    const pid_t gone = ReapWithin5s(engine, status);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_EQ(gone, engine) << "the engine child lived on";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// The parent ends before the child is set to die with it: the child exits
// at once, without running a step.
void EndParentFirst() {
    Counters().orphan = getpid();
    const pid_t parent = getppid();
    kill(parent, SIGKILL);
    while (getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(DyingPasses, EngineChildWhoseParentIsAlreadyGoneExits) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        g_beforeDeathSignal = EndParentFirst;
        g_stepHook = FollowPlan;
        g_plan = [](size_t, int) { Hang(); };
        platformtest::ReadFile(path_, kAllCodes);
        _exit(0);
    }
    int status = 0;
    const bool readerDied = waitpid(reader, &status, 0) == reader && WIFSIGNALED(status);
    pid_t orphan = 0;
    for (int i = 0; i < 500 && orphan == 0; ++i) {
        orphan = Counters().orphan.load();
        if (orphan == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const pid_t gone = orphan > 0 ? ReapWithin5s(orphan, status) : -1;
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_TRUE(readerDied);
    ASSERT_GT(orphan, 0);
    EXPECT_EQ(gone, orphan) << "the engine child ran on";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Counters().started.load(), 0);
}

// The work runs on a stack of kThreadStack bytes under a 64 KiB stack limit.
TEST(EngineChildStack, WorkGetsItsOwnStackUnderA64KiBLimit) {
    rlimit stack{};
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &stack), 0);
    const rlimit small{64 * 1024, stack.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_STACK, &small), 0);
    const ChildOutcome outcome = RunInChild(
        [](const SendMessage& send) {
            pthread_attr_t attributes;
            size_t size = 0;
            void* base = nullptr;
            if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
                pthread_attr_getstack(&attributes, &base, &size);
                pthread_attr_destroy(&attributes);
            }
            send(std::to_string(size));
        },
        10000);
    setrlimit(RLIMIT_STACK, &stack);
    ASSERT_TRUE(outcome.finished);
    ASSERT_EQ(outcome.messages.size(), 1u);
    EXPECT_GE(std::stoul(outcome.messages[0]), kThreadStack);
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
