#include "Glyphward/wrapper/FileIO.h"
#include "tests/support/TestSupport.h"

#include "Common/Exception.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// MessageOf(call), run in a child process that is killed when the call
// takes longer than a few seconds, so that a call that blocks fails the test.
std::string MessageWithin(const std::function<void()>& call) {
    int fds[2];
    if (pipe(fds) != 0) return "(no pipe)";
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        alarm(5);
        const std::string message = MessageOf(call);
        const ssize_t written = write(fds[1], message.data(), message.size());
        _exit(written == static_cast<ssize_t>(message.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return "(timed out)";
    return message;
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

    // A FIFO without a writer fails as a pipe does instead of waiting for one.
    const std::string fifo = TempPath(".fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(MessageWithin([&] { ReadFile(fifo, bytes); }),
              "Cannot read input file \"" + fifo + "\": Illegal seek");
}

TEST(FileIO, PathIsUsedInItsShortestForm) {
    const std::string dir = TempDir() + "/short-forms";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    WriteAll(dir + "/A.bin", kBinary);
    // Overlong forms of 'A' and 'B'.
    std::vector<char> bytes;
    ReadFile(dir + "/\xc1\x81.bin", bytes);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kBinary);
    WriteFile(dir + "/\xc1\x82.out", "written");
    const std::vector<char> written = ReadAll(dir + "/B.out");
    EXPECT_EQ(std::string(written.begin(), written.end()), "written");

    // The messages quote exactly what was opened.
    EXPECT_EQ(MessageOf([&] { ReadFile(dir + "/\xc1\xa1" "bsent", bytes); }),
              "Cannot open input file \"" + dir + "/absent\": No such file or directory");
    EXPECT_EQ(MessageOf([&] { WriteFile(dir + "/no-dir\xc0\xafout", "x"); }),
              "Cannot open output file \"" + dir + "/no-dir/out\": No such file or directory");
}

TEST(FileIO, PathWithANulInsideOpensNothing) {
    const std::string dir = TempDir() + "/nul-paths";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    WriteAll(dir + "/A.bin", kBinary);
    // A NUL byte and an overlong NUL: the file before it is neither read
    // nor truncated, and the message shows the path whole.
    struct Case {
        std::string tail;
        std::string shown;
    };
    const Case cases[] = {{std::string("\0.other", 7), "\\u0000.other"}, {"\xc0\x80.other", "\xc0\x80.other"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        std::vector<char> bytes;
        EXPECT_EQ(MessageOf([&] { ReadFile(dir + "/A.bin" + c.tail, bytes); }),
                  "Cannot open input file \"" + dir + "/A.bin" + c.shown + "\": Invalid argument");
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(MessageOf([&] { WriteFile(dir + "/A.bin" + c.tail, "x"); }),
                  "Cannot open output file \"" + dir + "/A.bin" + c.shown + "\": Invalid argument");
        const std::vector<char> kept = ReadAll(dir + "/A.bin");
        EXPECT_EQ(std::string(kept.begin(), kept.end()), kBinary);
    }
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

    // A FIFO without a reader fails at the open instead of waiting for one.
    const std::string fifo = TempPath(".fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(MessageWithin([&] { WriteFile(fifo, "x"); }),
              "Cannot open output file \"" + fifo + "\": No such device or address");
}

TEST(WriteFile, WriteThatFailsPartWayLeavesTheShortenedFile) {
    constexpr rlim_t kLimit = 1000;
    // A short text fails when the close flushes it, a long one in the write.
    for (size_t size : {size_t(2500), size_t(1) << 20}) {
        SCOPED_TRACE(size);
        std::string bytes(size, 'x');
        for (size_t i = 0; i < size; i += 7) bytes[i] = static_cast<char>('a' + i % 26);
        const std::string path = TempPath(".out");
        WriteAll(path, std::string(5000, 'o'));
        EXPECT_EQ(MessageWithin([&] {
                      signal(SIGXFSZ, SIG_IGN);
                      const rlimit limit = {kLimit, kLimit};
                      setrlimit(RLIMIT_FSIZE, &limit);
                      WriteFile(path, bytes);
                  }),
                  "Cannot write output file \"" + path + "\": File too large");
        const std::vector<char> written = ReadAll(path);
        EXPECT_EQ(std::string(written.begin(), written.end()), bytes.substr(0, kLimit));
    }
}

}  // namespace
