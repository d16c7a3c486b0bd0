#include "Glyphward/wrapper/FileIO.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Common/UStringImpl.h"

namespace glyphward {

namespace {

// Reads errno now: callers close the stream first.
[[noreturn]] void Fail(const char* prefix, const std::string& path) {
    throw std::runtime_error(prefix + path + "\": " + std::strerror(errno));
}

// Opens without blocking (a FIFO with no peer would wait for one in a plain
// open), then restores blocking I/O and hands the descriptor to a stream.
// Null with errno set when the open fails.
FILE* OpenStream(const std::string& name, int flags, const char* mode) {
    const int fd = open(name.c_str(), flags | O_NONBLOCK, 0666);
    if (fd < 0) return nullptr;
    const int status = fcntl(fd, F_GETFL);
    FILE* stream = nullptr;
    if (status != -1 && fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != -1) stream = fdopen(fd, mode);
    if (stream == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}

// The name to open for `path`, normalised. A NUL inside it would cut the
// name short and open another file than the one asked for: such a path
// fails with `openPrefix`, as given, its NULs written out.
std::string NameToOpen(const std::string& path, const char* openPrefix) {
    const std::string name = qel::Uni::UStringFromUTF8(path).ToUTF8();
    if (path.find('\0') == std::string::npos && name.find('\0') == std::string::npos) return name;
    std::string shown;
    for (const char c : path) {
        if (c == '\0') {
            shown += "\\u0000";
        } else {
            shown += c;
        }
    }
    errno = EINVAL;
    Fail(openPrefix, shown);
}

}  // namespace

std::string NormalisedPath(const std::string& path) {
    std::string name = qel::Uni::UStringFromUTF8(path).ToUTF8();
    // An overlong NUL (C0 80) comes back as a NUL byte: the name ends there.
    name.resize(std::strlen(name.c_str()));
    return name;
}

void ReadFile(const std::string& path, std::vector<char>& bytes) {
    const std::string name = NameToOpen(path, "Cannot open input file \"");
    FILE* stream = OpenStream(name, O_RDONLY, "rb");
    if (stream == nullptr) Fail("Cannot open input file \"", name);

    // A directory opens but has no bytes; its seek end is no size. A FIFO
    // cannot seek, and reading it would wait for a writer.
    struct stat status;
    if (fstat(fileno(stream), &status) == 0 && (S_ISDIR(status.st_mode) || S_ISFIFO(status.st_mode))) {
        std::fclose(stream);
        errno = S_ISDIR(status.st_mode) ? EISDIR : ESPIPE;
        Fail("Cannot read input file \"", name);
    }
    if (std::fseek(stream, 0, SEEK_END) != 0) {
        std::fclose(stream);
        Fail("Cannot read input file \"", name);
    }
    const long size = std::ftell(stream);
    if (size == -1) {
        std::fclose(stream);
        Fail("Cannot read input file \"", name);
    }
    if (std::fseek(stream, 0, SEEK_SET) != 0) {
        std::fclose(stream);
        Fail("Cannot read input file \"", name);
    }
    const size_t count = static_cast<size_t>(size);
    try {
        bytes.resize(count);
    } catch (...) {
        std::fclose(stream);
        throw;
    }
    if (std::fread(bytes.data(), 1, count, stream) != count) {
        std::fclose(stream);
        Fail("Cannot read input file \"", name);
    }
    std::fclose(stream);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    const std::string name = NameToOpen(path, "Cannot open output file \"");
    // A FIFO without a reader fails here (ENXIO) instead of waiting for one.
    FILE* stream = OpenStream(name, O_WRONLY | O_CREAT | O_TRUNC, "wb");
    if (stream == nullptr) Fail("Cannot open output file \"", name);

    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
        std::fclose(stream);
        Fail("Cannot write output file \"", name);
    }
    if (std::fclose(stream) != 0) Fail("Cannot write output file \"", name);
}

}  // namespace glyphward
