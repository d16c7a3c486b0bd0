#include "Glyphward/wrapper/FileIO.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>

#include "Common/UStringImpl.h"

namespace glyphward {

namespace {

std::string NormalisePath(const std::string& path) {
    return qel::Uni::UStringFromUTF8(path).ToUTF8();
}

// Reads errno now: callers close the stream first.
[[noreturn]] void Fail(const char* prefix, const std::string& path) {
    throw std::runtime_error(prefix + path + "\": " + std::strerror(errno));
}

}  // namespace

void ReadFile(const std::string& path, std::vector<char>& bytes) {
    const std::string name = NormalisePath(path);
    FILE* stream = std::fopen(name.c_str(), "rb");
    if (stream == nullptr) Fail("Cannot open input file \"", name);

    // A directory opens but has no bytes; its seek end is no size.
    struct stat status;
    if (fstat(fileno(stream), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(stream);
        errno = EISDIR;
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
    const std::string name = NormalisePath(path);
    FILE* stream = std::fopen(name.c_str(), "wb");
    if (stream == nullptr) Fail("Cannot open output file \"", name);

    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
        std::fclose(stream);
        Fail("Cannot write output file \"", name);
    }
    if (std::fclose(stream) != 0) Fail("Cannot write output file \"", name);
}

}  // namespace glyphward
