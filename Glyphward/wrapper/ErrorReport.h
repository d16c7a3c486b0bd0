#pragma once

#include <exception>
#include <iostream>

#include "Common/BuildVersion.h"

namespace glyphward {

inline const char* const kBanner = "Morvane Glyphward";

// Prints the one-line error report on standard output; returns the exit status 1.
inline int ReportError(const char* message) {
    std::cout << kBanner << ' ' << qel::Common::GetBuildVersion() << ", ERROR: " << message << std::endl;
    return 1;
}

// Runs `body`; returns 0 when it returns, 1 after reporting what it threw.
template <typename Body>
int RunReportingErrors(Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        return ReportError(e.what());
    } catch (...) {
        return ReportError("Unknown exception");
    }
    return 0;
}

}  // namespace glyphward
