#pragma once

// Memory for page-sized pixel buffers. Large buffers are mapped on their own
// and backed by huge pages where the kernel offers them: a page is touched
// once per 2 MiB instead of once per 4 KiB, which matters most on virtual
// machines, where every page fault is costly.

#include <cstddef>

namespace imaging {

// Pages larger than this, pixels, are read memory first: decoded sharable
// (below), and read with fewer buffers at once.
constexpr double kLargePagePixels = 12e6;
// Regions larger than this, pixels, are read reduced to this size.
constexpr double kReducedAbovePixels = 16e6;

// `size` bytes, uninitialised; nullptr when there is no memory.
void* AllocatePixels(size_t size) noexcept;
// Frees what AllocatePixels (or the two below) returned; nullptr is ignored.
void FreePixels(void* pixels) noexcept;

// As AllocatePixels, for a page that copies made later may share: a block
// over kLargePagePixels bytes, and up to kReducedAbovePixels, is backed by
// memory that CopyOnWritePixels can map again. (Smaller pages are read
// faster from memory of their own; larger ones are read reduced, never
// copied.)
void* AllocateSharablePixels(size_t size) noexcept;
// A copy of the first `size` bytes of a block from AllocateSharablePixels
// that shares its memory until it is written, a 4 KiB page at a time (the
// block itself is not written while the copy lives); nullptr when `pixels`
// is no such block or is shorter.
void* CopyOnWritePixels(const void* pixels, size_t size) noexcept;
// The next AllocatePixels call of `size` bytes on this thread returns
// `pixels` (from CopyOnWritePixels): how an image takes such a copy as its own.
void AdoptNextPixels(void* pixels, size_t size) noexcept;

// For a process about to run the engines, whose page-sized buffers come from
// malloc: large blocks are taken from the heap from now on, the heap is kept
// grown, and `bytes` of it are backed by huge pages. Once per process: later
// calls do nothing.
void ReserveHeap(size_t bytes) noexcept;
// Gives the heap's free memory back to the system.
void ReleaseFreeHeap() noexcept;

}  // namespace imaging
