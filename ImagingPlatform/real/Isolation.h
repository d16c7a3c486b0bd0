#pragma once

// Engine passes run in a child process: zxing-cpp is built with its
// assertions on, and an assertion (or any crash) inside it ends the process
// it runs in. The child hands its findings back as messages; whatever ends
// the child, the messages it sent before stay with the parent.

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

// Runs `work` in a forked child with standard error on /dev/null and
// collects what it sends.
ChildOutcome RunInChild(const std::function<void(const SendMessage&)>& work);

// Whether engine passes run in a child: off in builds whose engines run in
// process (fuzzing builds, where a crash must be seen); tests may switch it.
extern bool g_isolateEngines;

}  // namespace imaging
