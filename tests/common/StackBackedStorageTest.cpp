/*
 * Checks StackBackedStorage<N>, a byte buffer that starts in an N-byte inline area and moves to a
 * block from AlignedBuffer once the content outgrows it. The fixture swaps AlignedBuffer's
 * allocator for AllocationLog. AllocationLog records each request size, fails on demand, and
 * counts live blocks so TearDown can check that each was released. The tests fix several rules:
 * capacity grows to a power of two, heap requests are capacity plus 16, and heap data is 16-byte
 * aligned. Bytes after the content are zero. A failed allocation, or a needed capacity above
 * 0xFFFFF000, throws BadAllocException and leaves the contents as they were.
 */
#include "Common/StackBackedStorage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Common/BuildVersion.h"
#include "Common/Exception.h"

namespace {

using qel::Common::AlignedBuffer;
using qel::Common::BadAllocException;
using qel::Common::StackBackedStorage;
using qel::Common::UInt32;

// Records every allocation request and can fail them. Successful blocks are
// handed out 4 bytes past a malloc'ed address, so the alignment step is exercised.
struct AllocationLog {
    // Sizes passed to Allocate in call order, failed calls included.
    static std::vector<size_t> requests;
    static bool fail;
    // Blocks handed out and not yet released; TearDown expects 0.
    static int live;

    static void* Allocate(size_t bytes) {
        requests.push_back(bytes);
        if (fail) {
            return nullptr;
        }
        char* raw = static_cast<char*>(std::malloc(bytes + 4));
        if (raw == nullptr) {
            return nullptr;
        }
        ++live;
        return raw + 4;
    }
    static void Release(void* block) {
        --live;
        // Steps back the same 4 bytes to free the address malloc returned.
        std::free(static_cast<char*>(block) - 4);
    }
};
std::vector<size_t> AllocationLog::requests;
bool AllocationLog::fail = false;
int AllocationLog::live = 0;

class StackBackedStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        AllocationLog::requests.clear();
        AllocationLog::fail = false;
        AllocationLog::live = 0;
        // SetAllocator returns the allocator it replaces, which TearDown restores so tests without
        // the fixture use the default again.
        previous = AlignedBuffer::SetAllocator({&AllocationLog::Allocate, &AllocationLog::Release});
    }
    void TearDown() override {
        AlignedBuffer::SetAllocator(previous);
        EXPECT_EQ(AllocationLog::live, 0) << "every block is released";
    }

    AlignedBuffer::Allocator previous{};
};

// Every byte from Size() up to Capacity() must be zero, so Data() always reads as a C string.
template <UInt32 N>
void ExpectZeroTail(const StackBackedStorage<N>& storage) {
    for (UInt32 i = storage.Size(); i < storage.Capacity(); ++i) {
        ASSERT_EQ(storage.Data()[i], 0) << "byte " << i;
    }
}

template <UInt32 N>
void ExpectAligned(const StackBackedStorage<N>& storage) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(storage.Data()) % 16, 0u);
}

// Repeats A to Z over count bytes, so a shifted or truncated copy fails the comparisons.
std::string Pattern(size_t count) {
    std::string s(count, ' ');
    for (size_t i = 0; i < count; ++i) {
        s[i] = static_cast<char>('A' + i % 26);
    }
    return s;
}

// Appending zero bytes neither moves Data() off the inline area nor calls the allocator.
TEST_F(StackBackedStorageTest, FreshStorageIsInlineAndEmpty) {
    StackBackedStorage<256> storage;
    EXPECT_EQ(storage.Size(), 0u);
    EXPECT_EQ(storage.Capacity(), 256u);
    EXPECT_STREQ(storage.Data(), "");
    ExpectZeroTail(storage);
    const char* inlineArea = storage.Data();
    storage.Append("x", 0);
    EXPECT_EQ(storage.Data(), inlineArea);
    EXPECT_EQ(storage.Capacity(), 256u);
    EXPECT_TRUE(AllocationLog::requests.empty());
}

TEST_F(StackBackedStorageTest, AppendGrowth) {
    struct Case {
        size_t count;
        UInt32 capacity;
        std::vector<size_t> requests;
    };
    // Holding count bytes needs count + 1. So 255 bytes fit the 256-byte inline area, while 256
    // bytes need a 512-byte block, requested as 512 + 16 = 528.
    const Case cases[] = {
        {255, 256, {}},
        {256, 512, {528}},
        {511, 512, {528}},
        {512, 1024, {1040}},
        {600, 1024, {1040}},
        {5000, 8192, {8208}},
    };
    for (const Case& c : cases) {
        AllocationLog::requests.clear();
        StackBackedStorage<256> storage;
        const std::string text = Pattern(c.count);
        storage.Append(text.data(), static_cast<UInt32>(text.size()));
        EXPECT_EQ(storage.Size(), c.count);
        EXPECT_EQ(storage.Capacity(), c.capacity) << c.count;
        EXPECT_EQ(AllocationLog::requests, c.requests) << c.count;
        EXPECT_EQ(std::string(storage.Data(), storage.Size()), text);
        ExpectZeroTail(storage);
        if (!c.requests.empty()) {
            ExpectAligned(storage);
        }
    }
}

TEST_F(StackBackedStorageTest, PushBackKeepsContentAcrossGrowths) {
    StackBackedStorage<128> storage;
    const std::string text = Pattern(600);
    for (size_t i = 0; i < text.size(); ++i) {
        storage.PushBack(text[i]);
        const size_t pushed = i + 1;
        // With N = 128, the capacity doubles when pushed reaches 128, 256 and 512, which gives the
        // three requests 272, 528 and 1040.
        const UInt32 expected = pushed < 128 ? 128 : pushed < 256 ? 256 : pushed < 512 ? 512 : 1024;
        ASSERT_EQ(storage.Capacity(), expected) << pushed;
        ASSERT_EQ(storage.Data()[pushed], 0);
    }
    EXPECT_EQ(AllocationLog::requests, (std::vector<size_t>{272, 528, 1040}));
    EXPECT_EQ(std::string(storage.Data(), storage.Size()), text);
    ExpectZeroTail(storage);
    ExpectAligned(storage);
}

// Reserve picks the smallest power of two at or above its argument: 128 stays inline, 129 gives
// 256, and 1000 gives 1024. The call for 200 adds no request. Size and content survive each move.
TEST_F(StackBackedStorageTest, ReserveKeepsSizeAndContent) {
    StackBackedStorage<128> storage;
    storage.Reserve(128);
    EXPECT_EQ(storage.Capacity(), 128u);
    storage.Append("abc", 3);
    storage.Reserve(129);
    EXPECT_EQ(storage.Capacity(), 256u);
    EXPECT_EQ(storage.Size(), 3u);
    EXPECT_STREQ(storage.Data(), "abc");
    ExpectZeroTail(storage);
    storage.Reserve(200);  // fits the block already there
    storage.Reserve(1000);
    EXPECT_EQ(storage.Capacity(), 1024u);
    EXPECT_STREQ(storage.Data(), "abc");
    ExpectZeroTail(storage);
    EXPECT_EQ(AllocationLog::requests, (std::vector<size_t>{272, 1040}));
}

TEST_F(StackBackedStorageTest, LargeCapacitiesStopAtTheLimit) {
    // The allocator fails, so the request it saw shows the capacity chosen.
    AllocationLog::fail = true;
    struct Case {
        UInt32 needed;
        size_t request;
    };
    // Powers of two stop at 0x80000000. A need just above that goes to the cap of 0xFFFFF000
    // instead of 2^32, and the cap itself is still allowed. Reserve(n) and Append of n - 1 bytes
    // ask for the same capacity.
    const Case cases[] = {
        {0x80000000u, 0x80000010u},
        {0x80000001u, 0xFFFFF010u},
        {0xFFFFF000u, 0xFFFFF010u},
    };
    for (const Case& c : cases) {
        AllocationLog::requests.clear();
        StackBackedStorage<256> reserved;
        EXPECT_THROW(reserved.Reserve(c.needed), BadAllocException);
        StackBackedStorage<128> appended;
        EXPECT_THROW(appended.Append("", c.needed - 1), BadAllocException);
        EXPECT_EQ(AllocationLog::requests, (std::vector<size_t>{c.request, c.request})) << c.needed;
    }
}

// A failed growth throws with Code() equal to the rejected request, 528 for 300 bytes, and leaves
// size, capacity, content and the zero tail unchanged.
TEST_F(StackBackedStorageTest, AllocationFailureLeavesStorageUnchanged) {
    StackBackedStorage<256> storage;
    const std::string text = Pattern(300);
    storage.Append(text.data(), 100);
    AllocationLog::fail = true;
    try {
        storage.Append(text.data(), 300);
        FAIL() << "no exception";
    } catch (const BadAllocException& e) {
        EXPECT_EQ(e.Code(), 528u);
        EXPECT_EQ(std::string(e.what()),
                  "Exception: \n\t Message: Bad Allocation\n\t Conditional expression: "
                  "allocated_array == 0\n\t Version      : " +
                      std::string(qel::Common::GetBuildVersion()) +
                      "\n\t Platform     : Linux\n\t Architecture : AMD64\n\t Filename     : "
                      "AlignedBuffer.cpp\n\t Function     : Allocate(UInt32 num_bytes)\n\t "
                      "Linenumber   : 223\n");
    }
    EXPECT_EQ(storage.Size(), 100u);
    EXPECT_EQ(storage.Capacity(), 256u);
    EXPECT_EQ(std::string(storage.Data(), storage.Size()), text.substr(0, 100));
    ExpectZeroTail(storage);

    // Also once a block is in use.
    AllocationLog::fail = false;
    storage.Append(text.data() + 100, 200);
    const char* block = storage.Data();
    AllocationLog::fail = true;
    // Growing an existing heap block fails the same way: Data() keeps the old 512-byte block and
    // its content.
    EXPECT_THROW(storage.Reserve(513), BadAllocException);
    EXPECT_EQ(storage.Data(), block);
    EXPECT_EQ(storage.Capacity(), 512u);
    EXPECT_EQ(std::string(storage.Data(), storage.Size()), text);
}

// The needed capacity is size + count + 1, saturated at 0xFFFFFFFF. Any need above 0xFFFFF000
// throws from the size check, with that value as Code(). For example, 10 + 0xFFFFFFF8 + 1 passes
// 32 bits, so the code is 0xFFFFFFFF.
TEST_F(StackBackedStorageTest, CapacityExceeded) {
    struct Case {
        UInt32 size;     // content appended first
        UInt32 count;    // then this many bytes
        UInt32 code;
    };
    const Case cases[] = {
        {0, 0xFFFFF000u, 0xFFFFF001u},
        {0, 0xFFFFFFFEu, 0xFFFFFFFFu},
        {0, 0xFFFFFFFFu, 0xFFFFFFFFu},  // sum past 32 bits
        {10, 0xFFFFFFF8u, 0xFFFFFFFFu},
    };
    const std::string text = Pattern(10);
    for (const Case& c : cases) {
        StackBackedStorage<256> storage;
        storage.Append(text.data(), c.size);
        try {
            storage.Append(text.data(), c.count);
            FAIL() << "no exception for " << c.count;
        } catch (const BadAllocException& e) {
            EXPECT_EQ(e.Code(), c.code);
            EXPECT_EQ(e.Condition(), "new_size is over the maximum capacity of AlignedBuffer.");
            EXPECT_EQ(e.FileName(), "StackBackedStorage.h");
            EXPECT_EQ(e.Function(), "GrowHeapArray(UInt32 old_size, UInt32 new_size)");
            EXPECT_EQ(e.Line(), 133);
            EXPECT_EQ(e.Message(), "Bad Allocation");
        }
        EXPECT_EQ(storage.Size(), c.size);
        EXPECT_EQ(storage.Capacity(), 256u);
    }

    StackBackedStorage<128> reserved;
    try {
        reserved.Reserve(0xFFFFF001u);
        FAIL() << "no exception";
    } catch (const BadAllocException& e) {
        EXPECT_EQ(e.Code(), 0xFFFFF001u);
        EXPECT_EQ(e.Line(), 133);
    }
    EXPECT_EQ(reserved.Capacity(), 128u);
    // No case here reaches the allocator, so nothing was requested.
    EXPECT_TRUE(AllocationLog::requests.empty());
}

// Without the fixture, the default allocator serves 1000 bytes from N = 16 with a 1024-byte,
// 16-byte-aligned block.
TEST(StackBackedStorageDefaultAllocatorTest, RealHeapBlock) {
    StackBackedStorage<16> storage;
    const std::string text = Pattern(1000);
    storage.Append(text.data(), static_cast<UInt32>(text.size()));
    EXPECT_EQ(storage.Capacity(), 1024u);
    EXPECT_EQ(std::string(storage.Data(), storage.Size()), text);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(storage.Data()) % 16, 0u);
    ExpectZeroTail(storage);
}

}  // namespace
