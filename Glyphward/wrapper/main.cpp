#include <csignal>
#include <iostream>
#include <stdexcept>
#include <string>

#include "Common/BuildVersion.h"
#include "Common/UStringImpl.h"
#include "Glyphward/wrapper/BarcodeExtractor.h"
#include "Glyphward/wrapper/BarcodeJob.h"
#include "Glyphward/wrapper/ErrorReport.h"
#include "Glyphward/wrapper/FileIO.h"

namespace {

void RunJob(const char* jobArgument) {
    glyphward::BarcodeJob job;
    {
        const qel::Uni::UString jobPathText(jobArgument, -1, qel::Uni::TextEncoding::kUTF8);
        const std::string jobPath = qel::Uni::PathFromUString(jobPathText);
        glyphward::ParseJob(job, jobPath);
    }
    glyphward::BarcodeExtractor extractor;
    extractor.SetJob(&job);
    const std::string result = extractor.Extract();
    const std::string resultPath = job.GetResultPath();
    glyphward::WriteFile(resultPath, result);
}

}  // namespace

int main(int argc, char* argv[]) {
    // A write that fails must come back as an error, not end the process:
    // past the host's file size limit (SIGXFSZ), or on an output no one
    // reads (SIGPIPE), where the exit status is all the host still gets.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) {
        std::cout << glyphward::kBanner << ' ' << qel::Common::GetBuildVersion() << '.' << std::endl;
        std::cout << "This module was not designed to run as a standalone application: "
                     "its features are available via the Tessiq SDK."
                  << std::endl;
        return 1;
    }
    return glyphward::RunReportingErrors([&] {
        if (argc > 2) throw std::runtime_error(std::string("Unrecognized parameter: \"") + argv[2] + "\"");
        RunJob(argv[1]);
    });
}
