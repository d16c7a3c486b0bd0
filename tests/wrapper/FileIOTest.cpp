#include "Glyphward/wrapper/FileIO.h"
#include "tests/support/TestSupport.h"

#include "Common/Exception.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using glyphward::ReadFile;
using glyphward::WriteFile;
using testsupport::ReadAll;
using testsupport::TempDir;
using testsupport::TempPath;
using testsupport::WriteAll;

std::string MessageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no exception)";
}

const std::string kBinary("a\0b\x80\xff\n\r", 7);

TEST(ReadFile, ReplacesWhateverTheVectorHeld) {
    const std::string path = TempPath(".bin");
    WriteAll(path, kBinary);
    for (size_t before : {0, 3, 7, 100}) {
        SCOPED_TRACE(before);
        std::vector<char> bytes(before, 'z');
        ReadFile(path, bytes);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kBinary);
    }
}

TEST(ReadFile, EmptyFileGivesEmptyVector) {
    const std::string path = TempPath(".bin");
    WriteAll(path, "");
    std::vector<char> bytes(5, 'z');
    ReadFile(path, bytes);
    EXPECT_TRUE(bytes.empty());
}

TEST(ReadFile, FailuresNameThePathAndTheSystemError) {
    const std::string missing = TempDir() + "/missing.bin";
    std::vector<char> bytes(3, 'z');
    EXPECT_EQ(MessageOf([&] { ReadFile(missing, bytes); }),
              "Cannot open input file \"" + missing + "\": No such file or directory");
    EXPECT_EQ(bytes, std::vector<char>(3, 'z'));

    // A pipe opens but cannot seek.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string pipePath = "/proc/self/fd/" + std::to_string(fds[0]);
    EXPECT_EQ(MessageOf([&] { ReadFile(pipePath, bytes); }),
              "Cannot read input file \"" + pipePath + "\": Illegal seek");
    close(fds[0]);
    close(fds[1]);

    // A directory opens on Linux; it is a read failure, not a huge allocation.
    EXPECT_EQ(MessageOf([&] { ReadFile(TempDir(), bytes); }),
              "Cannot read input file \"" + TempDir() + "\": Is a directory");
}

TEST(ReadFile, PathEndsAtItsFirstNulByte) {
    const std::string path = TempPath(".bin");
    WriteAll(path, kBinary);
    std::vector<char> bytes;
    ReadFile(path + std::string("\0.other", 7), bytes);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kBinary);

    const std::string missing = TempDir() + "/absent";
    EXPECT_EQ(MessageOf([&] { ReadFile(missing + std::string("\0tail", 5), bytes); }),
              "Cannot open input file \"" + missing + "\": No such file or directory");
}

TEST(FileIO, PathThatIsNotUtf8TouchesNoFile) {
    const std::string path = TempDir() + "/bad\xff.bin";
    std::vector<char> bytes;
    EXPECT_THROW(ReadFile(path, bytes), qel::Uni::UnicodeException);
    EXPECT_THROW(WriteFile(path, "x"), qel::Uni::UnicodeException);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(WriteFile, WritesExactlyTheBytesOverAnyOldContent) {
    const std::string path = TempPath(".out");
    for (const std::string& bytes : {kBinary, std::string(), std::string("short")}) {
        WriteAll(path, std::string(50, 'o'));
        WriteFile(path, bytes);
        const std::vector<char> written = ReadAll(path);
        EXPECT_EQ(std::string(written.begin(), written.end()), bytes);
    }
    const std::string fresh = TempPath(".out");
    WriteFile(fresh, "");
    EXPECT_EQ(access(fresh.c_str(), F_OK), 0);
}

TEST(WriteFile, FailuresNameThePathAndTheSystemError) {
    const std::string noDir = TempDir() + "/no-such-dir/out.json";
    EXPECT_EQ(MessageOf([&] { WriteFile(noDir, "x"); }),
              "Cannot open output file \"" + noDir + "\": No such file or directory");

    // A short text fails only when the close flushes it; a long one in the write itself.
    for (const std::string& bytes : {std::string("{}"), std::string(1 << 20, 'x')}) {
        SCOPED_TRACE(bytes.size());
        EXPECT_EQ(MessageOf([&] { WriteFile("/dev/full", bytes); }),
                  "Cannot write output file \"/dev/full\": No space left on device");
    }
    // Nothing to flush: nothing fails.
    EXPECT_NO_THROW(WriteFile("/dev/full", ""));
}

}  // namespace
