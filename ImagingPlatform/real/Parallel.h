#pragma once

// Work spread over the CPUs this process may use, in engine children only:
// the worker's own process never starts a thread.

#include <cstddef>
#include <functional>

namespace imaging {

// Runs `part(0)` to `part(count - 1)`, each once, on up to WorkerCount()
// threads, and returns when all have run. The first exception a part throws
// is rethrown here once every thread has stopped; parts not started by then
// are skipped. Without threads to be had, the parts run on the caller's;
// called from within a part, the parts run one after another on its thread.
// The threads are made at the first call in each process and then kept. In
// a process that has not called AllowThreadsInThisProcess, the parts run one
// after another on the caller's thread.
void ForEachPart(size_t count, const std::function<void(size_t)>& part);

// Lets ForEachPart use threads in this process (not in those forked from it).
void AllowThreadsInThisProcess();

// Runs `work` on a new thread with a stack of kThreadStack bytes, whatever
// the stack limit, and waits for it; false (and `work` not run) when no
// thread can be made.
constexpr size_t kThreadStack = size_t(8) << 20;
bool RunOnThread(const std::function<void()>& work);

// The threads ForEachPart uses: the CPUs this process may run on.
size_t WorkerCount();

}  // namespace imaging
