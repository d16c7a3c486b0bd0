/*
 * Runs the worker on complete jobs and compares the written result file with exact expected text,
 * which pins formatting, member order, coordinates and the choice of text or base64 data. One test
 * uses the bundled example job and its expected result, then reruns it without scan directions;
 * the other runs several option sets over one composed page of three symbols. Every run must
 * succeed silently, and RunJob returns the result file's bytes for comparison.
 */
#include "tests/e2e/WorkerProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>
#include <vector>

namespace {

using e2e::RunWorker;
using e2e::WorkerRun;
using testsupport::ReadAll;
using testsupport::TempPath;
using testsupport::WriteAll;

std::string Text(const std::vector<char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Runs a job text and returns the result file's content.
std::string RunJob(const std::string& jobText, const std::string& resultPath) {
    const std::string job = TempPath(".json");
    WriteAll(job, jobText);
    const WorkerRun run = RunWorker({job});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    return Text(ReadAll(resultPath));
}

TEST(ResultFile, BundledExampleReadsEverySymbolOnItsPage) {
    const std::string result = TempPath(".result.json");
    const std::string job = e2e::ExampleJob(result);
    EXPECT_EQ(RunJob(job, result), e2e::ExampleResult());

    // Without scan directions the three linear symbols go unread.
    const std::string noDirections = e2e::ReplaceFirst(job, "\"searchDirections\": 7", "\"searchDirections\": 0");
    ASSERT_NE(noDirections, job);
    rapidjson::Document document;
    document.Parse(RunJob(noDirections, result).c_str());
    ASSERT_TRUE(document.IsObject());
    std::vector<std::string> types;
    // Types are collected in the order the result lists them, which the expectation below depends
    // on.
    for (const rapidjson::Value& barcode : document["page"]["barcodes"].GetArray()) {
        types.push_back(barcode["type"].GetString());
    }
    EXPECT_EQ(types, (std::vector<std::string>{"QR Code", "Datamatrix", "Aztec Code", "PDF417"}));
}

// 600 x 520 pixels: a QR Code holding the bytes "caf\xe9" at (40, 40), a
// QR Code holding "Glyphward" turned a quarter clockwise at (400, 40) and a
// Code 128 holding "XYZ" at (40, 260).
const std::string& MixedPage() {
    // Composed once on first use; the placements and the quarter turn of the second QR Code fix
    // the coordinates in the expected texts below.
    static const std::string page = testsupport::ComposePage(
        600, 520,
        {{testsupport::RenderSymbol("QRCODE", "caf\xe9", "--binary --scale=4"), 40, 40, 0},
         {testsupport::RenderSymbol("QRCODE", "Glyphward", "--scale=4"), 400, 40, 90},
         {testsupport::RenderSymbol("CODE128", "XYZ", "--scale=2"), 40, 260, 0}},
        "-colorspace Gray");
    return page;
}

// At 72 dpi a point equals a pixel, so the rects match pixel positions; at 144 dpi every value
// halves, so 40 and 312 pixels become 20 and 156 points.
TEST(ResultFile, OptionsShapeTheResult) {
    struct Case {
        std::string members;
        std::string expected;
    };
    const Case cases[] = {
        // Once the binary QR Code went out as data, the later text does too.
        {R"("width": 600, "height": 520, "dpi": 72)",
         R"({
    "page": {
        "barcodes": [
            {
                "rect": [40.0, 40.0, 208.0, 208.0],
                "type": "QR Code",
                "data": "Y2Fm6Q==",
                "angle": 0.0,
                "vertices": [40.0, 40.0, 208.0, 40.0, 208.0, 208.0, 40.0, 208.0]
            },
            {
                "rect": [400.0, 40.0, 568.0, 208.0],
                "type": "QR Code",
                "data": "R2x5cGh3YXJk",
                "angle": -90.0,
                "vertices": [568.0, 40.0, 568.0, 208.0, 400.0, 208.0, 400.0, 40.0]
            },
            {
                "rect": [40.0, 260.0, 312.0, 460.0],
                "type": "Code 128",
                "data": "WFla",
                "angle": 0.0,
                "vertices": [40.0, 260.0, 312.0, 260.0, 312.0, 460.0, 40.0, 460.0]
            }]
    }
})"},
        // Linear symbols only.
        {R"("searchTypeGroups": 1, "width": 600, "height": 520, "dpi": 72)",
         R"({
    "page": {
        "barcodes": [
            {
                "rect": [40.0, 260.0, 312.0, 460.0],
                "type": "Code 128",
                "text": "XYZ",
                "angle": 0.0,
                "vertices": [40.0, 260.0, 312.0, 260.0, 312.0, 460.0, 40.0, 460.0]
            }]
    }
})"},
        // Base64 throughout, and points at 144 dpi.
        {R"("searchTypeGroups": 1, "outputFormat": 1, "width": 600, "height": 520, "dpi": 144)",
         R"({
    "page": {
        "barcodes": [
            {
                "rect": [20.0, 130.0, 156.0, 230.0],
                "type": "Code 128",
                "data": "WFla",
                "angle": 0.0,
                "vertices": [20.0, 130.0, 156.0, 130.0, 156.0, 230.0, 20.0, 230.0]
            }]
    }
})"},
        // The search rectangle holds only the first QR Code.
        {R"("width": 300, "height": 220, "dpi": 72)",
         R"({
    "page": {
        "barcodes": [
            {
                "rect": [40.0, 40.0, 208.0, 208.0],
                "type": "QR Code",
                "data": "Y2Fm6Q==",
                "angle": 0.0,
                "vertices": [40.0, 40.0, 208.0, 40.0, 208.0, 208.0, 40.0, 208.0]
            }]
    }
})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        const std::string result = TempPath(".result.json");
        // Every case shares the same stride, scalars and page; only the width, height, dpi and
        // options differ. A width and height smaller than the page limit the search, so 300 by 220
        // keeps only the first QR Code.
        const std::string job = "{" + c.members + R"(, "stride": 600, "scalarW": "1", "scalarH": "1", "bitmapPath": ")" +
                                MixedPage() + R"(", "resultPath": ")" + result + "\"}";
        EXPECT_EQ(RunJob(job, result), c.expected);
    }
}

}  // namespace
