#include "ImagingPlatform/real/PixelMemory.h"

#include "ImagingPlatform/real/Sanitizers.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace imaging {
namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kHeader = 64;  // keeps the pixels 64-byte aligned

// Written in front of the pixels.
struct Block {
    void* base;   // the mapping, or the heap block
    size_t size;  // the mapping's size; 0 for a heap block
    int file;     // the memory file a sharable block maps, or -1
};
static_assert(sizeof(Block) <= kHeader, "header");

void* Place(void* base, size_t size, int file = -1) {
    auto* block = static_cast<Block*>(base);
    block->base = base;
    block->size = size;
    block->file = file;
    return static_cast<char*>(base) + kHeader;
}

const Block* BlockOf(const void* pixels) {
    return reinterpret_cast<const Block*>(static_cast<const char*>(pixels) - kHeader);
}

// The sharable blocks alive: pixels handed to CopyOnWritePixels may come
// from anywhere (a host's own buffer), and only these have a header to read.
std::mutex g_sharableLock;
std::vector<const void*>& Sharable() {
    static std::vector<const void*> blocks;
    return blocks;
}

thread_local void* t_adopted = nullptr;
thread_local size_t t_adoptedSize = 0;

}  // namespace

void* AllocatePixels(size_t size) noexcept {
    if (t_adopted && size == t_adoptedSize) {
        void* adopted = t_adopted;
        t_adopted = nullptr;
        return adopted;
    }
    if (size > SIZE_MAX - kHeader - 2 * kHugePage) return nullptr;
    const size_t total = size + kHeader;
#ifndef IMAGING_SANITIZED
    // Sanitized builds keep every buffer on the heap, where the sanitizer watches it.
    if (total >= kHugePage) {
        // Mapped one huge page larger, then trimmed to a huge page boundary.
        const size_t length = (total + kHugePage - 1) / kHugePage * kHugePage;
        void* mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped != MAP_FAILED) {
            const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
            const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
            if (aligned > start) munmap(mapped, aligned - start);
            const uintptr_t end = start + length + kHugePage;
            if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
            void* base = reinterpret_cast<void*>(aligned);
            madvise(base, length, MADV_HUGEPAGE);  // a hint: without it the pages are small
            return Place(base, length);
        }
    }
#endif
    void* base = std::aligned_alloc(kHeader, (total + kHeader - 1) / kHeader * kHeader);
    return base ? Place(base, 0) : nullptr;
}

void FreePixels(void* pixels) noexcept {
    if (!pixels) return;
    const Block block = *BlockOf(pixels);
    if (block.size != 0) {
        if (block.file >= 0) {
            const std::lock_guard<std::mutex> lock(g_sharableLock);
            std::vector<const void*>& blocks = Sharable();
            blocks.erase(std::remove(blocks.begin(), blocks.end(), pixels), blocks.end());
        }
        munmap(block.base, block.size);
        if (block.file >= 0) close(block.file);
    } else {
        std::free(block.base);
    }
}

void* AllocateSharablePixels(size_t size) noexcept {
#ifndef IMAGING_SANITIZED
    if (double(size) <= kLargePagePixels || double(size) > kReducedAbovePixels) return AllocatePixels(size);
    // A memory file: the page's copy maps it privately, sharing what neither
    // writes. Its descriptor is kept above the standard ones.
    int file = memfd_create("glyphward-page", MFD_CLOEXEC);
    if (file >= 0 && file <= 2) {
        const int moved = fcntl(file, F_DUPFD_CLOEXEC, 3);
        close(file);
        file = moved;
    }
    if (file >= 0) {
        const size_t length = size + kHeader;
        void* base = MAP_FAILED;
        if (ftruncate(file, static_cast<off_t>(length)) == 0) {
            base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        }
        if (base != MAP_FAILED) {
            void* pixels = Place(base, length, file);
            try {
                const std::lock_guard<std::mutex> lock(g_sharableLock);
                Sharable().push_back(pixels);
                return pixels;
            } catch (...) {
                munmap(base, length);
            }
        }
        close(file);
    }
#endif
    return AllocatePixels(size);
}

void* CopyOnWritePixels(const void* pixels, size_t size) noexcept {
    if (!pixels) return nullptr;
    {
        const std::lock_guard<std::mutex> lock(g_sharableLock);
        const std::vector<const void*>& blocks = Sharable();
        if (std::find(blocks.begin(), blocks.end(), pixels) == blocks.end()) return nullptr;
    }
    const Block* block = BlockOf(pixels);
    if (block->file < 0 || block->size < size + kHeader) return nullptr;
    void* base = mmap(nullptr, block->size, PROT_READ | PROT_WRITE, MAP_PRIVATE, block->file, 0);
    if (base == MAP_FAILED) return nullptr;
    return Place(base, block->size);  // its own header: the first page is its own from now on
}

void AdoptNextPixels(void* pixels, size_t size) noexcept {
    t_adopted = pixels;
    t_adoptedSize = size;
}

void ReserveHeap(size_t bytes) noexcept {
#ifndef IMAGING_SANITIZED
    static pid_t reserved = 0;
    if (reserved == getpid()) return;
    reserved = getpid();
    // Blocks under 32 MiB (the most glibc allows) from the heap, which is
    // never trimmed: a buffer freed and taken again keeps its pages.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    if (bytes > SIZE_MAX - 2 * kHugePage) return;
    bytes += 2 * kHugePage;
    void* block = std::malloc(bytes);
    if (!block) return;
    // The huge pages inside the block; its freed memory stays the heap's.
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = (start + kHugePage - 1) / kHugePage * kHugePage;
    const uintptr_t last = (start + bytes) / kHugePage * kHugePage;
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    // The block's head, below the first huge page, stays taken (and
    // untouched), so that what is taken from the heap from now on starts
    // on huge pages rather than on small ones there, each a fault. It is
    // kept a little short of that page, room for malloc's own headers.
    if (first - start > kHeader) {
        void* head = std::realloc(block, first - start - kHeader);
        if (head == block) return;  // shrunk where it was: the rest is free
        if (head) block = head;     // moved (the old block is free): let it go too
    }
    std::free(block);
#else
    (void)bytes;
#endif
}

void ReleaseFreeHeap() noexcept {
#ifndef IMAGING_SANITIZED
    malloc_trim(0);
#endif
}

}  // namespace imaging
