// The calls' statuses, option records, error texts and releases.

#include "tests/platform/PlatformTestUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <set>

namespace platformtest {
namespace {

// Returns the friendly text for a status and checks how it is written. The buffer holds size + 1
// bytes filled with 'x', and the call is told only size. The byte at index size must stay 'x', and
// a NUL must appear within the first size bytes. For size 8 the buffer is 9 bytes, index 8 is the
// guard, and at most 7 characters come back. With no NUL the result is empty, so the caller's
// checks fail rather than read past the buffer.
std::string Text(int32_t status, uint32_t size = 1024) {
    std::vector<char> buffer(size + 1, 'x');
    EXPECT_EQ(L_GetFriendlyErrorMessageA(status, buffer.data(), size, 0), IMG_SUCCESS);
    EXPECT_EQ(buffer[size], 'x') << "wrote past the buffer";
    const void* end = std::memchr(buffer.data(), '\0', size);
    EXPECT_NE(end, nullptr) << "no terminating NUL";
    return end ? std::string(buffer.data()) : std::string();
}

// Builds one page for the whole suite: a QR symbol holding "status page" at 30,30 on a 160 x 160
// page. Its bars fall inside the rectangle that Read searches. The tests share the page but not
// the library state, because TearDown shuts the engines down after each one.
class PlatformStatus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string symbol = testsupport::RenderSymbol("QRCODE", "status page", "--scale=2");
        page_ = new Page(testsupport::ComposePage(160, 160, {{symbol, 30, 30, 0}}));
    }
    static void TearDownTestSuite() {
        delete page_;
        page_ = nullptr;
    }
    // Each test therefore starts uninitialised, which the "not initialised" cases in
    // ReadRefusesWhatIsNotReady and the status collection depend on.
    void TearDown() override { L_BarCodeExit(); }

    // Searches the whole 160 x 160 page, or the given bitmap instead. With no records, the read
    // value is 0 and all three option records are null, so the library gets no options.
    static int32_t Read(const std::vector<uint32_t>& codes, Records* records, uint32_t resultSize,
                        BarcodeReadResult** results, PageBitmap* bitmap = nullptr) {
        const SearchRect rect{0, 0, 160, 160};
        // An empty code list goes as a null pointer with count 0, which the tests expect to give
        // IMG_NO_BARCODE_FOUND rather than an error.
        return L_BarCodesRead(bitmap ? bitmap : page_->Bitmap(), &rect, codes.empty() ? nullptr : codes.data(),
                              static_cast<uint32_t>(codes.size()), 0, records ? records->readValue : 0, 0,
                              records ? &records->linear : nullptr, records ? &records->stacked : nullptr,
                              records ? &records->matrix : nullptr, results, resultSize, nullptr, nullptr);
    }

    // Owned by the suite: created in SetUpTestSuite and deleted and nulled in TearDownTestSuite.
    static Page* page_;
};
Page* PlatformStatus::page_ = nullptr;

// Each of profiles 0 to 3 must fill the records with their sizes, directions 0xE0 and a cleared
// spare word. Each profile's fingerprint is the whole linear record, both matrix layers and the
// read value. The set must hold four of them, so no two profiles match.
TEST_F(PlatformStatus, ProfilesZeroToThreeFillTheRecordsAndOthersFail) {
    std::set<std::vector<uint32_t>> distinct;
    for (int32_t profile = 0; profile < 4; ++profile) {
        Records r;
        // Preset to a non-zero value so that the zero expected below shows Fetch cleared it.
        r.spare = 7;
        ASSERT_EQ(r.Fetch(profile), IMG_SUCCESS);
        EXPECT_EQ(r.linear.structSize, 44u);
        EXPECT_EQ(r.stacked.structSize, 8u);
        EXPECT_EQ(r.matrix.structSize, 12u);
        EXPECT_EQ(r.linear.directions, 0xE0u);
        EXPECT_EQ(r.spare, 0u);
        // 44 bytes are 11 32-bit words, so the fingerprint covers the linear record from its size
        // word to its end.
        std::vector<uint32_t> words(reinterpret_cast<uint32_t*>(&r.linear), reinterpret_cast<uint32_t*>(&r.linear) + 11);
        words.push_back(r.matrix.layer[0]);
        words.push_back(r.matrix.layer[1]);
        words.push_back(r.readValue);
        distinct.insert(words);
    }
    EXPECT_EQ(distinct.size(), 4u) << "profiles must differ";

    // Profiles outside 0 to 3 must fail, whether negative, just past the range or far past it.
    for (int32_t profile : {-1, 4, 100}) {
        Records r;
        EXPECT_LT(r.Fetch(profile), 0) << profile;
    }
    // Fetch checks each record's declared size against 44, 8 and 12 before filling it. Each wrong
    // size, larger, smaller or zero, must be refused on its own.
    Records wrongLinear;
    wrongLinear.linear.structSize = 40;
    EXPECT_LT(wrongLinear.Fetch(0), 0);
    Records wrongStacked;
    wrongStacked.stacked.structSize = 0;
    EXPECT_LT(wrongStacked.Fetch(0), 0);
    Records wrongMatrix;
    wrongMatrix.matrix.structSize = 16;
    EXPECT_LT(wrongMatrix.Fetch(0), 0);
}

TEST_F(PlatformStatus, ReadRefusesWhatIsNotReady) {
    // Preset to a non-null address so that the null check below proves a refused read clears the
    // out pointer.
    BarcodeReadResult* results = reinterpret_cast<BarcodeReadResult*>(this);  // must come back null
    EXPECT_LT(Read({kQrRequest}, nullptr, sizeof(BarcodeReadResult), &results), 0) << "not initialised";
    EXPECT_EQ(results, nullptr);

    // With mask 0x1, a QR request is refused outright. A linear request runs but finds nothing,
    // since the page holds only the QR symbol.
    ASSERT_EQ(L_BarCodeInit(0x1), IMG_SUCCESS);  // linear engines only
    EXPECT_LT(Read({kQrRequest}, nullptr, sizeof(BarcodeReadResult), &results), 0) << "QR engine not started";
    EXPECT_EQ(Read({kLinearAll}, nullptr, sizeof(BarcodeReadResult), &results), IMG_NO_BARCODE_FOUND);
    L_BarCodeExit();

    ASSERT_EQ(L_BarCodeInit(kEngineAll), IMG_SUCCESS);
    EXPECT_EQ(Read({kQrRequest}, nullptr, sizeof(BarcodeReadResult), &results), IMG_SUCCESS);
    EXPECT_NE(results, nullptr);
    L_BarCodeFree(&results);
    // A record size of 100 is less than sizeof(BarcodeReadResult), and it must be refused with the
    // out pointer nulled.
    EXPECT_LT(Read({kQrRequest}, nullptr, 100, &results), 0) << "record size";
    EXPECT_EQ(results, nullptr);
    EXPECT_LT(Read({0x12345678}, nullptr, sizeof(BarcodeReadResult), &results), 0) << "unknown code";
    EXPECT_EQ(Read({}, nullptr, sizeof(BarcodeReadResult), &results), IMG_NO_BARCODE_FOUND) << "empty list";

    Records records;
    ASSERT_EQ(records.Fetch(0), IMG_SUCCESS);
    // The read checks the matrix record's size itself, not only Fetch: 11 instead of 12 must fail.
    records.matrix.structSize = 11;
    EXPECT_LT(Read({kQrRequest}, &records, sizeof(BarcodeReadResult), &results), 0) << "option record size";

    // A zero-initialised bitmap has no pixels and zero dimensions.
    PageBitmap empty{};
    EXPECT_LT(Read({kQrRequest}, nullptr, sizeof(BarcodeReadResult), &results, &empty), 0) << "no image";
    EXPECT_EQ(results, nullptr);
}

// A single QR symbol on the page gives one record, and its count field, which gives the number of
// symbols found, must be 1.
TEST_F(PlatformStatus, RecordsHoldTheSymbolAndCountInTheFirst) {
    ASSERT_EQ(L_BarCodeInit(kEngineAll), IMG_SUCCESS);
    Records records;
    ASSERT_EQ(records.Fetch(0), IMG_SUCCESS);
    BarcodeReadResult* results = nullptr;
    ASSERT_EQ(Read(kAllCodes, &records, sizeof(BarcodeReadResult), &results), IMG_SUCCESS);
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results[0].count, 1);
    EXPECT_EQ(results[0].symbology, 0x8000300u);
    const uint8_t* data = results[0].data;  // packed: copied before use
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), results[0].dataLength), "status page");
    // Rectangle = bounding box of the corners.
    EXPECT_EQ(results[0].left, std::min({results[0].x1, results[0].x2, results[0].x3, results[0].x4}));
    // Together with the left check, this ties the rectangle's edges to the minimum and maximum of
    // the four corner coordinates.
    EXPECT_EQ(results[0].bottom, std::max({results[0].y1, results[0].y2, results[0].y3, results[0].y4}));
    // Free must both succeed and null the caller's pointer.
    EXPECT_EQ(L_BarCodeFree(&results), IMG_SUCCESS);
    EXPECT_EQ(results, nullptr);
}

// Free must accept four cases: a pointer it just nulled, a second pointer still holding the
// released address, a null argument, and, for bitmaps, a zeroed record or null.
TEST_F(PlatformStatus, FreeAcceptsReleasedAndZeroedArguments) {
    ASSERT_EQ(L_BarCodeInit(kEngineAll), IMG_SUCCESS);
    BarcodeReadResult* results = nullptr;
    ASSERT_EQ(Read(kAllCodes, nullptr, sizeof(BarcodeReadResult), &results), IMG_SUCCESS);
    BarcodeReadResult* copy = results;
    L_BarCodeFree(&results);
    EXPECT_EQ(results, nullptr);
    L_BarCodeFree(&results);  // already null
    L_BarCodeFree(&copy);     // released through another pointer
    EXPECT_EQ(copy, nullptr);
    L_BarCodeFree(nullptr);

    PageBitmap zeroed{};
    L_FreeBitmap(&zeroed);
    L_FreeBitmap(nullptr);
}

// Collects the statuses of eight provoked failures into a set, so a repeated status counts once.
// Every status must be negative. Each must map to its own non-empty text that does not contain
// "Unknown", while a status the library does not know gets a text naming the number.
TEST_F(PlatformStatus, EveryFailureHasItsOwnTextAndUnknownStatusesToo) {
    // Failures that the barcode calls give, provoked.
    std::set<int32_t> statuses;
    BarcodeReadResult* results = nullptr;
    statuses.insert(Read({kQrRequest}, nullptr, sizeof(BarcodeReadResult), &results));  // not initialised
    // The return value is not checked here. Only the later reads' statuses are collected.
    L_BarCodeInit(0x1);
    statuses.insert(Read({kQrRequest}, nullptr, sizeof(BarcodeReadResult), &results));  // engine missing
    statuses.insert(Read({0x12345678}, nullptr, sizeof(BarcodeReadResult), &results));  // unknown code
    // A one-byte result size is refused as the record size failure.
    statuses.insert(Read({kLinearAll}, nullptr, 1, &results));                         // record size
    PageBitmap empty{};
    statuses.insert(Read({kLinearAll}, nullptr, sizeof(BarcodeReadResult), &results, &empty));
    Records badProfile;
    statuses.insert(badProfile.Fetch(9));
    Records badOptions;
    badOptions.Fetch(0);
    badOptions.linear.layer[0] = 0;  // no ZBar scan density
    statuses.insert(Read({kLinearAll}, &badOptions, sizeof(BarcodeReadResult), &results));
    const char notPng[] = "not a png";
    PageBitmap bitmap{};
    // The nine-character text and its NUL, 10 bytes in all, must not load as a bitmap.
    statuses.insert(L_LoadBitmapMemoryA(notPng, &bitmap, sizeof bitmap, 0, 4, sizeof notPng, nullptr, nullptr));
    for (int32_t s : statuses) EXPECT_LT(s, 0);

    const std::string unknown = Text(-31337);
    EXPECT_NE(unknown.find("-31337"), std::string::npos) << unknown;
    std::set<std::string> texts;
    for (int32_t s : statuses) {
        const std::string text = Text(s);
        EXPECT_FALSE(text.empty()) << s;
        EXPECT_EQ(text.find("Unknown"), std::string::npos) << s << ": " << text;
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), statuses.size()) << "statuses share a text";
    // No barcode found is not a failure, yet it has a text of its own, distinct from the
    // unknown-status text.
    EXPECT_NE(Text(IMG_NO_BARCODE_FOUND), unknown);

    // Cut to the buffer, always terminated; a zero-size buffer is not touched.
    const std::string cut = Text(-31337, 8);
    // A buffer of 8 holds 7 characters and the NUL, so the cut text is the first 7 characters of
    // the full one.
    EXPECT_EQ(cut, unknown.substr(0, 7));
    char untouched = 'u';
    // With size 0 the call must fail without writing even a NUL.
    EXPECT_LT(L_GetFriendlyErrorMessageA(-1, &untouched, 0, 0), 0);
    EXPECT_EQ(untouched, 'u');
}

// A scrap of rendered text on which ZBar's DataBar decoder fails one of its
// internal checks, which it reports on standard error.
const char* const kZBarComplaint[] = {
    "................................................................................",
    "................................................................................",
    "..########..............########..............########..............########....",
    "..########..............########..............########..............########....",
    "..#.....................#.....................#.....................#...........",
    "..#.....................#.....................#.....................#...........",
    "..#.....................#.....................#.....................#...........",
    "..########..............########..............########..............########....",
    "....######................######................######................######....",
    "................................................................................",
    "................................................................................",
    "...######................######................######................######.....",
    "..##....##..#...........##....##..#...........##....##..#...........##....##..#.",
    "..#......#..#...........#......#..#...........#......#..#...........#......#..#.",
    "..#......#..#...........#......#..#...........#......#..#...........#......#..#.",
    "..##....##.##...........##....##.##...........##....##.##...........##....##.##.",
    "..##########............##########............##########............##########..",
    "..########..............########..............########..............########....",
    "................................................................................",
    "................................................................................",
    "................................................................................",
    "................................................................................",
    "................................................................................",
    "................................................................................",
    "...######................######................######................######.....",
    "...#.#..#................#.#..#................#.#..#................#.#..#.....",
    "..#..#...#..............#..#...#..............#..#...#..............#..#...#....",
    "..#..#...#..............#..#...#..............#..#...#..............#..#...#....",
    "..#..#...#..............#..#...#..............#..#...#..............#..#...#....",
    "...#.#...#...............#.#...#...............#.#...#...............#.#...#....",
    "....##....................##....................##....................##........",
    "................................................................................",
    "................................................................................",
    "##########...........###########...........###########...........###########....",
    "##########...........###########...........###########...........###########....",
    "................................................................................",
    "................................................................................",
    "..########...........#..########...........#..########...........#..########....",
    "..########...........#..########...........#..########...........#..########....",
    "................................................................................"
};

// Turns the scrap into an 80-column grayscale bitmap, where '#' becomes 0 and anything else 255.
// Standard output and standard error are sent to a temp file for three reads: the scrap, the QR
// page at profile 3, and an unknown code. The file must stay empty.
TEST_F(PlatformStatus, ReadingPrintsNothing) {
    std::vector<uint8_t> pixels;
    for (const char* row : kZBarComplaint) {
        for (const char* c = row; *c; ++c) pixels.push_back(*c == '#' ? 0 : 255);
    }
    PageBitmap scrap{};
    // Width comes from the first row. The size check below fails if the rows' total length differs
    // from width × height.
    scrap.width = static_cast<int32_t>(std::strlen(kZBarComplaint[0]));
    scrap.height = static_cast<int32_t>(sizeof kZBarComplaint / sizeof kZBarComplaint[0]);
    // One byte per pixel, rows packed with no padding.
    scrap.bytesPerLine = scrap.width;
    scrap.pixels = pixels.data();
    ASSERT_EQ(pixels.size(), static_cast<size_t>(scrap.width) * scrap.height);

    ASSERT_EQ(L_BarCodeInit(kEngineAll), IMG_SUCCESS);
    const std::string capture = testsupport::TempPath(".out");
    const int file = open(capture.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(file, 0);
    // Flushed before redirecting, so stdio output buffered earlier is not written into the capture
    // file.
    fflush(stdout);
    fflush(stderr);
    // Saved descriptors let the process get its real output back once the reads are done.
    const int savedOut = dup(1), savedErr = dup(2);
    dup2(file, 1);
    dup2(file, 2);
    BarcodeReadResult* results = nullptr;
    const int32_t scrapStatus = Read(kAllCodes, nullptr, sizeof(BarcodeReadResult), &results, &scrap);
    L_BarCodeFree(&results);
    Records records;
    records.Fetch(3);
    const int32_t status = Read(kAllCodes, &records, sizeof(BarcodeReadResult), &results);
    L_BarCodeFree(&results);
    // A refused read must also print nothing. Its status is not needed.
    Read({0x12345678}, nullptr, sizeof(BarcodeReadResult), &results);
    // Flushed again so anything the reads left in stdio buffers reaches the capture file, not the
    // restored terminal.
    fflush(stdout);
    fflush(stderr);
    // Restored before the expectations, so their failure messages reach the real output.
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    close(file);
    EXPECT_EQ(scrapStatus, IMG_NO_BARCODE_FOUND);
    EXPECT_EQ(status, IMG_SUCCESS);
    const std::vector<char> printed = testsupport::ReadAll(capture);
    EXPECT_TRUE(printed.empty()) << std::string(printed.begin(), printed.end());
}

// The library carries ZBar inside, with inert stand-ins for the D-Bus calls
// it never makes: none of them may be seen by the host process, where they
// would shadow a real D-Bus library, and no ZBar or D-Bus library is loaded.
TEST(PlatformLibrary, ShowsOnlyItsCallsToTheProcess) {
    // Each of the eight L_ calls must resolve in the process's global scope.
    for (const char* call : {"L_LoadBitmapMemoryA", "L_FreeBitmap", "L_BarCodeInit", "L_BarCodeExit",
                             "L_BarCodeGetProfileSettings", "L_BarCodesRead", "L_BarCodeFree",
                             "L_GetFriendlyErrorMessageA"}) {
        EXPECT_NE(dlsym(RTLD_DEFAULT, call), nullptr) << call;
    }
    // These D-Bus and ZBar names must not resolve from the process, whether from this library or
    // from any loaded ZBar or D-Bus library.
    for (const char* hidden : {"dbus_bus_get", "dbus_error_init", "dbus_message_unref", "zbar_scan_image",
                               "zbar_image_scanner_create", "zbar_symbol_get_data"}) {
        EXPECT_EQ(dlsym(RTLD_DEFAULT, hidden), nullptr) << hidden;
    }
}

}  // namespace
}  // namespace platformtest
