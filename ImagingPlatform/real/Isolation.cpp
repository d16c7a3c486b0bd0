#include "ImagingPlatform/real/Isolation.h"

#include "ImagingPlatform/real/Parallel.h"
#include "ImagingPlatform/real/Sanitizers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace imaging {
namespace {

// Frames on the pipe: one tag byte, then for messages an 8-byte length and the bytes.
constexpr char kMessage = 'M';
constexpr char kFinished = 'F';
constexpr char kOutOfMemory = 'A';
constexpr char kThrew = 'X';

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void SendTag(int fd, char tag) {
    if (!WriteAll(fd, &tag, 1)) _exit(2);
}

[[noreturn]] void RunChild(int fd, const ChildWork& work, pid_t parent) {
    // A child whose parent is gone has no one to answer: it ends with it,
    // or at once when the parent died before this was set.
    if (g_beforeDeathSignal) g_beforeDeathSignal();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    // Its crashes are the parent's to handle: no core file for the host.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    AllowThreadsInThisProcess();
#ifdef IMAGING_SANITIZED
    // A stray access inside an engine ends the child as it would unsanitized
    // and costs its step; the sanitizer's own reports still fail the run.
    std::signal(SIGSEGV, SIG_DFL);
    std::signal(SIGBUS, SIG_DFL);
#else
    // The worker never writes on standard error: an engine's last words go nowhere.
    const int null = open("/dev/null", O_WRONLY);
    if (null > 2) {
        dup2(null, 2);
        close(null);
    } else if (null >= 0 && null != 2) {
        dup2(null, 2);  // descriptor 0 or 1 was closed: it stays on /dev/null too
    }
#endif
    char tag = kFinished;
    const auto run = [&] {
        try {
            work([fd](const std::string& message) {
                const uint64_t size = message.size();
                if (!WriteAll(fd, &kMessage, 1) || !WriteAll(fd, &size, sizeof size) ||
                    !WriteAll(fd, message.data(), message.size())) {
                    _exit(2);
                }
            });
        } catch (const std::bad_alloc&) {
            tag = kOutOfMemory;
        } catch (...) {
            tag = kThrew;
        }
    };
    // The main thread's stack is as small as the host's limit makes it:
    // below kThreadStack the work runs on a thread with a stack of that
    // size. (Otherwise on this thread, whose heap the engines' buffers come
    // from, kept grown.)
    rlimit stack{};
    const bool smallStack = getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY &&
                            stack.rlim_cur < kThreadStack;
    if (!smallStack || !RunOnThread(run)) run();
    SendTag(fd, tag);
    close(fd);
    _exit(0);  // no exit handlers, no flush of the parent's buffered output
}

// Splits what the child wrote into the outcome; an unfinished frame at the
// end (the child died while writing it) is dropped.
void Parse(const std::string& bytes, ChildOutcome& outcome) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        const char tag = bytes[pos++];
        if (tag == kMessage) {
            uint64_t size = 0;
            if (bytes.size() - pos < sizeof size) return;
            std::memcpy(&size, bytes.data() + pos, sizeof size);
            pos += sizeof size;
            if (bytes.size() - pos < size) return;
            outcome.messages.emplace_back(bytes, pos, static_cast<size_t>(size));
            pos += static_cast<size_t>(size);
        } else {
            outcome.finished = tag == kFinished;
            outcome.outOfMemory = tag == kOutOfMemory;
            outcome.threw = tag == kThrew;
            return;
        }
    }
}

// `fd` moved above the standard descriptors: a host may have closed any of
// them, and the child's standard error must not land on its pipe.
int AboveStandard(int fd) {
    if (fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

void Reap(pid_t pid, int& status, pid_t& waited, rusage* usage = nullptr) {
    do {
        waited = wait4(pid, &status, 0, usage);
    } while (waited < 0 && errno == EINTR);
}

// Whether the child is stopped (by a signal, not yet continued).
bool Stopped(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Whether `usage` came near this process's CPU-time limit, which a child
// shares. The kernel weighs the limit on its tick-sampled times, which on a
// busy machine run well ahead of the `usage` reported here: half will do.
bool AtCpuLimit(const rusage& usage) {
    rlimit cpu{};
    if (getrlimit(RLIMIT_CPU, &cpu) != 0 || cpu.rlim_cur == RLIM_INFINITY) return false;
    const double used = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return used >= 0.5 * double(cpu.rlim_cur);
}

}  // namespace

#ifdef IMAGING_ENGINES_IN_PROCESS
bool g_isolateEngines = false;
#else
bool g_isolateEngines = true;
#endif

int g_answerDeadlineMs = 0;
void (*g_childStarted)(pid_t child, int deadlineMs) = nullptr;
void (*g_beforeDeathSignal)() = nullptr;

int AnswerDeadlineMs(double pagePixels) {
    if (g_answerDeadlineMs > 0) return g_answerDeadlineMs;
    return static_cast<int>(120e3 + 10e3 * std::max(0.0, pagePixels) / 1e6);
}

EngineChild::EngineChild(const ChildWork& work, int deadlineMs) : deadlineMs_(deadlineMs) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    fds[0] = AboveStandard(fds[0]);
    fds[1] = AboveStandard(fds[1]);
    if (fds[0] < 0 || fds[1] < 0) {
        if (fds[0] >= 0) close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
        return;
    }
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (pid == 0) {
        close(fds[0]);
        RunChild(fds[1], work, parent);
    }
    close(fds[1]);
    pid_ = pid;
    fd_ = fds[0];
    if (g_childStarted) g_childStarted(pid_, deadlineMs_);
}

EngineChild::~EngineChild() {
    if (!Started()) return;
    close(fd_);
    kill(pid_, SIGKILL);
    int status = 0;
    pid_t waited;
    Reap(pid_, status, waited);
}

bool EngineChild::ReadMore() {
    // The deadline counts the time this process waited while it ran: it
    // waits in short slices, and a slice that took longer than asked was
    // time the host stopped or froze it (and most likely the child too).
    using Clock = std::chrono::steady_clock;
    constexpr int kSliceMs = 100;
    double counted = 0;  // ms of the deadline spent
    for (;;) {
        const double left = deadlineMs_ - counted;
        if (left <= 0) {
            // Silent for too long: stopped, or caught in a loop. It counts as dead.
            stoppedAtDeadline_ = Stopped(pid_);
            killedAtDeadline_ = true;
            kill(pid_, SIGKILL);
            return false;
        }
        const int slice = static_cast<int>(std::min<double>(std::ceil(left), kSliceMs));
        pollfd ready{fd_, POLLIN, 0};
        const Clock::time_point start = Clock::now();
        const int polled = poll(&ready, 1, slice);
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        counted += std::min<double>(took, slice);
        if (polled < 0 && errno == EINTR) continue;
        if (polled == 0) continue;
        if (polled < 0) return false;
        // Read into the string itself: the stack may be small.
        constexpr size_t kChunk = 65536;
        const size_t had = bytes_.size();
        bytes_.resize(had + kChunk);
        ssize_t n;
        do {
            n = read(fd_, &bytes_[had], kChunk);
        } while (n < 0 && errno == EINTR);
        bytes_.resize(had + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        return n > 0;
    }
}

bool EngineChild::First(std::string& message) {
    if (!Started()) return false;
    for (;;) {
        ChildOutcome sent;
        Parse(bytes_, sent);
        if (!sent.messages.empty()) {
            message = sent.messages.front();
            return true;
        }
        if (sent.finished || sent.outOfMemory || sent.threw || !ReadMore()) return false;
    }
}

ChildOutcome EngineChild::Collect() {
    ChildOutcome outcome;
    if (!Started()) return outcome;
    outcome.ran = true;
    // No room for the answer: the destructor ends the child, which is not
    // left waiting on the pipe.
    while (ReadMore()) {
    }
    close(fd_);
    fd_ = -1;
    int status = 0;
    pid_t waited;
    rusage usage{};
    Reap(pid_, status, waited, &usage);
    if (waited == pid_) {
        // SIGKILL that this process did not send, or SIGXCPU: the host's.
        const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        const bool killed = signal == SIGXCPU || (signal == SIGKILL && !killedAtDeadline_);
        outcome.endedByHost = killed || stoppedAtDeadline_;
        outcome.killedForMemory = signal == SIGKILL && !killedAtDeadline_ && !AtCpuLimit(usage);
    }
#ifdef IMAGING_SANITIZED
    // A sanitizer's report ends the child with an exit code: it must fail
    // the run rather than pass for an engine's crash.
    if (waited == pid_ && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "imaging: engine child exited with status %d\n", WEXITSTATUS(status));
        std::abort();
    }
#endif
    pid_ = -1;
    Parse(bytes_, outcome);
    bytes_.clear();
    return outcome;
}

ChildOutcome RunInChild(const ChildWork& work, int deadlineMs) {
    EngineChild child(work, deadlineMs);
    return child.Collect();
}

}  // namespace imaging
