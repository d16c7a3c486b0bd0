#include "Glyphward/wrapper/BarcodeJob.h"

#include <cstring>

#include <gtest/gtest.h>

#include "tests/wrapper/BarcodeJobTestAccess.h"

namespace glyphward {
namespace {

TEST(BarcodeJobTest, FreshJobHoldsConstructionValues) {
    BarcodeJob job;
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
    std::string path = job.GetResultPath();
    path += ".changed";
    EXPECT_EQ(job.GetResultPath(), "/tmp/out.json");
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
    values.imageBytes.reserve(16);
    BarcodeJobTestAccess::Fill(job, values);
    EXPECT_EQ(job.GetImageData(), nullptr);
    EXPECT_EQ(job.GetImageSize(), 0u);
}

}  // namespace
}  // namespace glyphward
