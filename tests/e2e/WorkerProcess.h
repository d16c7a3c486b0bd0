#pragma once

// Runs the built glyphward executable as a child process.

#include <string>
#include <vector>

namespace e2e {

struct WorkerRun {
    std::string out;   // everything written to standard output
    std::string err;   // everything written to standard error
    int status = -1;   // exit status; -1 when the child did not exit normally
};

// What the host leaves the worker: descriptors closed before the start (bit
// n for descriptor n; what a closed 1 or 2 would have carried is not seen),
// a stack limit and a file size limit (soft and hard, bytes; 0 leaves it as
// it is), and standard output on a pipe that no one reads (not seen either).
struct HostConditions {
    unsigned closed = 0;
    unsigned long stackLimit = 0;
    unsigned long fileSizeLimit = 0;
    bool unreadOutput = false;
};

// Runs glyphward with `args` after the program's name. With `withProgramName`
// false the argument vector is handed over exactly as `args` (even empty).
WorkerRun RunWorker(const std::vector<std::string>& args, bool withProgramName = true,
                    const HostConditions& host = HostConditions());

// "Morvane Glyphward <version>, ERROR: " + message + "\n"
std::string ErrorReport(const std::string& message);

// The diagnostic text of the UnicodeException raised for a path whose
// first bad byte cannot start a UTF-8 sequence (0xFF, for one).
std::string BadUtf8StartDiagnostic();

// `text` with its first `from` replaced by `to`.
std::string ReplaceFirst(std::string text, const std::string& from, const std::string& to);

// The bundled example job's text, its page named by its full path and its
// result going to `resultPath`; and the result it must give.
std::string ExampleJob(const std::string& resultPath);
std::string ExampleResult();

// The result text of a read that found nothing.
extern const char* const kEmptyResult;

}  // namespace e2e
