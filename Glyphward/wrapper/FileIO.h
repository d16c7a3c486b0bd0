#pragma once

#include <string>
#include <vector>

namespace glyphward {

// The name that ReadFile and WriteFile open and quote for `path`: its bytes
// up to the first NUL read as UTF-8 and written back in shortest form, up to
// the first NUL of that form. Throws qel::Uni::UnicodeException when the path
// is not UTF-8.
std::string NormalisedPath(const std::string& path);

// Replaces `bytes` with the whole content of the file at `path`. Throws
// std::runtime_error naming the normalised path when the file cannot be
// opened or read (a FIFO is a read failure, found without waiting for a
// writer), qel::Uni::UnicodeException when the path is not UTF-8. A path
// with a NUL inside (as a byte or in an overlong form) names no file: it
// fails as a file that cannot be opened, quoted as given with each NUL
// shown as \u0000, and nothing is opened.
void ReadFile(const std::string& path, std::vector<char>& bytes);

// Creates or truncates the file at `path` and writes exactly `bytes` to it.
// Throws as ReadFile (a path with a NUL inside creates and truncates
// nothing); a FIFO without a reader fails at the open, and a failed final
// close counts as a failed write.
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace glyphward
