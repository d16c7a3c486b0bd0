#pragma once

// Scriptable test double of the imaging platform. A test sets, in Script(),
// the status each call returns and the records the read returns; every call
// is appended to Calls() with its arguments and copies of the records it was
// handed. Reset() starts a new test.

#include <cstdint>
#include <string>
#include <vector>

#include "ImagingPlatform/ImagingPlatform.h"

namespace fakeplatform {

enum class Call {
    kLoadBitmap,
    kFreeBitmap,
    kBarCodeInit,
    kBarCodeExit,
    kGetProfileSettings,
    kBarCodesRead,
    kBarCodeFree,
    kGetFriendlyErrorMessage,
};

const char* CallName(Call call);

// One record the read returns.
struct FakeRecord {
    uint32_t symbology = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::string data;
    bool nullData = false;       // hand out a null data pointer
    int32_t angle = 0;
    int32_t corners[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // x1, y1 ... x4, y4
};

struct Script {
    int32_t loadStatus = IMG_SUCCESS;
    int32_t initStatus = IMG_SUCCESS;
    int32_t profileStatus = IMG_SUCCESS;
    int32_t readStatus = IMG_SUCCESS;

    // What the profile call writes into its outputs (on success only).
    uint32_t profileReadValue = 0x5EAD0001u;
    uint32_t profileSpareValue = 0x5FA00002u;
    uint32_t profileLinearFlags = 0x11110000u;
    uint32_t profileLinearDirections = 0xDEAD0044u;
    uint32_t profileLinearLayer0 = 0x22220000u;
    uint32_t profileStackedDirections = 0xDEAD0008u;
    uint32_t profileMatrixLayer[2] = {0x33330000u, 0x44440000u};

    // The read hands out an array whenever `records` is not empty, whatever
    // its status; the first record's count is `count`, or the number of
    // records when `count` is left at its default.
    std::vector<FakeRecord> records;
    bool overrideCount = false;
    int32_t count = 0;

    // Text for L_GetFriendlyErrorMessageA. Copied into the buffer up to its
    // size; a NUL follows only when there is room for one.
    std::string errorText = "fake platform failure";
};

struct CallRecord {
    Call call;
    int32_t status = 0;  // what the call returned

    // L_LoadBitmapMemoryA
    const void* buffer = nullptr;
    uint32_t bitmapSize = 0;
    int32_t bitsPerPixel = 0;
    int32_t order = 0;
    uint64_t bufferSize = 0;
    void* loadOptions = nullptr;
    void* fileInfo = nullptr;
    std::vector<char> bufferBytes;  // copy of the bytes handed over

    // L_LoadBitmapMemoryA, L_FreeBitmap, L_BarCodesRead
    PageBitmap* bitmap = nullptr;

    // L_BarCodeInit
    uint32_t engineFlags = 0;

    // L_BarCodeGetProfileSettings; the records as they were on entry
    int32_t profileIndex = 0;
    uint32_t* readValuePtr = nullptr;
    uint32_t* spareValuePtr = nullptr;
    uint32_t readValueIn = 0;
    uint32_t spareValueIn = 0;

    // L_BarCodeGetProfileSettings and L_BarCodesRead: addresses and copies on entry
    ReadOptions44* linearPtr = nullptr;
    ReadOptions8* stackedPtr = nullptr;
    ReadOptions12* matrixPtr = nullptr;
    ReadOptions44 linear{};
    ReadOptions8 stacked{};
    ReadOptions12 matrix{};

    // L_BarCodesRead
    SearchRect rect{};
    const uint32_t* symbologiesPtr = nullptr;
    std::vector<uint32_t> symbologies;
    uint32_t symbologyCount = 0;
    int32_t unit = 0;
    uint32_t readValue = 0;
    int32_t maxResults = 0;
    BarcodeReadResult** resultsPtr = nullptr;
    BarcodeReadResult* resultsIn = nullptr;   // *results on entry
    BarcodeReadResult* resultsOut = nullptr;  // *results on return
    uint32_t resultSize = 0;
    void* callback = nullptr;
    void* userData = nullptr;

    // L_BarCodeFree: the array it was handed (*results on entry)
    BarcodeReadResult* freedArray = nullptr;

    // L_GetFriendlyErrorMessageA
    int32_t errorStatus = 0;
    char* messageBuffer = nullptr;
    uint32_t messageBufferSize = 0;
    int32_t messageFlags = 0;
    bool messageBufferZeroed = false;  // every byte was 0 on entry
};

// Clears the script, the log and every resource the double holds.
void Reset();

Script& GetScript();
const std::vector<CallRecord>& Calls();

// The calls of the log in order, by kind.
std::vector<Call> CallSequence();

// Resources taken and not yet released; all three are 0 after a sound run.
int LiveBitmaps();
int LiveReaders();
int LiveResultArrays();

// Releases of something not held: a bitmap not loaded (or already freed), an
// exit without a live reader, a free of an array not handed out.
int BadReleases();

}  // namespace fakeplatform
