// The passthrough copy as the job flow calls it, raw to a loopback printer:
// a print file and print data through a pipe arrive whole, and a job whose
// data cannot be read is never handed on as complete.
#include "BackendTestSupport.h"
#include "LoopbackListener.h"
#include "TempDir.h"
#include "ZVFdIO.h"
#include "ZVScopedFd.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using zvtest::checkArgs;
using zvtest::TestBackend;

// Deleter for ScopedFile, so each stream is closed on every way out of a case, including an ASSERT
// that returns early.
struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using ScopedFile = std::unique_ptr<std::FILE, FileCloser>;

// Each byte depends on its index, and the at / 509 term shifts the pattern every 509 bytes, so a
// block that is lost or repeated shows as a mismatch. For example, index 0 gives 0 and index 509
// gives 509 * 13 + 1 = 6618, which is 218 once cut to a byte.
std::string job(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at < size; ++at)
        bytes[at] = static_cast<char>(at * 13 + at / 509);
    return bytes;
}

class PassthroughCopyTest : public ::testing::Test
{
protected:
    // With SIGPIPE ignored, a write to a closed printer socket fails with an error instead of
    // ending the test process. TearDown restores the default.
    void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
    void TearDown() override { std::signal(SIGPIPE, SIG_DFL); }

    // The backend for a raw printer on the listener's port.
    bool takeArguments(TestBackend& backend, zvtest::LoopbackListener const& printer)
    {
        // The port comes from the listener, so the backend connects to the loopback printer of
        // this case.
        std::string const uri = "zvpmon://127.0.0.1:" + std::to_string(printer.port()) + "/P1//HP/M1/0";
        return checkArgs(backend, {uri, "12", "alice", "Report", "1", ""});
    }

    zvtest::TempDir folder;
};

TEST_F(PassthroughCopyTest, APrintFileAndDataFromAPipeArriveWhole)
{
    enum class Source
    {
        kFile,
        kPipe,
    };
    struct SourceCase
    {
        char const* name;
        Source source;
        std::size_t size;
    };
    // Both large cases are 3 MiB plus 17 bytes, (3 << 20) + 17 = 3145745. The one-byte and empty
    // cases check the edges.
    SourceCase const cases[] = {
        {"file", Source::kFile, (3 << 20) + 17},
        {"pipe", Source::kPipe, (3 << 20) + 17},
        {"one byte from a file", Source::kFile, 1},
        {"empty pipe", Source::kPipe, 0},
    };
    for (SourceCase const& c : cases) {
        std::string const bytes = job(c.size);
        zvtest::LoopbackListener printer(
            {zvtest::ListenerStep::accept(), zvtest::ListenerStep::read(bytes.size() + 1)});
        TestBackend backend;
        ASSERT_TRUE(takeArguments(backend, printer)) << c.name;
        ScopedFile file;
        std::thread writer;
        if (c.source == Source::kFile) {
            zvtest::writeFile(folder.file("job"), bytes);
            file.reset(std::fopen(folder.file("job").c_str(), "r"));
        } else {
            int ends[2] = {-1, -1};
            ASSERT_EQ(::pipe(ends), 0) << c.name;
            file.reset(::fdopen(ends[0], "r"));
            // The writer runs beside the copy because 3 MiB does not fit a pipe's buffer. Closing
            // the owned write end gives the reader its end of file.
            writer = std::thread([&bytes, in = ends[1]] {
                ZVScopedFd const owned(in);
                zvWriteAll(owned.get(), bytes);
            });
        }
        ASSERT_TRUE(file) << c.name;
        EXPECT_TRUE(backend.SendJobToPrinter(file.get())) << c.name;
        if (writer.joinable())
            writer.join();
        // Compared with == so that a failure does not print megabytes of bytes.
        EXPECT_TRUE(printer.received() == bytes) << c.name;
        EXPECT_EQ(backend.status.text(), "") << c.name;
    }
}

TEST_F(PassthroughCopyTest, DataThatCannotBeReadEndsTheCopyBeforeTheJobIsComplete)
{
    zvtest::LoopbackListener printer({zvtest::ListenerStep::accept(), zvtest::ListenerStep::read(1)});
    TestBackend backend;
    ASSERT_TRUE(takeArguments(backend, printer));
    // A folder opens for reading, but reading it fails (EISDIR).
    ScopedFile const file(std::fopen(folder.path().c_str(), "r"));
    ASSERT_TRUE(file);
    // The copy must report failure, and the printer must receive no byte of the job.
    EXPECT_FALSE(backend.SendJobToPrinter(file.get()));
    EXPECT_EQ(printer.received(), "");
}

} // namespace
