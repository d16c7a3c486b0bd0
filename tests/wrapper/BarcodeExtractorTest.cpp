/*
 * Tests BarcodeExtractor against a fake imaging platform that records every call with its
 * arguments and answers from a scriptable Script. Each test puts values into a BarcodeJob through
 * BarcodeJobTestAccess and runs Extract. It then checks the returned JSON text, the order of
 * platform calls by name, and the arguments of single calls picked out by Only. The fixture resets
 * the fake around each test, and TearDown checks that each bitmap, reader and result array taken
 * was released exactly once. Loops over cases reset the fake per case, because Only expects each
 * call once.
 */
#include "Glyphward/wrapper/BarcodeExtractor.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ImagingPlatform/fake/FakePlatform.h"
#include "tests/wrapper/BarcodeJobTestAccess.h"

namespace glyphward {
namespace {

using fakeplatform::Call;
using fakeplatform::CallRecord;
using fakeplatform::FakeRecord;

// The text Extract returns when the read yields no records, indented by four spaces per level.
const char kEmptyDocument[] =
    "{\n"
    "    \"page\": {\n"
    "        \"barcodes\": []\n"
    "    }\n"
    "}";

// The bitmap is loaded first and freed last, and the reader is set up after the load and shut down
// before the free.
const std::vector<Call> kNormalRun = {Call::kLoadBitmap, Call::kBarCodeInit,
                                      Call::kGetProfileSettings, Call::kBarCodesRead,
                                      Call::kBarCodeExit, Call::kFreeBitmap};
// When the read hands out a result array, that array is freed before the reader exits.
const std::vector<Call> kNormalRunWithResults = {
    Call::kLoadBitmap,   Call::kBarCodeInit,  Call::kGetProfileSettings, Call::kBarCodesRead,
    Call::kBarCodeFree,  Call::kBarCodeExit,  Call::kFreeBitmap};

// Joining names with spaces makes a mismatch show both whole sequences in the failure message.
std::string Names(const std::vector<Call>& calls) {
    std::string text;
    for (Call call : calls) text += std::string(fakeplatform::CallName(call)) + " ";
    return text;
}

class BarcodeExtractorTest : public testing::Test {
protected:
    void SetUp() override { fakeplatform::Reset(); }

    void TearDown() override {
        // Whatever the path, nothing stays taken and nothing is released twice.
        EXPECT_EQ(fakeplatform::LiveBitmaps(), 0);
        EXPECT_EQ(fakeplatform::LiveReaders(), 0);
        EXPECT_EQ(fakeplatform::LiveResultArrays(), 0);
        EXPECT_EQ(fakeplatform::BadReleases(), 0);
        // Resetting after the checks keeps this test's records from reaching the next one.
        fakeplatform::Reset();
    }

    fakeplatform::Script& Script() { return fakeplatform::GetScript(); }

    // `values` is copied into `job` on every call, so a test sets `values` first; each call also
    // gets a new extractor.
    std::string Extract() {
        BarcodeJobTestAccess::Fill(job, values);
        BarcodeExtractor extractor;
        extractor.SetJob(&job);
        return extractor.Extract();
    }

    // Runs the extraction expecting it to fail; returns the message.
    std::string ExtractFailure() {
        // Only a runtime_error counts as the expected failure; any other exception escapes and
        // fails the test.
        try {
            Extract();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        ADD_FAILURE() << "Extract did not fail";
        return "";
    }

    // A second match is reported as a failure and the later record is returned. With no match, a
    // static all-zero record is returned, so callers can still read its fields after the reported
    // failure.
    const CallRecord& Only(Call call) {
        const CallRecord* found = nullptr;
        for (const CallRecord& record : fakeplatform::Calls()) {
            if (record.call != call) continue;
            EXPECT_EQ(found, nullptr) << fakeplatform::CallName(call) << " called twice";
            found = &record;
        }
        if (found == nullptr) {
            ADD_FAILURE() << fakeplatform::CallName(call) << " not called";
            static CallRecord none{};
            return none;
        }
        return *found;
    }

    JobValues values;
    BarcodeJob job;
};

TEST_F(BarcodeExtractorTest, DefaultJobCallsThePlatformInOrderWithItsArguments) {
    values.width = 2000;  // not the decoded image's size: passed on unchanged
    values.height = 1;
    EXPECT_EQ(Extract(), kEmptyDocument);
    ASSERT_EQ(Names(fakeplatform::CallSequence()), Names(kNormalRun));

    const CallRecord& load = Only(Call::kLoadBitmap);
    // The load is given the job's own buffer, not a copy, and its size in both size arguments.
    EXPECT_EQ(load.buffer, static_cast<const void*>(job.GetImageData()));
    EXPECT_EQ(load.bufferBytes, values.imageBytes);
    EXPECT_EQ(load.bitmapSize, 284u);
    EXPECT_EQ(load.bitsPerPixel, 0);
    EXPECT_EQ(load.order, 4);
    EXPECT_EQ(load.bufferSize, values.imageBytes.size());
    EXPECT_EQ(load.loadOptions, nullptr);
    EXPECT_EQ(load.fileInfo, nullptr);

    EXPECT_EQ(Only(Call::kBarCodeInit).engineFlags, 0xAAA9u);

    const CallRecord& profile = Only(Call::kGetProfileSettings);
    EXPECT_EQ(profile.profileIndex, 0);
    EXPECT_EQ(profile.readValueIn, 0u);
    EXPECT_EQ(profile.spareValueIn, 0u);
    // The linear record passed to the profile call is all zero except its size field.
    ReadOptions44 zero44{};
    zero44.structSize = 44;
    EXPECT_EQ(std::memcmp(&profile.linear, &zero44, sizeof zero44), 0);
    EXPECT_EQ(profile.stacked.structSize, 8u);
    EXPECT_EQ(profile.stacked.directions, 0u);
    EXPECT_EQ(profile.matrix.structSize, 12u);
    EXPECT_EQ(profile.matrix.layer[0], 0u);
    EXPECT_EQ(profile.matrix.layer[1], 0u);
    // The profile call gets two distinct out-pointers, so its two outputs cannot overwrite each
    // other.
    EXPECT_NE(profile.spareValuePtr, nullptr);
    EXPECT_NE(profile.spareValuePtr, profile.readValuePtr);

    // The read gets the loaded bitmap and a rectangle built from the job's width and height: 0, 0,
    // 2000, 1 here.
    const CallRecord& read = Only(Call::kBarCodesRead);
    EXPECT_EQ(read.bitmap, load.bitmap);
    EXPECT_EQ(read.rect.left, 0);
    EXPECT_EQ(read.rect.top, 0);
    EXPECT_EQ(read.rect.right, 2000);
    EXPECT_EQ(read.rect.bottom, 1);
    // The default groups value 0x7FFFFFFF selects all 19 codes in this fixed order.
    EXPECT_EQ(read.symbologies,
              (std::vector<uint32_t>{0x8003FFFF, 0x4000001, 0x4000002, 0x4000004, 0x4000008,
                                     0x4000010, 0x4000080, 0x4000020, 0x4000040, 0x4000100,
                                     0x20002000, 0x20000001, 0x8000001, 0x10000001, 0x10000002,
                                     0x10000004, 0x21000000, 0x22000000, 0x24000000}));
    EXPECT_EQ(read.symbologyCount, 19u);
    EXPECT_EQ(read.unit, 0);
    // Values the profile call wrote come back unchanged in the read, except for the directions.
    EXPECT_EQ(read.readValue, Script().profileReadValue);
    EXPECT_EQ(read.maxResults, 0);
    // The records the profile filled, with the directions written over the profile's.
    EXPECT_EQ(read.linearPtr, profile.linearPtr);
    EXPECT_EQ(read.stackedPtr, profile.stackedPtr);
    EXPECT_EQ(read.matrixPtr, profile.matrixPtr);
    EXPECT_EQ(read.linear.structSize, 44u);
    EXPECT_EQ(read.linear.flags, Script().profileLinearFlags);
    EXPECT_EQ(read.linear.directions, 0xE0u);
    EXPECT_EQ(read.linear.layer[0], Script().profileLinearLayer0);
    EXPECT_EQ(read.stacked.structSize, 8u);
    EXPECT_EQ(read.stacked.directions, 0xE0u);
    EXPECT_EQ(read.matrix.structSize, 12u);
    EXPECT_EQ(read.matrix.layer[0], Script().profileMatrixLayer[0]);
    EXPECT_EQ(read.matrix.layer[1], Script().profileMatrixLayer[1]);
    // Results come back only through the out-pointer; no input array is passed.
    EXPECT_NE(read.resultsPtr, nullptr);
    EXPECT_EQ(read.resultsIn, nullptr);
    EXPECT_EQ(read.resultSize, 104u);
    EXPECT_EQ(read.callback, nullptr);
    EXPECT_EQ(read.userData, nullptr);

    // The bitmap freed is the one the load returned.
    EXPECT_EQ(Only(Call::kFreeBitmap).bitmap, load.bitmap);
}

TEST_F(BarcodeExtractorTest, GroupsSelectCodesAndEngines) {
    // Each groups bit adds its codes and engine flags, and a union keeps the default order. For
    // example, 0x1801 joins 0x1, 0x800 and 0x1000 into three codes, with flags 0x1 | 0x1 | 0x1 =
    // 0x1. Both 0 and bits above 0x1000 alone select nothing, yet the extraction still runs and
    // returns the empty document.
    const struct {
        uint32_t groups;
        std::vector<uint32_t> codes;
        uint32_t engineFlags;
    } cases[] = {
        {0x7FFFFFFF, {0x8003FFFF, 0x4000001, 0x4000002, 0x4000004, 0x4000008, 0x4000010,
                      0x4000080, 0x4000020, 0x4000040, 0x4000100, 0x20002000, 0x20000001,
                      0x8000001, 0x10000001, 0x10000002, 0x10000004, 0x21000000, 0x22000000,
                      0x24000000},
         0xAAA9},
        {0x800, {0x4000001}, 0x1},
        {0x2, {0x4000002, 0x4000004}, 0x1},
        {0x4, {0x4000008, 0x4000010, 0x4000080}, 0x1},
        {0x8, {0x4000020, 0x4000040}, 0x1},
        {0x1000, {0x4000100}, 0x1},
        {0x200, {0x20002000}, 0x8},
        {0x11, {0x8003FFFF, 0x8000001}, 0x81},
        {0x440, {0x20000001, 0x21000000}, 0x2200},
        {0x20, {0x10000001, 0x10000002, 0x10000004}, 0x20},
        {0x80, {0x22000000}, 0x8000},
        {0x100, {0x24000000}, 0x800},
        {0x1801, {0x8003FFFF, 0x4000001, 0x4000100}, 0x1},
        {0x0, {}, 0x0},
        {0xFFFFE000, {}, 0x0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "groups 0x" << c.groups);
        fakeplatform::Reset();
        values.searchTypeGroups = c.groups;
        EXPECT_EQ(Extract(), kEmptyDocument);
        EXPECT_EQ(Only(Call::kBarCodeInit).engineFlags, c.engineFlags);
        const CallRecord& read = Only(Call::kBarCodesRead);
        EXPECT_EQ(read.symbologies, c.codes);
        EXPECT_EQ(read.symbologyCount, c.codes.size());
        // With no codes selected, the pointer passed is null rather than an empty array.
        if (c.codes.empty()) {
            EXPECT_EQ(read.symbologiesPtr, nullptr);
        }
    }
}

TEST_F(BarcodeExtractorTest, DirectionsAndProfiles) {
    // Direction bits 0x1, 0x2 and 0x4 become 0x20, 0x40 and 0x80 and combine, so 0x6 gives 0xC0.
    // Bit 0x8 and zero give no flag, and any higher bits are dropped, so all-ones gives 0xE0.
    // Linear and stacked records get the same value.
    const struct {
        uint32_t directions;
        uint32_t flags;
    } directionCases[] = {
        {0x1, 0x20}, {0x2, 0x40}, {0x4, 0x80}, {0x6, 0xC0},
        {0x8, 0x0},  {0x0, 0x0},  {0xFFFFFFFF, 0xE0}, {0x7FFFFFFF, 0xE0},
    };
    for (const auto& c : directionCases) {
        SCOPED_TRACE(testing::Message() << std::hex << "directions 0x" << c.directions);
        fakeplatform::Reset();
        values.searchDirections = c.directions;
        // Only the directions passed to the read are checked; the returned text is not.
        Extract();
        const CallRecord& read = Only(Call::kBarCodesRead);
        EXPECT_EQ(read.linear.directions, c.flags);
        EXPECT_EQ(read.stacked.directions, c.flags);
    }

    const struct {
        int32_t profile;
        int32_t index;
    } profileCases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 0}, {100, 0}, {0, 0}, {-1, 0}};
    for (const auto& c : profileCases) {
        SCOPED_TRACE(testing::Message() << "profile " << c.profile);
        fakeplatform::Reset();
        values.profile = c.profile;
        Extract();
        EXPECT_EQ(Only(Call::kGetProfileSettings).profileIndex, c.index);
    }
}

TEST_F(BarcodeExtractorTest, EachFailureReleasesExactlyWhatWasTaken) {
    struct Case {
        const char* name;
        void (*script)(fakeplatform::Script&);
        std::string message;
        std::vector<Call> calls;
    };
    // Each case makes one step fail and lists the calls expected before the exception. A failed
    // load releases nothing, a failed init frees only the bitmap, and later failures also shut the
    // reader down. The reader is shut down before the bitmap is freed.
    const Case cases[] = {
        {"load", [](fakeplatform::Script& s) { s.loadStatus = -10; },
         "Could not create bitmap image", {Call::kLoadBitmap}},
        {"init", [](fakeplatform::Script& s) { s.initStatus = 0; },
         "Could not initialize barcode reader",
         {Call::kLoadBitmap, Call::kBarCodeInit, Call::kFreeBitmap}},
        {"profile", [](fakeplatform::Script& s) { s.profileStatus = -21; },
         "Could not initialize profile settings",
         {Call::kLoadBitmap, Call::kBarCodeInit, Call::kGetProfileSettings, Call::kBarCodeExit,
          Call::kFreeBitmap}},
        {"read", [](fakeplatform::Script& s) { s.readStatus = -22; s.errorText = "Engine failed"; },
         "Engine failed",
         {Call::kLoadBitmap, Call::kBarCodeInit, Call::kGetProfileSettings, Call::kBarCodesRead,
          Call::kGetFriendlyErrorMessage, Call::kBarCodeExit, Call::kFreeBitmap}},
        {"read with results",
         [](fakeplatform::Script& s) {
             // A read status of 0 counts as a failure even with a record. The message is the
             // platform's text, empty here, and the array handed out is still freed.
             s.readStatus = 0;
             s.errorText = "";
             s.records.push_back(FakeRecord());
         },
         "",
         {Call::kLoadBitmap, Call::kBarCodeInit, Call::kGetProfileSettings, Call::kBarCodesRead,
          Call::kGetFriendlyErrorMessage, Call::kBarCodeFree, Call::kBarCodeExit,
          Call::kFreeBitmap}},
        {"entry",
         [](fakeplatform::Script& s) {
             // The bad second record is found only after the full normal run, so everything is
             // released before the exception reaches the test.
             FakeRecord broken;
             broken.data = "AB";
             broken.nullData = true;  // two bytes claimed, none held
             s.records = {FakeRecord(), broken};
         },
         "Invalid barcode record", kNormalRunWithResults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeplatform::Reset();
        c.script(Script());
        EXPECT_EQ(ExtractFailure(), c.message);
        EXPECT_EQ(Names(fakeplatform::CallSequence()), Names(c.calls));
        // Checked per case because TearDown checks only once, at the end of the test.
        EXPECT_EQ(fakeplatform::LiveBitmaps(), 0);
        EXPECT_EQ(fakeplatform::LiveReaders(), 0);
        EXPECT_EQ(fakeplatform::LiveResultArrays(), 0);
        EXPECT_EQ(fakeplatform::BadReleases(), 0);
    }
}

TEST_F(BarcodeExtractorTest, ReadFailureMessageComesFromThePlatform) {
    Script().readStatus = -5;
    Script().errorText = std::string(1100, 'x');
    Script().errorText[0] = 'E';
    std::string message = ExtractFailure();
    // The text is cut to fit a 1024-byte buffer, keeping 1023 characters ("E" plus 1022 x) with
    // room for the terminating NUL.
    EXPECT_EQ(message, "E" + std::string(1022, 'x'));

    const CallRecord& text = Only(Call::kGetFriendlyErrorMessage);
    EXPECT_EQ(text.errorStatus, -5);
    EXPECT_EQ(text.messageBufferSize, 1024u);
    EXPECT_EQ(text.messageFlags, 0);
    // The message buffer is cleared before the platform writes into it.
    EXPECT_TRUE(text.messageBufferZeroed);
}

TEST_F(BarcodeExtractorTest, ReadStatusesWithoutRecords) {
    struct Case {
        const char* name;
        int32_t status;
        bool array;       // the platform hands out an array anyway
        int32_t count;
        bool freed;
    };
    // Both the no-barcode status and success give the empty document here. An array handed out
    // anyway is freed even when its count is zero or negative, and such counts produce no entries.
    const Case cases[] = {
        {"-417", IMG_NO_BARCODE_FOUND, false, 0, false},
        {"-417 with an array", IMG_NO_BARCODE_FOUND, true, 1, true},
        {"1 with null", IMG_SUCCESS, false, 0, false},
        {"1 with count 0", IMG_SUCCESS, true, 0, true},
        {"1 with a negative count", IMG_SUCCESS, true, -3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeplatform::Reset();
        Script().readStatus = c.status;
        if (c.array) {
            Script().records.push_back(FakeRecord());
            Script().overrideCount = true;
            Script().count = c.count;
        }
        EXPECT_EQ(Extract(), kEmptyDocument);
        EXPECT_EQ(Names(fakeplatform::CallSequence()),
                  Names(c.freed ? kNormalRunWithResults : kNormalRun));
        if (c.freed) {
            // The array freed is the very pointer the read gave out.
            EXPECT_EQ(Only(Call::kBarCodeFree).freedArray, Only(Call::kBarCodesRead).resultsOut);
        }
    }
}

TEST_F(BarcodeExtractorTest, RecordsBecomeEntriesUpToTheFirstRecordsCount) {
    // With dpi 144 the coordinates come out halved, so left 10 becomes 5.0 and bottom 40 becomes
    // 20.0. The vertices are the rectangle's corners, clockwise from the top left.
    values.dpi = 144;
    values.outputFormat = 0;
    FakeRecord qr;
    qr.symbology = 0x8000300;
    qr.left = 10;
    qr.top = 20;
    qr.right = 30;
    qr.bottom = 40;
    qr.data = "hello";
    FakeRecord code128;
    code128.symbology = 0x80000020;
    code128.data = "\x01";
    // An angle of 4500 comes out as 45.0.
    code128.angle = 4500;
    FakeRecord ignored;
    ignored.symbology = 0x80000001;
    Script().records = {qr, code128, ignored};
    Script().overrideCount = true;
    // The count of 2 limits the output to the first two records; the third is never read.
    Script().count = 2;

    // The record holding the byte 0x01 is written base64-encoded under "data", while "hello" stays
    // readable under "text".
    EXPECT_EQ(Extract(),
              "{\n"
              "    \"page\": {\n"
              "        \"barcodes\": [\n"
              "            {\n"
              "                \"rect\": [5.0, 10.0, 15.0, 20.0],\n"
              "                \"type\": \"QR Code\",\n"
              "                \"text\": \"hello\",\n"
              "                \"angle\": 0.0,\n"
              "                \"vertices\": [5.0, 10.0, 15.0, 10.0, 15.0, 20.0, 5.0, 20.0]\n"
              "            },\n"
              "            {\n"
              "                \"rect\": [0.0, 0.0, 0.0, 0.0],\n"
              "                \"type\": \"Code 128\",\n"
              "                \"data\": \"AQ==\",\n"
              "                \"angle\": 45.0,\n"
              "                \"vertices\": [0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0]\n"
              "            }]\n"
              "    }\n"
              "}");
    EXPECT_EQ(Names(fakeplatform::CallSequence()), Names(kNormalRunWithResults));
}

// A second run on the same extractor and job repeats the full call sequence and returns identical
// text, so nothing carries over between runs.
TEST_F(BarcodeExtractorTest, ExtractCanRunAgainWithTheSameJob) {
    BarcodeJobTestAccess::Fill(job, values);
    BarcodeExtractor extractor;
    extractor.SetJob(&job);
    Script().records = {FakeRecord()};
    std::string first = extractor.Extract();
    EXPECT_EQ(extractor.Extract(), first);
    EXPECT_EQ(fakeplatform::CallSequence().size(), 2 * kNormalRunWithResults.size());
}

}  // namespace
}  // namespace glyphward
