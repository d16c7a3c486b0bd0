/*
 * Runs the worker as a separate process through RunWorker and checks its stdout, stderr and exit
 * status. The command lines cover no argument, surplus arguments, job paths that are not valid
 * UTF-8, and unreadable or overlong paths. A final test runs the worker under host limits on
 * output. One test calls RunReportingErrors in-process to see how each kind of thrown value
 * becomes one report. Expected reports are built with ErrorReport, so the tests share the worker's
 * report format.
 */
#include "tests/e2e/WorkerProcess.h"
#include "tests/support/TestSupport.h"

#include "Common/BuildVersion.h"
#include "Glyphward/wrapper/ErrorReport.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using e2e::ErrorReport;
using e2e::RunWorker;
using e2e::WorkerRun;

// With only the program name and with an empty argument vector alike, the worker prints the banner
// with the build version to stdout and exits with 1.
TEST(CommandLine, WithoutArgumentPrintsBannerAndFails) {
    const std::string banner = std::string("Morvane Glyphward ") + qel::Common::GetBuildVersion() +
                               ".\n"
                               "This module was not designed to run as a standalone application: its "
                               "features are available via the Tessiq SDK.\n";
    for (bool withProgramName : {true, false}) {
        SCOPED_TRACE(withProgramName ? "program name only" : "empty argument vector");
        const WorkerRun run = RunWorker({}, withProgramName);
        EXPECT_EQ(run.out, banner);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 1);
    }
}

// With more than one argument the report names only the second one, quoted byte for byte, and
// exits with 1. The job file is created so that the first argument is an existing path.
TEST(CommandLine, SurplusArgumentsNameOnlyTheSecond) {
    const std::string job = testsupport::TempPath(".json");
    testsupport::WriteAll(job, "{}");
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    const Case cases[] = {
        {{job, "extra"}, "extra"},
        {{job, "second", "third", "fourth"}, "second"},
        {{job, ""}, ""},
        // The job path is not even converted: invalid UTF-8 there goes unnoticed.
        {{"\xff.json", "x"}, "x"},
        // The second argument is quoted byte for byte.
        {{job, "\xff\xfe"}, "\xff\xfe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        const WorkerRun run = RunWorker(c.args);
        EXPECT_EQ(run.out, ErrorReport("Unrecognized parameter: \"" + c.named + "\""));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 1);
    }
}

// The handler around the job road, on its own: no job can throw anything
// that is not a std::exception.
TEST(CommandLine, EveryFailureGivesOneReport) {
    struct Case {
        std::function<void()> body;
        std::string out;
        int status;
    };
    // A normal return prints nothing and gives 0. A std::exception's what() becomes the report,
    // any other thrown value reports "Unknown exception", and both give 1.
    const Case cases[] = {
        {[] {}, "", 0},
        {[] { throw std::runtime_error("Could not create bitmap image"); },
         ErrorReport("Could not create bitmap image"), 1},
        {[] { throw 42; }, ErrorReport("Unknown exception"), 1},
        {[] { throw "text"; }, ErrorReport("Unknown exception"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        // The report goes to stdout, so it is captured rather than returned.
        testing::internal::CaptureStdout();
        const int status = glyphward::RunReportingErrors(c.body);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(status, c.status);
    }
}

// A 0xFF byte in the job path fails UTF-8 conversion, and the report carries the Unicode
// diagnostic from BadUtf8StartDiagnostic.
TEST(CommandLine, JobPathThatIsNotUtf8GivesTheUnicodeDiagnostic) {
    const WorkerRun run = RunWorker({testsupport::TempDir() + "/\xff.json"});
    EXPECT_EQ(run.out, ErrorReport(e2e::BadUtf8StartDiagnostic()));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
}

// The quoted path is the decoded and re-encoded one, so C1 81 appears as 'A' and an empty argument
// is quoted as empty.
TEST(CommandLine, UnreadableJobPathIsQuotedNormalised) {
    const std::string dir = testsupport::TempDir();
    struct Case {
        std::string arg;
        std::string quoted;
    };
    const Case cases[] = {
        {"", ""},
        {dir + "/missing.json", dir + "/missing.json"},
        // An overlong form of 'A' comes back in its shortest form.
        {dir + "/\xc1\x81.json", dir + "/A.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quoted);
        const WorkerRun run = RunWorker({c.arg});
        EXPECT_EQ(run.out, ErrorReport("Cannot open input file \"" + c.quoted + "\": No such file or directory"));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 1);
    }
}

// C1 82 decodes to 'B', so the worker opens B.json. Its "[]" content is then reported as malformed
// JSON.
TEST(CommandLine, OverlongJobPathOpensTheShortestForm) {
    const std::string dir = testsupport::TempDir();
    testsupport::WriteAll(dir + "/B.json", "[]");
    const WorkerRun run = RunWorker({dir + "/\xc1\x82.json"});
    EXPECT_EQ(run.out, ErrorReport("Malformed input JSON \"" + dir + "/B.json\""));
    EXPECT_EQ(run.status, 1);
}

}  // namespace

// A host's limits on the worker's output end no run by a signal: a result
// past the file size limit is a failed write with its report, and a report
// no one reads still leaves the exit status.
TEST(CommandLine, OutputLimitsOfTheHostGiveTheExitStatus) {
    const std::string result = testsupport::TempPath(".json");
    const std::string job = testsupport::TempPath(".json");
    testsupport::WriteAll(job, e2e::ExampleJob(result));

    // With a 1024-byte file size limit the write fails with "File too large", and the result file
    // holds exactly the first 1024 bytes of the expected result.
    e2e::HostConditions smallFiles;
    smallFiles.fileSizeLimit = 1024;
    const WorkerRun limited = RunWorker({job}, true, smallFiles);
    EXPECT_EQ(limited.out, ErrorReport("Cannot write output file \"" + result + "\": File too large"));
    EXPECT_EQ(limited.err, "");
    EXPECT_EQ(limited.status, 1);
    const std::vector<char> written = testsupport::ReadAll(result);
    EXPECT_EQ(std::string(written.begin(), written.end()), e2e::ExampleResult().substr(0, 1024));

    // With the output pipe left unread the status still arrives: 1 for the "[]" job and 0 for the
    // example job.
    e2e::HostConditions unread;
    unread.unreadOutput = true;
    const std::string failing = testsupport::TempPath(".json");
    testsupport::WriteAll(failing, "[]");
    for (const std::string& path : {failing, job}) {
        SCOPED_TRACE(path);
        const WorkerRun run = RunWorker({path}, true, unread);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, path == job ? 0 : 1);
    }
}
