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

// Runs glyphward with `args` after the program's name. With `withProgramName`
// false the argument vector is handed over exactly as `args` (even empty).
WorkerRun RunWorker(const std::vector<std::string>& args, bool withProgramName = true);

// "Morvane Glyphward <version>, ERROR: " + message + "\n"
std::string ErrorReport(const std::string& message);

// The diagnostic text of the UnicodeException raised for a path whose
// first bad byte cannot start a UTF-8 sequence (0xFF, for one).
std::string BadUtf8StartDiagnostic();

// The result text of a read that found nothing.
extern const char* const kEmptyResult;

}  // namespace e2e
