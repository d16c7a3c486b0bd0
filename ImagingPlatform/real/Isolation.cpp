#include "ImagingPlatform/real/Isolation.h"

#include "ImagingPlatform/real/Sanitizers.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

[[noreturn]] void RunChild(int fd, const ChildWork& work) {
#ifdef IMAGING_SANITIZED
    // A stray access inside an engine ends the child as it would unsanitized
    // and costs its step; the sanitizer's own reports still fail the run.
    std::signal(SIGSEGV, SIG_DFL);
    std::signal(SIGBUS, SIG_DFL);
#else
    // The worker never writes on standard error: an engine's last words go nowhere.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 2);
        close(null);
    }
#endif
    char tag = kFinished;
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

void Reap(pid_t pid, int& status, pid_t& waited) {
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
}

}  // namespace

#ifdef IMAGING_ENGINES_IN_PROCESS
bool g_isolateEngines = false;
#else
bool g_isolateEngines = true;
#endif

EngineChild::EngineChild(const ChildWork& work) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (pid == 0) {
        close(fds[0]);
        RunChild(fds[1], work);
    }
    close(fds[1]);
    pid_ = pid;
    fd_ = fds[0];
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
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes_.append(buffer, static_cast<size_t>(n));
        return true;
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
    Reap(pid_, status, waited);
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

ChildOutcome RunInChild(const ChildWork& work) {
    EngineChild child(work);
    return child.Collect();
}

}  // namespace imaging
