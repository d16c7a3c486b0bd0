#include "ImagingPlatform/real/Parallel.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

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

pid_t g_threadsAllowedIn = 0;

void* CallWork(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
}

// A joinable thread running `work` with a stack of kThreadStack bytes.
bool StartThread(const std::function<void()>* work, pthread_t& thread) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    const bool made = pthread_attr_setstacksize(&attributes, kThreadStack) == 0 &&
                      pthread_create(&thread, &attributes, CallWork, const_cast<std::function<void()>*>(work)) == 0;
    pthread_attr_destroy(&attributes);
    return made;
}

// The threads this process can afford besides its own. Under a limit on
// the address space, what a thread reserves counts whether it is used or
// not: its stack (kThreadStack), and the 64 MiB of a malloc arena of its
// own. Then the threads share this thread's heap, and their stacks take at
// most an eighth of the address space still free: a job that fits its
// memory runs on fewer threads rather than failing.
size_t AffordableHelpers(size_t wanted) {
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) return wanted;
    mallopt(M_ARENA_MAX, 1);
    unsigned long long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const unsigned long long used = pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    const unsigned long long left = space.rlim_cur > used ? space.rlim_cur - used : 0;
    return std::min<size_t>(wanted, static_cast<size_t>(left / 8 / kThreadStack));
}

// Set while a thread runs a part: parts spread their own work no further.
thread_local bool t_inPart = false;

// Threads kept waiting for parts. Making threads costs about a millisecond
// each time, so they are made once per process; a child forked from this
// process has none of them and makes its own.
class Workers {
public:
    static Workers& ForThisProcess() {
        static std::mutex making;
        static Workers* workers = nullptr;
        static pid_t owner = 0;
        const std::lock_guard<std::mutex> lock(making);
        // The parent's threads are not in a forked child: the parent's
        // object is left as it is, its locks perhaps held.
        if (!workers || owner != getpid()) {
            workers = new Workers(WorkerCount() - 1);
            owner = getpid();
        }
        return *workers;
    }

    // False when another caller's parts are running: the caller runs its own.
    bool Run(size_t count, const std::function<void(size_t)>& part) {
        std::unique_lock<std::mutex> running(running_, std::try_to_lock);
        if (!running || threads_ == 0) return false;
        {
            const std::lock_guard<std::mutex> lock(lock_);
            part_ = &part;
            count_ = count;
            next_ = 0;
            failed_ = false;
            error_ = nullptr;
            busy_ = threads_;
            ++round_;
        }
        wake_.notify_all();
        Work();
        std::unique_lock<std::mutex> lock(lock_);
        finished_.wait(lock, [&] { return busy_ == 0; });
        part_ = nullptr;
        if (error_) std::rethrow_exception(error_);
        return true;
    }

private:
    explicit Workers(size_t helpers) : wait_([this] { Wait(); }) {
        helpers = AffordableHelpers(helpers);
        for (size_t t = 0; t < helpers; ++t) {
            pthread_t thread;
            if (!StartThread(&wait_, thread)) break;  // fewer threads: the others take over their parts
            pthread_detach(thread);
            ++threads_;
        }
    }

    void Wait() {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(lock_);
        for (;;) {
            wake_.wait(lock, [&] { return round_ != seen; });
            seen = round_;
            lock.unlock();
            Work();
            lock.lock();
            if (--busy_ == 0) finished_.notify_one();
        }
    }

    void Work() {
        t_inPart = true;
        for (size_t i; !failed_.load() && (i = next_.fetch_add(1)) < count_;) {
            try {
                (*part_)(i);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(lock_);
                if (!error_) error_ = std::current_exception();
                failed_ = true;
            }
        }
        t_inPart = false;
    }

    const std::function<void()> wait_;
    std::mutex running_;  // one caller's parts at a time
    std::mutex lock_;
    std::condition_variable wake_, finished_;
    size_t threads_ = 0;
    uint64_t round_ = 0;
    size_t busy_ = 0;  // threads not yet done with this round
    const std::function<void(size_t)>* part_ = nullptr;
    size_t count_ = 0;
    std::atomic<size_t> next_{0};
    std::atomic<bool> failed_{false};
    std::exception_ptr error_;
};

}  // namespace

void ForEachPart(size_t count, const std::function<void(size_t)>& part) {
    if (count == 0) return;
    if (!t_inPart && count > 1 && g_threadsAllowedIn == getpid() && WorkerCount() > 1 &&
        Workers::ForThisProcess().Run(count, part)) {
        return;
    }
    // One thread: this one. A part that throws ends the rest.
    for (size_t i = 0; i < count; ++i) part(i);
}

void AllowThreadsInThisProcess() {
    g_threadsAllowedIn = getpid();
}

bool RunOnThread(const std::function<void()>& work) {
    pthread_t thread;
    if (!StartThread(&work, thread)) return false;
    pthread_join(thread, nullptr);
    return true;
}

}  // namespace imaging
