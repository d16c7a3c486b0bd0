/*
 * Hands out heap blocks through a replaceable pair of allocate and release function pointers, and
 * offsets each block to a 16-byte boundary. Allocate over-allocates and records two things: how
 * far the usable pointer was moved, and which release function belongs to the block. Free undoes
 * exactly that. Swap exchanges all four fields, so ownership of a block moves whole.
 */
#include "Common/AlignedBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "Common/Exception.h"

namespace qel {
namespace Common {

namespace {

void* MallocBlock(std::size_t bytes) { return std::malloc(bytes); }
void FreeBlock(void* block) { std::free(block); }

// A function-local static, built on first use, so SetAllocator and Allocate share one current
// pair.
AlignedBuffer::Allocator& CurrentAllocator() {
    static AlignedBuffer::Allocator allocator{&MallocBlock, &FreeBlock};
    return allocator;
}

}  // namespace

AlignedBuffer::Allocator AlignedBuffer::DefaultAllocator() { return {&MallocBlock, &FreeBlock}; }

AlignedBuffer::Allocator AlignedBuffer::SetAllocator(const Allocator& allocator) {
    Allocator previous = CurrentAllocator();
    CurrentAllocator() = allocator;
    return previous;
}

void AlignedBuffer::Allocate(UInt32 num_bytes) {
    // Rounded up to 16, plus room to align; fits in 32 bits for any capacity up to 0xFFFFF000.
    const UInt64 request = ((static_cast<UInt64>(num_bytes) + 15u) & ~UInt64{15}) + 16u;
    const Allocator allocator = CurrentAllocator();
    // Example: num_bytes 100 rounds up to 112, and adding 16 gives a 128-byte request. If raw ends
    // in 0x8, the data pointer moves 8 bytes forward.
    void* allocated_array = allocator.allocate(static_cast<std::size_t>(request));
    QEL_CHECK_AT(allocated_array != nullptr, "allocated_array == 0", 223, BadAllocException,
                 "Allocate(UInt32 num_bytes)", "Bad Allocation", request);

    const std::uintptr_t raw = reinterpret_cast<std::uintptr_t>(allocated_array);
    const std::uintptr_t aligned = (raw + 15u) & ~static_cast<std::uintptr_t>(15u);
    // Runs only after the new block is taken and checked, so a failed allocation throws with the
    // old block still held.
    Free();
    data = static_cast<char*>(allocated_array) + (aligned - raw);
    alignOffset = static_cast<Int32>(aligned - raw);
    capacity = num_bytes;
    release = allocator.release;
}

void AlignedBuffer::Free() {
    if (data != nullptr) {
        // Steps back by the recorded offset, so release receives the pointer that allocate
        // returned.
        release(data - alignOffset);
    }
    data = nullptr;
    capacity = 0;
    alignOffset = 0;
    release = nullptr;
}

void AlignedBuffer::Swap(AlignedBuffer& other) {
    std::swap(data, other.data);
    std::swap(capacity, other.capacity);
    std::swap(alignOffset, other.alignOffset);
    std::swap(release, other.release);
}

}  // namespace Common
}  // namespace qel
