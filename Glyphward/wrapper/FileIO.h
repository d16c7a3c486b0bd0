#pragma once

#include <string>
#include <vector>

namespace glyphward {

// Replaces `bytes` with the whole content of the file at `path` (UTF-8, used
// up to its first NUL byte). Throws std::runtime_error naming the path when
// the file cannot be opened or read, qel::Uni::UnicodeException when the path
// is not UTF-8.
void ReadFile(const std::string& path, std::vector<char>& bytes);

// Creates or truncates the file at `path` and writes exactly `bytes` to it.
// Throws as ReadFile; a failed final close counts as a failed write.
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace glyphward
