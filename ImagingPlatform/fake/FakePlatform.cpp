/*
 * Implements the scriptable platform double: each exported C entry point appends a CallRecord to
 * one process-wide State, copies its arguments and input buffers into that record, answers with
 * the status the Script gives, and writes that status back into the same record. Resources it
 * hands out are tracked in State: bitmap pixels by the caller's PageBitmap address, result arrays
 * by the address of their first record, and readers as a count. Release calls look the handle up
 * there and count a bad release when it is absent. Reset replaces the whole State and with it
 * every held buffer.
 */
#include "ImagingPlatform/fake/FakePlatform.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace fakeplatform {
namespace {

// The records are contiguous so the caller can index them from the first one; each record's bytes
// sit in their own heap vector, so growing `data` never moves a buffer a record already points at.
struct ResultArray {
    std::vector<BarcodeReadResult> records;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> data;
};

// One instance holds everything the double knows; the maps own the pixels and arrays, so
// destroying a State frees them.
struct State {
    Script script;
    std::vector<CallRecord> calls;
    std::map<PageBitmap*, std::unique_ptr<uint8_t[]>> bitmaps;  // pixels per loaded bitmap
    int readers = 0;
    std::map<BarcodeReadResult*, std::unique_ptr<ResultArray>> arrays;
    int badReleases = 0;
};

// A function-local static, shared by every entry point and by the test-side accessors below.
State& GetState() {
    static State state;
    return state;
}

// The returned reference is valid only until the next push_back; callers fill it before anything
// else is logged.
CallRecord& Log(Call call) {
    CallRecord record;
    record.call = call;
    GetState().calls.push_back(std::move(record));
    return GetState().calls.back();
}

// The log may grow while a record is being filled; index it, not a reference.
int32_t Finish(size_t index, int32_t status) {
    // Looked up again by index so the status lands on the right entry even if the vector
    // reallocated in between.
    GetState().calls[index].status = status;
    return status;
}

// Precondition: script.records is not empty, since the count is written through records[0].
std::unique_ptr<ResultArray> BuildArray(const Script& script) {
    auto array = std::make_unique<ResultArray>();
    array->records.resize(script.records.size());
    for (size_t i = 0; i < script.records.size(); ++i) {
        const FakeRecord& in = script.records[i];
        BarcodeReadResult& out = array->records[i];
        // Zeroes every field the script does not set, including padding and count on all but the
        // first record.
        std::memset(&out, 0, sizeof out);
        out.structSize = sizeof(BarcodeReadResult);
        out.symbology = in.symbology;
        out.left = in.left;
        out.top = in.top;
        out.right = in.right;
        out.bottom = in.bottom;
        // The length follows the scripted bytes even when nullData hands out a null pointer.
        out.dataLength = static_cast<int32_t>(in.data.size());
        uint8_t* bytes = nullptr;
        if (!in.nullData) {
            // Never null, even for an empty value; no terminator after the bytes.
            auto owned = std::make_unique<std::vector<uint8_t>>(in.data.begin(), in.data.end());
            // On an empty vector data() may be null; reserving one element forces an allocation so
            // the pointer is a real address.
            owned->reserve(1);
            bytes = owned->data();
            array->data.push_back(std::move(owned));
        }
        // Writes the pointer's bytes straight into the data field; it stays null when nullData is
        // set.
        std::memcpy(reinterpret_cast<char*>(&out) + offsetof(BarcodeReadResult, data), &bytes,
                    sizeof bytes);
        out.angle = in.angle;
        out.x1 = in.corners[0];
        out.y1 = in.corners[1];
        out.x2 = in.corners[2];
        out.y2 = in.corners[3];
        out.x3 = in.corners[4];
        out.y3 = in.corners[5];
        out.x4 = in.corners[6];
        out.y4 = in.corners[7];
    }
    // Only the first record carries the count: with 3 records and overrideCount false it is 3;
    // with overrideCount true and count 5 it is 5.
    array->records[0].count =
        script.overrideCount ? script.count : static_cast<int32_t>(script.records.size());
    return array;
}

}  // namespace

// Maps each Call to the name of the C entry point it logs, for readable test output.
const char* CallName(Call call) {
    switch (call) {
        case Call::kLoadBitmap: return "L_LoadBitmapMemoryA";
        case Call::kFreeBitmap: return "L_FreeBitmap";
        case Call::kBarCodeInit: return "L_BarCodeInit";
        case Call::kBarCodeExit: return "L_BarCodeExit";
        case Call::kGetProfileSettings: return "L_BarCodeGetProfileSettings";
        case Call::kBarCodesRead: return "L_BarCodesRead";
        case Call::kBarCodeFree: return "L_BarCodeFree";
        case Call::kGetFriendlyErrorMessage: return "L_GetFriendlyErrorMessageA";
    }
    return "?";
}

void Reset() {
    // Assigning a fresh State destroys the old maps, freeing every bitmap's pixels and every
    // result array still held.
    GetState() = State();
}

Script& GetScript() { return GetState().script; }

const std::vector<CallRecord>& Calls() { return GetState().calls; }

std::vector<Call> CallSequence() {
    std::vector<Call> sequence;
    for (const CallRecord& record : GetState().calls) sequence.push_back(record.call);
    return sequence;
}

int LiveBitmaps() { return static_cast<int>(GetState().bitmaps.size()); }
int LiveReaders() { return GetState().readers; }
int LiveResultArrays() { return static_cast<int>(GetState().arrays.size()); }
int BadReleases() { return GetState().badReleases; }

}  // namespace fakeplatform

using namespace fakeplatform;

extern "C" {

int32_t L_LoadBitmapMemoryA(const void* buffer, PageBitmap* bitmap, uint32_t bitmapSize,
                            int32_t bitsPerPixel, int32_t order, uint64_t bufferSize,
                            void* loadOptions, void* fileInfo) {
    State& state = GetState();
    // The index is taken before Log appends, so it is the new record's position.
    size_t index = state.calls.size();
    CallRecord& record = Log(Call::kLoadBitmap);
    record.buffer = buffer;
    record.bitmap = bitmap;
    record.bitmapSize = bitmapSize;
    record.bitsPerPixel = bitsPerPixel;
    record.order = order;
    record.bufferSize = bufferSize;
    record.loadOptions = loadOptions;
    record.fileInfo = fileInfo;
    // Input bytes are copied only for buffers up to 1 MiB (1048576 bytes); larger ones are logged
    // by address and size alone.
    if (buffer != nullptr && bufferSize <= (1u << 20)) {
        const char* bytes = static_cast<const char*>(buffer);
        record.bufferBytes.assign(bytes, bytes + bufferSize);
    }
    int32_t status = state.script.loadStatus;
    // Only a scripted success with a non-null bitmap fills it: a 4 x 2 image, 4 bytes per line, 8
    // zeroed pixel bytes.
    if (status == IMG_SUCCESS && bitmap != nullptr) {
        std::memset(bitmap, 0, sizeof *bitmap);
        bitmap->structSize = sizeof(PageBitmap);
        bitmap->width = 4;
        bitmap->height = 2;
        bitmap->bytesPerLine = 4;
        bitmap->pixelBytes = 8;
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[8]());
        bitmap->pixels = pixels.get();
        // The pixels are owned here, keyed by the caller's struct; loading again into the same
        // struct replaces and frees the earlier pixels.
        state.bitmaps[bitmap] = std::move(pixels);
    }
    return Finish(index, status);
}

int32_t L_FreeBitmap(PageBitmap* bitmap) {
    State& state = GetState();
    size_t index = state.calls.size();
    Log(Call::kFreeBitmap).bitmap = bitmap;
    // A bitmap never loaded, or already freed, counts as a bad release and its struct is left
    // untouched.
    auto it = state.bitmaps.find(bitmap);
    if (it == state.bitmaps.end()) {
        ++state.badReleases;
    } else {
        bitmap->pixels = nullptr;
        state.bitmaps.erase(it);
    }
    return Finish(index, IMG_SUCCESS);
}

int32_t L_BarCodeInit(uint32_t engineFlags) {
    State& state = GetState();
    size_t index = state.calls.size();
    Log(Call::kBarCodeInit).engineFlags = engineFlags;
    // A failed init gives no reader, so a later exit for it counts as a bad release.
    if (state.script.initStatus == IMG_SUCCESS) ++state.readers;
    return Finish(index, state.script.initStatus);
}

int32_t L_BarCodeExit(void) {
    State& state = GetState();
    size_t index = state.calls.size();
    Log(Call::kBarCodeExit);
    // Exit always reports success; the mismatch shows only in BadReleases.
    if (state.readers > 0) {
        --state.readers;
    } else {
        ++state.badReleases;
    }
    return Finish(index, IMG_SUCCESS);
}

int32_t L_BarCodeGetProfileSettings(int32_t profileIndex, uint32_t* readValue,
                                    ReadOptions44* linear, ReadOptions8* stacked,
                                    ReadOptions12* matrix, uint32_t* spareValue) {
    State& state = GetState();
    size_t index = state.calls.size();
    CallRecord& record = Log(Call::kGetProfileSettings);
    record.profileIndex = profileIndex;
    record.readValuePtr = readValue;
    record.spareValuePtr = spareValue;
    record.linearPtr = linear;
    record.stackedPtr = stacked;
    record.matrixPtr = matrix;
    // Inputs are copied before the outputs are written, so the record keeps the values as they
    // were on entry.
    if (readValue) record.readValueIn = *readValue;
    if (spareValue) record.spareValueIn = *spareValue;
    if (linear) record.linear = *linear;
    if (stacked) record.stacked = *stacked;
    if (matrix) record.matrix = *matrix;
    const Script& script = state.script;
    // On a scripted failure the outputs are left exactly as the caller passed them.
    if (script.profileStatus == IMG_SUCCESS) {
        if (readValue) *readValue = script.profileReadValue;
        if (spareValue) *spareValue = script.profileSpareValue;
        if (linear) {
            linear->flags = script.profileLinearFlags;
            linear->directions = script.profileLinearDirections;
            linear->layer[0] = script.profileLinearLayer0;
        }
        if (stacked) stacked->directions = script.profileStackedDirections;
        if (matrix) {
            matrix->layer[0] = script.profileMatrixLayer[0];
            matrix->layer[1] = script.profileMatrixLayer[1];
        }
    }
    return Finish(index, script.profileStatus);
}

int32_t L_BarCodesRead(PageBitmap* bitmap, const SearchRect* rect, const uint32_t* symbologies,
                       uint32_t symbologyCount, int32_t unit, uint32_t readValue,
                       int32_t maxResults, ReadOptions44* linear, ReadOptions8* stacked,
                       ReadOptions12* matrix, BarcodeReadResult** results, uint32_t resultSize,
                       void* callback, void* userData) {
    State& state = GetState();
    size_t index = state.calls.size();
    CallRecord& record = Log(Call::kBarCodesRead);
    record.bitmap = bitmap;
    if (rect) record.rect = *rect;
    record.symbologiesPtr = symbologies;
    if (symbologies) record.symbologies.assign(symbologies, symbologies + symbologyCount);
    record.symbologyCount = symbologyCount;
    record.unit = unit;
    record.readValue = readValue;
    record.maxResults = maxResults;
    record.linearPtr = linear;
    record.stackedPtr = stacked;
    record.matrixPtr = matrix;
    if (linear) record.linear = *linear;
    if (stacked) record.stacked = *stacked;
    if (matrix) record.matrix = *matrix;
    record.resultsPtr = results;
    if (results) record.resultsIn = *results;
    record.resultSize = resultSize;
    record.callback = callback;
    record.userData = userData;

    // An array is handed out whenever records exist, whatever readStatus says, so tests can check
    // the caller frees it on failure too.
    if (results && !state.script.records.empty()) {
        std::unique_ptr<ResultArray> array = BuildArray(state.script);
        BarcodeReadResult* first = array->records.data();
        // Keyed by the first record's address, which is what L_BarCodeFree receives back.
        state.arrays[first] = std::move(array);
        *results = first;
    }
    // When nothing was handed out this equals resultsIn.
    state.calls[index].resultsOut = results ? *results : nullptr;
    return Finish(index, state.script.readStatus);
}

int32_t L_BarCodeFree(BarcodeReadResult** results) {
    State& state = GetState();
    size_t index = state.calls.size();
    CallRecord& record = Log(Call::kBarCodeFree);
    record.resultsPtr = results;
    // A null pointer to pointer, or a null array, is only logged.
    if (results && *results) {
        record.freedArray = *results;
        auto it = state.arrays.find(*results);
        if (it == state.arrays.end()) {
            ++state.badReleases;
        } else {
            state.arrays.erase(it);
        }
        *results = nullptr;
    }
    return Finish(index, IMG_SUCCESS);
}

int32_t L_GetFriendlyErrorMessageA(int32_t status, char* buffer, uint32_t bufferSize,
                                   int32_t flags) {
    State& state = GetState();
    size_t index = state.calls.size();
    CallRecord& record = Log(Call::kGetFriendlyErrorMessage);
    record.errorStatus = status;
    record.messageBuffer = buffer;
    record.messageBufferSize = bufferSize;
    record.messageFlags = flags;
    if (buffer) {
        // Checked before the text is written, so it reflects what the caller passed in.
        record.messageBufferZeroed =
            std::all_of(buffer, buffer + bufferSize, [](char c) { return c == 0; });
        const std::string& text = state.script.errorText;
        size_t n = std::min<size_t>(text.size(), bufferSize);
        std::memcpy(buffer, text.data(), n);
        // With the default 21-character text, a 16-byte buffer gets 16 bytes and no NUL; a 32-byte
        // buffer gets 21 bytes and a NUL at index 21.
        if (n < bufferSize) buffer[n] = '\0';
    }
    return Finish(index, IMG_SUCCESS);
}

}  // extern "C"
