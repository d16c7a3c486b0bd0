/*
 * Starts the worker binary as a child process under chosen host conditions and collects its
 * stdout, stderr and exit status, while also providing the example job, its expected result and
 * the exact error texts the end-to-end tests compare with. RunWorker forks, sets up descriptors
 * and resource limits in the child, and execs the worker; the parent reads both pipes until they
 * close before it waits for the child.
 */
#include "tests/e2e/WorkerProcess.h"

#include "Common/BuildVersion.h"
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>
#include <vector>

namespace e2e {

namespace {

const char* const kWorkerPath = GLYPHWARD_BIN_DIR "/glyphward";

// Reads both pipes together until each reaches end of file or a read error, so a child that fills
// one pipe cannot block while the other is being read.
void Drain(int fds[2], std::string* sinks[2]) {
    pollfd polls[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (poll(polls, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("poll failed");
        }
        for (int i = 0; i < 2; ++i) {
            if (polls[i].fd < 0 || polls[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(polls[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(polls[i].fd);
                polls[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

WorkerRun RunWorker(const std::vector<std::string>& args, bool withProgramName, const HostConditions& host) {
    std::vector<char*> argv;
    std::string programName = kWorkerPath;
    // Without the program name the first argument becomes argv[0], which lets tests start the
    // worker as hosts that leave it out do.
    if (withProgramName) argv.push_back(&programName[0]);
    // execv takes non-const char pointers, so the arguments are copied into strings owned here for
    // the call's duration.
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // Stdin is read from /dev/null and stdout and stderr go to the pipes; the originals are
        // then closed so only descriptors 0 to 2 stay open.
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        for (int fd : {outPipe[0], errPipe[0], outPipe[1], errPipe[1], devNull}) {
            if (fd > 2) close(fd);
        }
        // Stdout becomes a pipe whose read end is already closed, so any write by the worker fails
        // as if no one reads its output.
        if (host.unreadOutput) {
            int unread[2];
            if (pipe(unread) != 0) _exit(126);
            close(unread[0]);
            dup2(unread[1], 1);
            close(unread[1]);
        }
        // Bit n of the mask closes descriptor n: mask 5 closes stdin and stderr, and masks 0 to 7
        // cover every combination.
        for (int fd = 0; fd < 3; ++fd) {
            if (host.closed & (1u << fd)) close(fd);
        }
        // A limit of zero leaves that resource as inherited; setup failures exit with 126 and a
        // failed exec with 127, so they differ from worker statuses.
        const std::pair<int, unsigned long> limits[] = {{RLIMIT_STACK, host.stackLimit},
                                                        {RLIMIT_FSIZE, host.fileSizeLimit}};
        for (const auto& [resource, value] : limits) {
            const rlimit limit{value, value};
            if (value > 0 && setrlimit(resource, &limit) != 0) _exit(126);
        }
        execv(kWorkerPath, argv.data());
        _exit(127);
    }
    // The parent must drop its write ends, or the pipes never reach end of file and Drain would
    // wait forever.
    close(outPipe[1]);
    close(errPipe[1]);

    WorkerRun run;
    int fds[2] = {outPipe[0], errPipe[0]};
    std::string* sinks[2] = {&run.out, &run.err};
    Drain(fds, sinks);

    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    // A child ended by a signal reports -1, a value no normal exit produces.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string ReplaceFirst(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::string ExampleJob(const std::string& resultPath) {
    const std::string source = GLYPHWARD_SOURCE_DIR;
    const std::vector<char> bytes = testsupport::ReadAll(source + "/examples/job.json");
    std::string job(bytes.begin(), bytes.end());
    // The example's relative page and result paths are replaced with an absolute page path under
    // the source tree and the caller's result path.
    job = ReplaceFirst(job, "\"examples/page.png\"", "\"" + source + "/examples/page.png\"");
    return ReplaceFirst(job, "\"build/example-result.json\"", "\"" + resultPath + "\"");
}

std::string ExampleResult() {
    const std::vector<char> bytes = testsupport::ReadAll(std::string(GLYPHWARD_SOURCE_DIR) + "/examples/expected-result.json");
    return std::string(bytes.begin(), bytes.end());
}

// The exact line the worker prints on stdout for a failed job: the product banner, the build
// version and the message.
std::string ErrorReport(const std::string& message) {
    return std::string("Morvane Glyphward ") + qel::Common::GetBuildVersion() + ", ERROR: " + message + "\n";
}

// The worker's full exception report for a path with a bad leading UTF-8 byte, including the build
// version.
std::string BadUtf8StartDiagnostic() {
    return std::string("Exception: "
                       "\n\t Message: Invalid UTF8 sequence length"
                       "\n\t Conditional expression: !((bytesNeeded < 2) || (bytesNeeded > 4))"
                       "\n\t Version      : ") +
           qel::Common::GetBuildVersion() +
           "\n\t Platform     : Linux"
           "\n\t Architecture : AMD64"
           "\n\t Filename     : UnicodeUtils.cpp"
           "\n\t Function     : CodePoint_from_UTF8_Multi"
           "\n\t Linenumber   : 1491"
           "\n";
}

const char* const kEmptyResult =
    "{\n"
    "    \"page\": {\n"
    "        \"barcodes\": []\n"
    "    }\n"
    "}";

}  // namespace e2e
