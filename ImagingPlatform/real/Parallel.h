#pragma once

// Work spread over the CPUs this process may use.

#include <cstddef>
#include <functional>

namespace imaging {

// Runs `part(0)` to `part(count - 1)`, each once, on up to WorkerCount()
// threads, and returns when all have run. The first exception a part throws
// is rethrown here once every thread has stopped; parts not started by then
// are skipped. Without threads to be had, the parts run on the caller's;
// called from within a part, the parts run one after another on its thread.
// The threads are made at the first call in each process and then kept.
void ForEachPart(size_t count, const std::function<void(size_t)>& part);

// The threads ForEachPart uses: the CPUs this process may run on.
size_t WorkerCount();

}  // namespace imaging
