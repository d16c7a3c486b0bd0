/*
 * Checks the JSON text that ResultDocument builds from barcode result records. Records keeps each
 * record and its bytes, feeds them to a fresh ResultDocument through AddBarcode, and returns what
 * Close gives. Barcodes parses that text with rapidjson and returns the page's barcodes array.
 * Tests compare the exact text where layout or the spelling of numbers matters, and parsed values
 * elsewhere.
 */
#include "Glyphward/wrapper/ResultDocument.h"

#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "Common/Base64.h"
#include "Common/Exception.h"

namespace glyphward {
namespace {

// Records for the document, with their bytes kept alive by the maker.
class Records {
public:
    // Returns a reference into list. It stays valid across later Add calls because deque push_back
    // does not invalidate references to existing elements, so a test may set angle or corners
    // after adding more records.
    BarcodeReadResult& Add(uint32_t symbology, const std::string& bytes,
                           std::vector<int32_t> rect = {0, 0, 0, 0}) {
        // data points at this copy, not at the caller's string. Because it lives in a deque, each
        // stored string stays in place as more are added, short strings whose characters sit
        // inside the string object included.
        storage.push_back(bytes);
        BarcodeReadResult record;
        // Zeroing first leaves angle and all eight corner fields at zero unless a test sets them.
        // All-zero corners are what make the document take vertices from the rect.
        std::memset(&record, 0, sizeof record);
        record.structSize = sizeof record;
        record.symbology = symbology;
        record.left = rect[0];
        record.top = rect[1];
        record.right = rect[2];
        record.bottom = rect[3];
        record.dataLength = static_cast<int32_t>(bytes.size());
        // For an empty string this still points at the string's terminating character, so data is
        // not null here. The null case is built separately in
        // RecordsWithoutReadableBytesAreRefused.
        record.data = reinterpret_cast<uint8_t*>(&storage.back()[0]);
        list.push_back(record);
        return list.back();
    }

    // Each call builds a new document, so the same records can be written twice at different dpi,
    // as PixelsBecomePointsDividingFirst does.
    std::string Write(int32_t dpi, uint32_t outputFormat = 0) const {
        ResultDocument document(dpi, outputFormat);
        for (const BarcodeReadResult& record : list) document.AddBarcode(&record);
        return document.Close();
    }

private:
    std::deque<std::string> storage;
    std::deque<BarcodeReadResult> list;
};

const rapidjson::Value& Barcodes(rapidjson::Document& doc, const std::string& text) {
    doc.Parse(text.c_str(), text.size());
    EXPECT_FALSE(doc.HasParseError()) << text;
    return doc["page"]["barcodes"];
}

std::vector<double> Numbers(const rapidjson::Value& array) {
    std::vector<double> numbers;
    for (const auto& v : array.GetArray()) numbers.push_back(v.GetDouble());
    return numbers;
}

TEST(ResultDocumentTest, EmptyDocumentIsFiveLines) {
    // Indentation is four spaces per level, and an empty barcodes array stays on one line.
    EXPECT_EQ(Records().Write(72),
              "{\n"
              "    \"page\": {\n"
              "        \"barcodes\": []\n"
              "    }\n"
              "}");
}

TEST(ResultDocumentTest, EntriesHaveFiveMembersInOrder) {
    Records records;
    BarcodeReadResult& code128 = records.Add(0x80000020u, "A\"\\", {150, 300, 450, 372});
    code128.angle = 9000;
    code128.x1 = 450; code128.y1 = 372;
    code128.x2 = 150; code128.y2 = 372;
    code128.x3 = 150; code128.y3 = 300;
    code128.x4 = 450; code128.y4 = 300;
    // An unnamed symbology gives an empty type, the byte 0xE9 makes the entry data (base64 6Q==),
    // and -4500 hundredths give -45.0. Its corners are all zero, so vertices come from the rect as
    // left,top, right,top, right,bottom, left,bottom.
    records.Add(0x02345670u, "\xE9", {1, 2, 3, 4}).angle = -4500;

    // Members come in the order rect, type, text or data, angle, vertices. Whole numbers keep a
    // .0, and the last entry's closing brace shares a line with the array's bracket.
    EXPECT_EQ(records.Write(72),
              "{\n"
              "    \"page\": {\n"
              "        \"barcodes\": [\n"
              "            {\n"
              "                \"rect\": [150.0, 300.0, 450.0, 372.0],\n"
              "                \"type\": \"Code 128\",\n"
              "                \"text\": \"A\\\"\\\\\",\n"
              "                \"angle\": 90.0,\n"
              "                \"vertices\": [450.0, 372.0, 150.0, 372.0, 150.0, 300.0, 450.0, 300.0]\n"
              "            },\n"
              "            {\n"
              "                \"rect\": [1.0, 2.0, 3.0, 4.0],\n"
              "                \"type\": \"\",\n"
              "                \"data\": \"6Q==\",\n"
              "                \"angle\": -45.0,\n"
              "                \"vertices\": [1.0, 2.0, 3.0, 2.0, 3.0, 4.0, 1.0, 4.0]\n"
              "            }]\n"
              "    }\n"
              "}");
}

TEST(ResultDocumentTest, TextOrDataByBytes) {
    struct Case {
        std::string bytes;
        bool text;
    };
    // The bytes that keep an entry as text are 0x08 to 0x0D and 0x20 to 0x7E. 0x07 and 0x0E lie
    // just outside the first span and 0x1F and 0x7F just outside the second; these, NUL, ESC and
    // any byte from 0x80 up make the entry data. An empty value counts as text.
    const Case cases[] = {
        {"\t\n\r", true},
        {"\x08\x0B\x0C", true},
        {" ~azAZ09", true},
        {"", true},
        {"A\x7F", false},
        {"\xE9", false},
        {"A\x1B", false},
        {std::string("A\0B", 3), false},
        {"\x07", false},
        {"\x0E", false},
        {"\x1F", false},
        {"\x80", false},
        {"\xFF", false},
    };
    for (const Case& c : cases) {
        Records records;
        records.Add(0x80000020u, c.bytes);
        rapidjson::Document doc;
        const rapidjson::Value& entry = Barcodes(doc, records.Write(72))[0];
        if (c.text) {
            ASSERT_TRUE(entry.HasMember("text")) << testing::PrintToString(c.bytes);
            EXPECT_EQ(std::string(entry["text"].GetString(), entry["text"].GetStringLength()),
                      c.bytes);
        } else {
            ASSERT_TRUE(entry.HasMember("data")) << testing::PrintToString(c.bytes);
            EXPECT_EQ(entry["data"].GetString(),
                      qel::Common::Base64Encode(
                          reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()));
        }
    }
}

TEST(ResultDocumentTest, DataModeStaysOnOnceAnEntryIsData) {
    Records records;
    records.Add(0x80000020u, "ABC");
    // The 0x1D byte makes this entry data. Every entry after it, even plain XYZ and the empty one,
    // is then written as data too, while the first entry keeps its text.
    records.Add(0x80000020u, "A\x1D" "B");
    records.Add(0x80000020u, "XYZ");
    records.Add(0x80000020u, "");
    rapidjson::Document doc;
    const rapidjson::Value& barcodes = Barcodes(doc, records.Write(72, 0));
    ASSERT_EQ(barcodes.Size(), 4u);
    EXPECT_STREQ(barcodes[0]["text"].GetString(), "ABC");
    EXPECT_STREQ(barcodes[1]["data"].GetString(), "QR1C");
    EXPECT_STREQ(barcodes[2]["data"].GetString(), "WFla");
    EXPECT_STREQ(barcodes[3]["data"].GetString(), "");
    EXPECT_FALSE(barcodes[2].HasMember("text"));
}

TEST(ResultDocumentTest, OutputFormatOneWritesEveryEntryAsData) {
    const struct {
        // Only outputFormat 1 forces data; 2 and all-ones behave like 0.
        uint32_t outputFormat;
        const char* key;
        const char* value;
    } cases[] = {
        {1, "data", "QUJD"},
        {0, "text", "ABC"},
        {2, "text", "ABC"},
        {0xFFFFFFFFu, "text", "ABC"},
    };
    for (const auto& c : cases) {
        Records records;
        records.Add(0x80000020u, "ABC");
        rapidjson::Document doc;
        const rapidjson::Value& entry = Barcodes(doc, records.Write(72, c.outputFormat))[0];
        ASSERT_TRUE(entry.HasMember(c.key)) << c.outputFormat;
        EXPECT_STREQ(entry[c.key].GetString(), c.value);
    }
}

TEST(ResultDocumentTest, PixelsBecomePointsDividingFirst) {
    Records records;
    BarcodeReadResult& record = records.Add(0x80000020u, "1", {150, 1, -150, 300});
    record.x1 = 1;  // the other corners 0: the corners are written as they are
    record.y1 = 2;
    // At 300 dpi each value is divided by the dpi and then multiplied by 72. So 1 / 300 * 72 gives
    // 0.24000000000000002, while 150 / 300 * 72 gives exactly 36.0, and the exact spelling in the
    // text shows which order was used.
    std::string text = records.Write(300);
    EXPECT_NE(text.find("\"rect\": [36.0, 0.24000000000000002, -36.0, 72.0]"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\"vertices\": [0.24000000000000002, 0.48000000000000004, 0.0, 0.0, 0.0, "
                        "0.0, 0.0, 0.0]"),
              std::string::npos)
        << text;

    rapidjson::Document doc;
    EXPECT_EQ(Numbers(Barcodes(doc, records.Write(72))[0]["rect"]),
              (std::vector<double>{150.0, 1.0, -150.0, 300.0}));
}

TEST(ResultDocumentTest, AnglesAndCornerFallback) {
    Records records;
    records.Add(0x80000020u, "a", {10, 20, 110, 70}).angle = 9000;
    records.Add(0x80000020u, "b", {10, 20, 110, 70}).angle = -4500;
    BarcodeReadResult& partial = records.Add(0x80000020u, "c", {10, 20, 110, 70});
    // One hundredth of a degree gives 0.01. Because some corners are nonzero, the zero x1 and y1
    // are written as given rather than replaced from the rect.
    partial.angle = 1;
    partial.x2 = 5;  // x1 and y1 are 0, the rest given
    partial.y2 = 6;
    partial.x3 = 7;
    partial.y3 = 8;
    partial.x4 = 9;
    partial.y4 = 10;
    // Hundredths that a product by 0.01 would not give exactly.
    records.Add(0x80000020u, "d", {10, 20, 110, 70}).angle = 1990;
    records.Add(0x80000020u, "e", {10, 20, 110, 70}).angle = -35999;
    const std::string text = records.Write(72);
    // As written: the parser below may round a long number to the one expected.
    EXPECT_NE(text.find("\"angle\": 19.9,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"angle\": -359.99,"), std::string::npos) << text;
    rapidjson::Document doc;
    const rapidjson::Value& barcodes = Barcodes(doc, text);
    ASSERT_EQ(barcodes.Size(), 5u);
    EXPECT_EQ(barcodes[0]["angle"].GetDouble(), 90.0);
    EXPECT_EQ(barcodes[1]["angle"].GetDouble(), -45.0);
    EXPECT_EQ(barcodes[2]["angle"].GetDouble(), 0.01);
    EXPECT_EQ(barcodes[3]["angle"].GetDouble(), 19.9);
    EXPECT_EQ(barcodes[4]["angle"].GetDouble(), -359.99);
    EXPECT_EQ(Numbers(barcodes[0]["vertices"]),
              (std::vector<double>{10.0, 20.0, 110.0, 20.0, 110.0, 70.0, 10.0, 70.0}));
    EXPECT_EQ(Numbers(barcodes[2]["vertices"]),
              (std::vector<double>{0.0, 0.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0}));
}

// The fields are read at their byte offsets, from a record at any address.
TEST(ResultDocumentTest, ReadsRecordAtItsPackedOffsets) {
    const char bytes[] = "OK";
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes);
    std::vector<unsigned char> raw(1 + 104, 0xEE);  // platform bytes that must not be read
    unsigned char* record = raw.data() + 1;         // deliberately misaligned
    // The offsets used are 8 for symbology, 16 to 28 for left, top, right and bottom, 32 for
    // length, 36 for the data pointer, 64 for the angle in hundredths, and 72 for the eight
    // corners, which end at 104. Every other byte stays 0xEE.
    auto put32 = [&](size_t offset, int32_t value) { std::memcpy(record + offset, &value, 4); };
    put32(8, 0x80000010);  // Code 39
    put32(16, 72);
    put32(20, 144);
    put32(24, 216);
    put32(28, 288);
    put32(32, 2);
    std::memcpy(record + 36, &data, sizeof data);
    put32(64, 1800);
    const int32_t corners[8] = {72, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(record + 72, corners, sizeof corners);

    ResultDocument document(72, 0);
    document.AddBarcode(reinterpret_cast<const BarcodeReadResult*>(record));
    rapidjson::Document doc;
    const rapidjson::Value& entry = Barcodes(doc, document.Close())[0];
    EXPECT_EQ(Numbers(entry["rect"]), (std::vector<double>{72.0, 144.0, 216.0, 288.0}));
    EXPECT_STREQ(entry["type"].GetString(), "Code 39");
    EXPECT_STREQ(entry["text"].GetString(), "OK");
    EXPECT_EQ(entry["angle"].GetDouble(), 18.0);
    EXPECT_EQ(Numbers(entry["vertices"]), (std::vector<double>{72.0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ResultDocumentTest, RecordsWithoutReadableBytesAreRefused) {
    auto withData = [](const uint8_t* data, int32_t length) {
        BarcodeReadResult record;
        std::memset(&record, 0, sizeof record);
        record.symbology = 0x80000020u;
        record.data = const_cast<uint8_t*>(data);
        record.dataLength = length;
        return record;
    };
    const uint8_t bytes[] = {'A', 'B'};

    // As text a null pointer is refused even without bytes; as data it gives "".
    BarcodeReadResult nullEmpty = withData(nullptr, 0);
    try {
        ResultDocument(72, 0).AddBarcode(&nullEmpty);
        ADD_FAILURE() << "no exception";
    } catch (const qel::Common::Exception& e) {
        // The text path refuses a null pointer before it looks at the length. The exception
        // carries the failed condition and the function that raised it.
        EXPECT_EQ(e.Condition(), "buf");
        EXPECT_EQ(e.Function(), "IMPL_QEL_UStringAssignAscii");
    }
    ResultDocument asData(72, 1);
    asData.AddBarcode(&nullEmpty);
    EXPECT_NE(asData.Close().find("\"data\": \"\""), std::string::npos);

    // A null pointer with bytes, or a negative length, is never read.
    for (uint32_t outputFormat : {0u, 1u}) {
        // With either output format, AddBarcode throws std::runtime_error for both records.
        BarcodeReadResult nullWithBytes = withData(nullptr, 4);
        EXPECT_THROW(ResultDocument(72, outputFormat).AddBarcode(&nullWithBytes),
                     std::runtime_error);
        BarcodeReadResult negative = withData(bytes, -1);
        EXPECT_THROW(ResultDocument(72, outputFormat).AddBarcode(&negative), std::runtime_error);
    }
}

}  // namespace
}  // namespace glyphward
