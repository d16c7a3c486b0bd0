// tree-peak [-t] OUT CMD [ARGS...]: runs CMD and samples, every 2 ms, the
// proportional set size (PSS) of CMD and of every process descended from it,
// summed. When CMD ends it writes one line to OUT: "PEAK_KIB USER_S SYS_S"
// (the CPU time of CMD and the children it waited for), and exits with
// CMD's status (128 + signal when a signal ended it). With -t it samples
// nothing (PEAK_KIB is 0): a sampler reading the processes' page tables
// slows their page faults, so times are taken without one.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

namespace {

long PssKib(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/smaps_rollup", pid);
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "Pss:", 4) == 0) {
            kib = std::atol(line + 4);
            break;
        }
    }
    std::fclose(f);
    return kib;
}

pid_t ParentOf(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    char buffer[512];
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = 0;
    // pid (comm) state ppid: comm may hold spaces and parentheses.
    const char* close = std::strrchr(buffer, ')');
    if (!close) return -1;
    char state = 0;
    int ppid = -1;
    if (std::sscanf(close + 1, " %c %d", &state, &ppid) != 2 || state == 'Z') return -1;
    return ppid;
}

// PSS of `root` and its descendants.
long TreePss(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = std::atoi(entry->d_name);
            if (pid <= 0 || pid < root) continue;  // descendants are newer, save after a wrap of pids
            const pid_t parent = ParentOf(pid);
            if (parent > 0) children[parent].push_back(pid);
        }
        closedir(proc);
    }
    long total = 0;
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
        const pid_t pid = todo.back();
        todo.pop_back();
        total += PssKib(pid);
        const auto found = children.find(pid);
        if (found != children.end()) todo.insert(todo.end(), found->second.begin(), found->second.end());
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const bool timeOnly = argc > 1 && std::strcmp(argv[1], "-t") == 0;
    if (timeOnly) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: tree-peak [-t] OUT CMD [ARGS...]\n");
        return 2;
    }
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    long peak = 0;
    int status = 0;
    rusage usage{};
    for (;;) {
        if (timeOnly) {
            if (wait4(child, &status, 0, &usage) == child) break;
            if (errno == EINTR) continue;
            return 2;
        }
        const pid_t done = wait4(child, &status, WNOHANG, &usage);
        if (done == child) break;
        if (done < 0) return 2;
        const long pss = TreePss(child);
        if (pss > peak) peak = pss;
        const timespec pause{0, 2000000};
        nanosleep(&pause, nullptr);
    }
    if (FILE* out = std::fopen(argv[1], "w")) {
        std::fprintf(out, "%ld %ld.%06ld %ld.%06ld\n", peak, static_cast<long>(usage.ru_utime.tv_sec),
                     static_cast<long>(usage.ru_utime.tv_usec), static_cast<long>(usage.ru_stime.tv_sec),
                     static_cast<long>(usage.ru_stime.tv_usec));
        std::fclose(out);
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}
