// The worker started as hosts start it: some standard descriptors closed, a
// small stack limit. The result is the same as under a kind host.

#include "tests/e2e/WorkerProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using e2e::HostConditions;
using e2e::RunWorker;
using e2e::WorkerRun;
using testsupport::ReadAll;
using testsupport::TempPath;
using testsupport::WriteAll;

class HostConditionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        result_ = TempPath(".result.json");
        job_ = TempPath(".json");
        WriteAll(job_, e2e::ExampleJob(result_));
        expected_ = e2e::ExampleResult();
    }
    // The example's result under `host`, after a run that must succeed.
    std::string Run(const HostConditions& host) {
        WriteAll(result_, "");
        const WorkerRun run = RunWorker({job_}, true, host);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        const std::vector<char> bytes = ReadAll(result_);
        return std::string(bytes.begin(), bytes.end());
    }
    std::string job_, result_, expected_;
};

TEST_F(HostConditionsTest, EveryCombinationOfClosedStandardDescriptors) {
    for (unsigned closed = 0; closed < 8; ++closed) {
        SCOPED_TRACE("closed mask " + std::to_string(closed));
        EXPECT_EQ(Run({closed, 0}), expected_);
    }
}

TEST_F(HostConditionsTest, StackLimitOf64KiB) {
    EXPECT_EQ(Run({0, 64 * 1024}), expected_);
}

}  // namespace
