// A page read by the extractor through the real imaging layer.

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "Glyphward/wrapper/BarcodeExtractor.h"
#include "Glyphward/wrapper/BarcodeJob.h"
#include "tests/support/TestSupport.h"

namespace glyphward {
namespace {

using testsupport::ShellQuote;

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Bounding box of the dark pixels of a rendered symbol (zint may leave white
// margins). The white border makes the trim measure against white even when
// the symbol's corner pixels are dark.
Box DarkBounds(const std::string& image) {
    const std::string out = testsupport::TempPath(".txt");
    const std::string command = "convert " + ShellQuote(image) +
                                " -bordercolor white -border 1 -trim -format '%X %Y %w %h' info: > " +
                                ShellQuote(out);
    Box box;
    if (testsupport::Run(command) != 0) {
        ADD_FAILURE() << "convert failed: " << command;
        return box;
    }
    const std::vector<char> text = testsupport::ReadAll(out);
    int x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(std::string(text.begin(), text.end()).c_str(), "%d %d %d %d", &x, &y, &w,
                    &h) != 4) {
        ADD_FAILURE() << "cannot read the bounds of " << image;
    }
    box.left = x - 1;
    box.top = y - 1;
    box.right = box.left + w;
    box.bottom = box.top + h;
    return box;
}

Box Moved(Box box, int dx, int dy) {
    return {box.left + dx, box.top + dy, box.right + dx, box.bottom + dy};
}

constexpr int kDpi = 300;
constexpr double kPixel = 72.0 / kDpi;  // one pixel in points
constexpr double kTolerance = 4 * kPixel;

double Points(int pixels) { return pixels / static_cast<double>(kDpi) * 72.0; }

void ExpectFiveMembers(const rapidjson::Value& barcode, const char* contentKey) {
    const char* expected[] = {"rect", "type", contentKey, "angle", "vertices"};
    ASSERT_TRUE(barcode.IsObject());
    ASSERT_EQ(barcode.MemberCount(), 5u);
    int i = 0;
    for (auto it = barcode.MemberBegin(); it != barcode.MemberEnd(); ++it, ++i) {
        EXPECT_STREQ(it->name.GetString(), expected[i]);
    }
    EXPECT_EQ(barcode["rect"].Size(), 4u);
    EXPECT_EQ(barcode["vertices"].Size(), 8u);
}

TEST(ExtractorRealTest, ReadsQrCodeAndCode128FromAPage) {
    const std::string qr = testsupport::RenderSymbol("QRCODE", "Glyphward QR", "--scale=4");
    const std::string code128 =
        testsupport::RenderSymbol("CODE128", "CODE128-42", "--scale=2 --notext --height=40");
    ASSERT_FALSE(qr.empty());
    ASSERT_FALSE(code128.empty());
    const Box qrBox = Moved(DarkBounds(qr), 120, 90);
    const Box codeBox = Moved(DarkBounds(code128), 150, 420);
    const std::string page = testsupport::ComposePage(
        900, 700, {{qr, 120, 90}, {code128, 150, 420}}, "-colorspace Gray");
    ASSERT_FALSE(page.empty());

    const std::string jobPath = testsupport::TempPath(".json");
    testsupport::WriteAll(jobPath, "{\"width\": 900, \"height\": 700, \"stride\": 900, \"dpi\": " +
                                       std::to_string(kDpi) +
                                       ", \"scalarW\": \"1.0\", \"scalarH\": \"1.0\", "
                                       "\"bitmapPath\": \"" + page + "\", \"resultPath\": \"" +
                                       testsupport::TempPath(".json") + "\"}");
    BarcodeJob job;
    ParseJob(job, jobPath);
    BarcodeExtractor extractor;
    extractor.SetJob(&job);
    const std::string text = extractor.Extract();

    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    ASSERT_FALSE(doc.HasParseError()) << text;
    ASSERT_TRUE(doc.IsObject());
    ASSERT_EQ(doc.MemberCount(), 1u);
    ASSERT_TRUE(doc.HasMember("page"));
    ASSERT_EQ(doc["page"].MemberCount(), 1u);
    const rapidjson::Value& barcodes = doc["page"]["barcodes"];
    ASSERT_TRUE(barcodes.IsArray());
    ASSERT_EQ(barcodes.Size(), 2u) << text;

    // Top to bottom: the QR Code, then the Code 128.
    const rapidjson::Value& qrEntry = barcodes[0];
    ExpectFiveMembers(qrEntry, "text");
    EXPECT_STREQ(qrEntry["type"].GetString(), "QR Code") << text;
    EXPECT_STREQ(qrEntry["text"].GetString(), "Glyphward QR");
    const rapidjson::Value& qrRect = qrEntry["rect"];
    EXPECT_NEAR(qrRect[0].GetDouble(), Points(qrBox.left), kTolerance) << text;
    EXPECT_NEAR(qrRect[1].GetDouble(), Points(qrBox.top), kTolerance);
    EXPECT_NEAR(qrRect[2].GetDouble(), Points(qrBox.right), kTolerance);
    EXPECT_NEAR(qrRect[3].GetDouble(), Points(qrBox.bottom), kTolerance);
    EXPECT_NEAR(qrEntry["angle"].GetDouble(), 0.0, 1.0);
    const int qrCorners[8] = {qrBox.left,  qrBox.top,    qrBox.right, qrBox.top,
                              qrBox.right, qrBox.bottom, qrBox.left,  qrBox.bottom};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(qrEntry["vertices"][i].GetDouble(), Points(qrCorners[i]), kTolerance)
            << "vertex value " << i << "\n" << text;
    }

    const rapidjson::Value& codeEntry = barcodes[1];
    ExpectFiveMembers(codeEntry, "text");
    EXPECT_STREQ(codeEntry["type"].GetString(), "Code 128") << text;
    EXPECT_STREQ(codeEntry["text"].GetString(), "CODE128-42");
    const rapidjson::Value& codeRect = codeEntry["rect"];
    // Bars from first to last; vertically within the bars' height.
    EXPECT_NEAR(codeRect[0].GetDouble(), Points(codeBox.left), kTolerance) << text;
    EXPECT_NEAR(codeRect[2].GetDouble(), Points(codeBox.right), kTolerance);
    EXPECT_GE(codeRect[1].GetDouble(), Points(codeBox.top) - kTolerance);
    EXPECT_LE(codeRect[3].GetDouble(), Points(codeBox.bottom) + kTolerance);
    EXPECT_LT(codeRect[1].GetDouble(), codeRect[3].GetDouble());
    EXPECT_NEAR(codeEntry["angle"].GetDouble(), 0.0, 1.0);
}

}  // namespace
}  // namespace glyphward
