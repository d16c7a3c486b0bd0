#pragma once

// Memory for page-sized pixel buffers. Large buffers are mapped on their own
// and backed by huge pages where the kernel offers them: a page is touched
// once per 2 MiB instead of once per 4 KiB, which matters most on virtual
// machines, where every page fault is costly.

#include <cstddef>

namespace imaging {

// `size` bytes, uninitialised; nullptr when there is no memory.
void* AllocatePixels(size_t size) noexcept;
// Frees what AllocatePixels returned; nullptr is ignored.
void FreePixels(void* pixels) noexcept;

// For a process about to run the engines, whose page-sized buffers come from
// malloc: large blocks are taken from the heap from now on, the heap is kept
// grown, and `bytes` of it are backed by huge pages. Once per process: later
// calls do nothing.
void ReserveHeap(size_t bytes) noexcept;

}  // namespace imaging
