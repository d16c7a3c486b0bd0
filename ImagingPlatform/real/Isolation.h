#pragma once

// Engine passes run in a child process: zxing-cpp is built with its
// assertions on, and an assertion (or any crash) inside it ends the process
// it runs in. The child hands its findings back as messages; whatever ends
// the child, the messages it sent before stay with the parent.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace imaging {

struct ChildOutcome {
    bool ran = false;        // false: no child could be started, nothing ran
    bool finished = false;   // the work returned
    bool outOfMemory = false;  // the work threw std::bad_alloc
    bool threw = false;      // the work threw anything else
    // The child was ended by the host, not by its work: killed (the kernel's
    // out-of-memory kill, a CPU-time limit, a host's kill) or found stopped
    // at the deadline. Its step may well run in a fresh child.
    bool endedByHost = false;
    // ... by SIGKILL short of the CPU-time limit: most likely the kernel's
    // out-of-memory kill.
    bool killedForMemory = false;
    std::vector<std::string> messages;
};

using SendMessage = std::function<void(const std::string&)>;
using ChildWork = std::function<void(const SendMessage&)>;

// How long a child may stay silent before it is killed, milliseconds: 120 s
// plus 10 s per megapixel of the page its steps read, or g_answerDeadlineMs
// when a test has set it. Time during which this process itself did not run
// (the host stopped or froze it) does not count.
int AnswerDeadlineMs(double pagePixels);
extern int g_answerDeadlineMs;

// Seams for tests: called in the parent with each child started and its
// deadline; and in the child before it is set to die with its parent.
extern void (*g_childStarted)(pid_t child, int deadlineMs);
extern void (*g_beforeDeathSignal)();

// `work` running in a forked child with standard error on /dev/null, with a
// stack of at least kThreadStack whatever the host's stack limit, no core
// dump, and killed should the parent die. Several may run at once; one that is not collected is killed
// when it goes, and one that sends nothing for `deadlineMs` is killed then
// (and counts as one that died).
class EngineChild {
public:
    EngineChild(const ChildWork& work, int deadlineMs);
    ~EngineChild();
    EngineChild(const EngineChild&) = delete;
    EngineChild& operator=(const EngineChild&) = delete;

    bool Started() const { return pid_ > 0; }
    // Waits for the child's first message; false when the child ends (or
    // ended) without sending one.
    bool First(std::string& message);
    // Waits for the child's end and returns everything it sent; `ran` is
    // false when no child could be started.
    ChildOutcome Collect();

private:
    bool ReadMore();

    pid_t pid_ = -1;
    int fd_ = -1;
    int deadlineMs_ = 0;
    bool killedAtDeadline_ = false;
    bool stoppedAtDeadline_ = false;
    std::string bytes_;  // read from the pipe so far
};

// Runs `work` in a child and collects what it sends.
ChildOutcome RunInChild(const ChildWork& work, int deadlineMs);

// Whether engine passes run in a child: off in builds whose engines run in
// process (fuzzing builds, where a crash must be seen); tests may switch it.
extern bool g_isolateEngines;

}  // namespace imaging
