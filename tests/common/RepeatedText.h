#pragma once

// A long read-only text of 'a' bytes made of one 1 MiB block mapped over and
// over, so that a test needs little memory for it. The text is followed by
// at least one NUL byte when its size is a multiple of the block.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <string>

class RepeatedText {
public:
    static constexpr size_t kBlock = size_t(1) << 20;

    explicit RepeatedText(size_t size) : mappedSize((size + kBlock - 1) / kBlock * kBlock + kBlock) {
        const int fd = memfd_create("repeated", 0);
        if (fd < 0) return;
        const std::string block(kBlock, 'a');
        if (write(fd, block.data(), kBlock) != static_cast<ssize_t>(kBlock)) {
            close(fd);
            return;
        }
        void* region = mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region != MAP_FAILED) {
            base = static_cast<char*>(region);
            bool mapped = true;
            for (size_t offset = 0; offset < size && mapped; offset += kBlock) {
                mapped = mmap(base + offset, kBlock, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
            }
            ok = mapped;
        }
        close(fd);
    }
    ~RepeatedText() {
        if (base != nullptr) munmap(base, mappedSize);
    }
    RepeatedText(const RepeatedText&) = delete;
    RepeatedText& operator=(const RepeatedText&) = delete;

    const char* Data() const { return ok ? base : nullptr; }

private:
    size_t mappedSize;
    char* base = nullptr;
    bool ok = false;
};
