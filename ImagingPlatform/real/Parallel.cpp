#include "ImagingPlatform/real/Parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace imaging {

size_t WorkerCount() {
    static const size_t count = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
        if (cpus <= 0) cpus = static_cast<int>(std::thread::hardware_concurrency());
        return static_cast<size_t>(std::clamp(cpus, 1, 16));
    }();
    return count;
}

namespace {

// Set while a thread runs a part: parts spread their own work no further.
thread_local bool t_inPart = false;

}  // namespace

void ForEachPart(size_t count, const std::function<void(size_t)>& part) {
    if (count == 0) return;
    const size_t workers = t_inPart ? 1 : std::min(count, WorkerCount());
    if (workers == 1) {
        for (size_t i = 0; i < count; ++i) part(i);
        return;
    }
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorLock;
    const auto work = [&] {
        t_inPart = true;
        for (size_t i; !failed.load() && (i = next.fetch_add(1)) < count;) {
            try {
                part(i);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(errorLock);
                if (!error) error = std::current_exception();
                failed = true;
            }
        }
        t_inPart = false;
    };
    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    for (size_t t = 1; t < workers; ++t) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads: the others take over their parts
        }
    }
    work();
    for (std::thread& thread : threads) thread.join();
    if (error) std::rethrow_exception(error);
}

}  // namespace imaging
