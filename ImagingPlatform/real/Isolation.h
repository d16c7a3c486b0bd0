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
    std::vector<std::string> messages;
};

using SendMessage = std::function<void(const std::string&)>;
using ChildWork = std::function<void(const SendMessage&)>;

// How long a child may stay silent before it is killed, milliseconds: 120 s
// plus 10 s per megapixel of the page its steps read, or g_answerDeadlineMs
// when a test has set it.
int AnswerDeadlineMs(double pagePixels);
extern int g_answerDeadlineMs;

// `work` running in a forked child with standard error on /dev/null, with a
// stack of at least kThreadStack whatever the host's stack limit, and killed
// should the parent die. Several may run at once; one that is not collected is killed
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
    std::string bytes_;  // read from the pipe so far
};

// Runs `work` in a child and collects what it sends.
ChildOutcome RunInChild(const ChildWork& work, int deadlineMs);

// Whether engine passes run in a child: off in builds whose engines run in
// process (fuzzing builds, where a crash must be seen); tests may switch it.
extern bool g_isolateEngines;

}  // namespace imaging
