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

// `work` running in a forked child with standard error on /dev/null. Several
// may run at once; one that is not collected is killed when it goes.
class EngineChild {
public:
    explicit EngineChild(const ChildWork& work);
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
    std::string bytes_;  // read from the pipe so far
};

// Runs `work` in a child and collects what it sends.
ChildOutcome RunInChild(const ChildWork& work);

// Whether engine passes run in a child: off in builds whose engines run in
// process (fuzzing builds, where a crash must be seen); tests may switch it.
extern bool g_isolateEngines;

}  // namespace imaging
