#pragma once

#include <cstddef>

#include "Common/Types.h"

namespace qel {
namespace Common {

// A heap block whose first usable byte lies on a 16-byte boundary.
class AlignedBuffer {
public:
    // Where blocks come from and go back to. Tests install their own to watch
    // or fail allocations; `release` receives exactly what `allocate` returned.
    struct Allocator {
        void* (*allocate)(std::size_t bytes);
        void (*release)(void* block);
    };
    // Installs `allocator` for all later blocks and returns the previous one.
    // A block is always released by the allocator that was in place when it was taken.
    static Allocator SetAllocator(const Allocator& allocator);
    static Allocator DefaultAllocator();

    AlignedBuffer() = default;
    ~AlignedBuffer() { Free(); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    // Takes a block of num_bytes usable bytes (the buffer must hold none);
    // throws BadAllocException when the allocator fails.
    void Allocate(UInt32 num_bytes);
    // Releases the block, if any.
    void Free();
    void Swap(AlignedBuffer& other);

    char* Data() const { return data; }
    UInt32 Capacity() const { return capacity; }
    Int32 AlignOffset() const { return alignOffset; }

private:
    char* data = nullptr;
    UInt32 capacity = 0;
    Int32 alignOffset = 0;
    void (*release)(void*) = nullptr;
};

}  // namespace Common
}  // namespace qel
