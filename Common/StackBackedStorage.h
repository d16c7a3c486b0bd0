#pragma once

#include <cstring>

#include "Common/AlignedBuffer.h"
#include "Common/Exception.h"
#include "Common/Types.h"

namespace qel {
namespace Common {

// Growable bytes whose first N live inside the object; larger content moves to
// an aligned heap block of 2N, 4N, ... bytes (at most 0xFFFFF000). The content
// is always followed by at least one zero byte.
template <UInt32 N>
class StackBackedStorage {
    static_assert(N > 0, "inline size must be positive");

public:
    static constexpr UInt32 kMaxCapacity = 0xFFFFF000u;

    StackBackedStorage() { std::memset(inlineBytes, 0, N); }
    StackBackedStorage(const StackBackedStorage&) = delete;
    StackBackedStorage& operator=(const StackBackedStorage&) = delete;

    char* Data() { return heap.Capacity() != 0 ? heap.Data() : inlineBytes; }
    const char* Data() const { return heap.Capacity() != 0 ? heap.Data() : inlineBytes; }
    UInt32 Size() const { return size; }
    UInt32 Capacity() const { return heap.Capacity() != 0 ? heap.Capacity() : N; }

    // Makes the capacity at least n, keeping every byte of the old storage.
    void Reserve(UInt32 n) {
        if (n <= N || n <= heap.Capacity()) {
            return;
        }
        GrowHeapArray(Capacity(), n);
    }

    // Appends count bytes, leaving room for the terminating zero.
    void Append(const void* bytes, UInt32 count) {
        const UInt64 wanted = static_cast<UInt64>(size) + count + 1u;
        // A sum beyond 32 bits is over the limit; it reports as 0xFFFFFFFF.
        const UInt32 needed = wanted > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<UInt32>(wanted);
        if (needed > N && needed > heap.Capacity()) {
            GrowHeapArray(size, needed);
        }
        if (count != 0) {
            std::memcpy(Data() + size, bytes, count);
            size += count;
        }
    }

    void PushBack(char byte) { Append(&byte, 1); }

private:
    // Moves the content into a heap block of at least new_size bytes, keeping
    // the first old_size bytes and zeroing the rest.
    void GrowHeapArray(UInt32 old_size, UInt32 new_size) {
        QEL_CHECK_AT(new_size <= kMaxCapacity,
                     "new_size is over the maximum capacity of AlignedBuffer.", 133,
                     BadAllocException, "GrowHeapArray(UInt32 old_size, UInt32 new_size)",
                     "Bad Allocation", new_size);
        UInt64 capacity = static_cast<UInt64>(Capacity()) * 2u;
        if (capacity > kMaxCapacity) {
            capacity = kMaxCapacity;
        }
        while (capacity < new_size) {
            capacity *= 2u;
            if (capacity > kMaxCapacity) {
                capacity = kMaxCapacity;
            }
        }

        AlignedBuffer block;
        block.Allocate(static_cast<UInt32>(capacity));
        std::memcpy(block.Data(), Data(), old_size);
        heap.Swap(block);
        block.Free();
        std::memset(heap.Data() + old_size, 0, heap.Capacity() - old_size);
    }

    char inlineBytes[N];
    AlignedBuffer heap;
    UInt32 size = 0;
};

}  // namespace Common
}  // namespace qel
