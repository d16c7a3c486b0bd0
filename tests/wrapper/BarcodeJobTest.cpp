/*
 * Tests BarcodeJob's construction values, its getters and ParseJob, which reads a JSON job file
 * and the image file it names. Values reach a job either through BarcodeJobTestAccess::Fill or by
 * writing a job file and an image under the test scratch directory and parsing them. The checks
 * cover copying of the result path, byte-exact image storage with a null pointer for an empty
 * image, the defaults for omitted keys, and the path named when parsing fails.
 */
#include "Glyphward/wrapper/BarcodeJob.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"
#include "tests/wrapper/BarcodeJobTestAccess.h"

namespace glyphward {
namespace {

using qel::Common::Int32;
using qel::Common::UInt32;

TEST(BarcodeJobTest, FreshJobHoldsConstructionValues) {
    BarcodeJob job;
    // Both masks start at 0x7FFFFFFF and the profile at 1; the size fields, dpi, path and image
    // are empty or zero.
    EXPECT_EQ(job.GetSearchTypeGroups(), 0x7FFFFFFFu);
    EXPECT_EQ(job.GetSearchDirections(), 0x7FFFFFFFu);
    EXPECT_EQ(job.GetProfile(), 1);
    EXPECT_EQ(job.GetOutputFormat(), 0u);
    EXPECT_EQ(job.GetWidth(), 0);
    EXPECT_EQ(job.GetHeight(), 0);
    EXPECT_EQ(job.GetStride(), 0);
    EXPECT_EQ(job.GetDpi(), 0);
    EXPECT_EQ(job.GetResultPath(), "");
    EXPECT_EQ(job.GetImageData(), nullptr);
    EXPECT_EQ(job.GetImageSize(), 0u);
}

TEST(BarcodeJobTest, ResultPathIsReturnedAsACopy) {
    BarcodeJob job;
    JobValues values;
    values.resultPath = "/tmp/out.json";
    BarcodeJobTestAccess::Fill(job, values);
    // A reference into the job would follow the change below.
    const std::string& path = job.GetResultPath();
    values.resultPath = "/tmp/other.json";
    BarcodeJobTestAccess::Fill(job, values);
    // The earlier reference still reads the first path, so GetResultPath returns by value.
    EXPECT_EQ(path, "/tmp/out.json");
    EXPECT_EQ(job.GetResultPath(), "/tmp/other.json");
}

// What ParseJob stores, read back through the getters.
TEST(BarcodeJobTest, ParseJobStoresEveryValueAsRead) {
    const std::string image = testsupport::TempPath(".png");
    // The image includes a NUL and a 0xFF byte, so it must be read in binary and held unchanged.
    const std::string imageBytes("\x89PNG\0\xff", 6);
    testsupport::WriteAll(image, imageBytes);
    struct Case {
        std::string members;  // the optional keys, then the required ones
        UInt32 searchTypeGroups, searchDirections;
        Int32 profile;
        UInt32 outputFormat;
        Int32 width, height, stride, dpi;
    };
    // When searchTypeGroups or searchDirections is omitted, ParseJob gives 0xFFFFFFFF, unlike the
    // constructor's 0x7FFFFFFF. An omitted profile gives 1, and an omitted outputFormat gives 0.
    // The third case reads the largest unsigned and signed 32-bit values without wrapping, and
    // 1088 in the fourth is 0x440.
    const Case cases[] = {
        {R"("width": 640, "height": 480, "stride": 1920, "dpi": 300)",
         0xFFFFFFFF, 0xFFFFFFFF, 1, 0, 640, 480, 1920, 300},
        {R"("searchTypeGroups": 0, "searchDirections": 0, "profile": 1, "outputFormat": 0,
            "width": 1, "height": 1, "stride": 1, "dpi": 1)",
         0, 0, 1, 0, 1, 1, 1, 1},
        {R"("searchTypeGroups": 4294967295, "searchDirections": 4294967295, "profile": 2147483647,
            "outputFormat": 4294967295, "width": 2147483647, "height": 2147483647,
            "stride": 2147483647, "dpi": 2147483647)",
         0xFFFFFFFF, 0xFFFFFFFF, 2147483647, 0xFFFFFFFF, 2147483647, 2147483647, 2147483647, 2147483647},
        {R"("searchTypeGroups": 1088, "searchDirections": 2, "profile": 7, "outputFormat": 2,
            "width": 11, "height": 12, "stride": 13, "dpi": 14)",
         0x440, 0x2, 7, 2, 11, 12, 13, 14},
        {R"("searchTypeGroups": 16, "profile": 3, "width": 5, "height": 6, "stride": 7, "dpi": 8)",
         0x10, 0xFFFFFFFF, 3, 0, 5, 6, 7, 8},
        {R"("searchDirections": 5, "outputFormat": 1, "width": 5, "height": 6, "stride": 7, "dpi": 8)",
         0xFFFFFFFF, 0x5, 1, 1, 5, 6, 7, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        const std::string jobPath = testsupport::TempPath(".json");
        testsupport::WriteAll(jobPath, "{" + c.members + R"(, "scalarW": "1.5", "scalarH": "2", "bitmapPath": ")" +
                                           image + R"(", "resultPath": "out/r\u00e9sult.json"})");
        BarcodeJob job;
        ParseJob(job, jobPath);
        EXPECT_EQ(job.GetSearchTypeGroups(), c.searchTypeGroups);
        EXPECT_EQ(job.GetSearchDirections(), c.searchDirections);
        EXPECT_EQ(job.GetProfile(), c.profile);
        EXPECT_EQ(job.GetOutputFormat(), c.outputFormat);
        EXPECT_EQ(job.GetWidth(), c.width);
        EXPECT_EQ(job.GetHeight(), c.height);
        EXPECT_EQ(job.GetStride(), c.stride);
        EXPECT_EQ(job.GetDpi(), c.dpi);
        EXPECT_EQ(job.GetResultPath(), "out/r\xc3\xa9sult.json");
        ASSERT_EQ(job.GetImageSize(), imageBytes.size());
        // The image file's contents are loaded into the job, not just its path.
        EXPECT_EQ(std::string(job.GetImageData(), imageBytes.size()), imageBytes);
    }
}

TEST(BarcodeJobTest, ImageBytesAreHeldUnchanged) {
    BarcodeJob job;
    JobValues values;
    values.imageBytes = {'\x89', '\0', 'A', '\x80', '\xFF', '\0'};
    BarcodeJobTestAccess::Fill(job, values);
    ASSERT_EQ(job.GetImageSize(), 6u);
    ASSERT_NE(job.GetImageData(), nullptr);
    EXPECT_EQ(std::memcmp(job.GetImageData(), values.imageBytes.data(), 6), 0);

    // An empty image gives a null pointer, whatever storage the vector keeps.
    values.imageBytes.clear();
    // Reserving keeps capacity while the size stays zero, so the null pointer follows from the
    // size alone.
    values.imageBytes.reserve(16);
    BarcodeJobTestAccess::Fill(job, values);
    EXPECT_EQ(job.GetImageData(), nullptr);
    EXPECT_EQ(job.GetImageSize(), 0u);
}

// The job file's path is quoted as it was opened: in shortest form, up to a NUL.
TEST(BarcodeJobTest, ParseJobQuotesTheJobPathAsOpened) {
    const std::string dir = testsupport::TempDir();
    // Only A.json exists, and it holds a JSON array, which ParseJob reports as malformed input.
    testsupport::WriteAll(dir + "/A.json", "[]");
    BarcodeJob job;
    try {
        // An overlong form of 'A': the message names the file opened.
        ParseJob(job, dir + "/\xc1\x81.json");
        // Reached only when ParseJob returns without throwing.
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        // The message names the shortest-form path, A.json, not the overlong bytes that were
        // passed in.
        EXPECT_EQ(std::string(e.what()), "Malformed input JSON \"" + dir + "/A.json\"");
    }
}

}  // namespace
}  // namespace glyphward
