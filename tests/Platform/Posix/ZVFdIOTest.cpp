/*
 * Tests zvReadAll, zvWriteAll and zvReadToEnd on pipes and socket pairs. smallBufferPair shrinks
 * the socket buffers so a large transfer takes many partial reads and writes. pattern gives
 * content whose bytes vary with position, so any lost or reordered byte shows, and
 * IgnoredBrokenPipe lets a write to a closed peer fail with EPIPE instead of ending the test. One
 * test sends SIGUSR1 to both ends throughout a 1 MiB transfer to check that interrupted calls go
 * on. The others check how zvReadAll reports a full buffer, an early end and a failure, and how
 * zvReadToEnd treats its limit.
 */
#include "ZVFdIO.h"
#include "ScopedSignalHandler.h"
#include "ZVScopedFd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

// A handler that does nothing, so the signal only interrupts a blocking call instead of ending the
// process.
extern "C" void ignoreSignal(int) {}

// A write to a closed peer fails with EPIPE instead of ending the test.
class IgnoredBrokenPipe
{
public:
    // Saves the previous disposition so the destructor can put it back.
    IgnoredBrokenPipe() { m_saved = std::signal(SIGPIPE, SIG_IGN); }
    ~IgnoredBrokenPipe() { std::signal(SIGPIPE, m_saved); }
    IgnoredBrokenPipe(IgnoredBrokenPipe const&) = delete;
    IgnoredBrokenPipe& operator=(IgnoredBrokenPipe const&) = delete;

private:
    void (*m_saved)(int) = SIG_DFL;
};

// Small socket buffers, so that a large transfer is cut into short reads
// and writes.
ZVFdPair smallBufferPair()
{
    ZVFdPair ends;
    EXPECT_TRUE(zvMakeSocketPair(ends, AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC));
    // The setsockopt results are not checked; the transfers must come out correct whatever buffer
    // size the kernel actually uses.
    int const size = 4096;
    ::setsockopt(ends.first.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(ends.second.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    return ends;
}

std::string pattern(std::size_t size)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>(i * 7 + i / 251);
    return text;
}

TEST(FdIO, WholeTransfersSurviveShortTransfersAndSignals)
{
    // Installed for SIGUSR1 for the length of the test, so the signals interrupt blocking calls
    // without killing the threads.
    zvtest::ScopedSignalHandler const interrupting(SIGUSR1, ignoreSignal);
    ZVFdPair ends = smallBufferPair();
    std::string const sent = pattern(1 << 20);
    std::atomic<bool> done = false;
    pthread_t const reader = ::pthread_self();
    std::thread writer([&] {
        EXPECT_TRUE(zvWriteAll(ends.second.get(), sent));
        // Closes the write end once everything is sent.
        ends.second.reset();
    });
    pthread_t const writing = writer.native_handle();
    // Every 200 microseconds, until the read has finished, both the reading thread and the writing
    // thread get SIGUSR1.
    std::thread signaller([&] {
        while (!done) {
            ::pthread_kill(reader, SIGUSR1);
            ::pthread_kill(writing, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::string received(sent.size(), '\0');
    ZVReadResult const result = zvReadAll(ends.first.get(), received.data(), received.size());
    // Stops the signaller. The writer is done, or finishes on its own, once the reader has taken
    // every byte.
    done = true;
    writer.join();
    signaller.join();
    EXPECT_EQ(result.end, ZVReadEnd::kFilled);
    EXPECT_EQ(result.count, sent.size());
    // EXPECT_TRUE on == keeps a failure from printing both 1 MiB strings.
    EXPECT_TRUE(received == sent);
}

TEST(FdIO, ReadAllTellsFullFromEndOfStreamFromFailure)
{
    struct Case
    {
        char const* name;
        std::string written;
        bool closeWriter;
        bool readFromWriteEnd;
        ZVReadEnd end;
        std::size_t count;
    };
    // The buffer is 4 bytes throughout. Four bytes, or more waiting, fill it. Fewer bytes followed
    // by a closed writer end the stream with the count read. Reading from the write end of a pipe
    // fails with EBADF.
    Case const cases[] = {
        {.name = "exactly full",
         .written = "abcd",
         .closeWriter = false,
         .readFromWriteEnd = false,
         .end = ZVReadEnd::kFilled,
         .count = 4},
        {.name = "more waiting",
         .written = "abcdef",
         .closeWriter = false,
         .readFromWriteEnd = false,
         .end = ZVReadEnd::kFilled,
         .count = 4},
        {.name = "stream ends short",
         .written = "ab",
         .closeWriter = true,
         .readFromWriteEnd = false,
         .end = ZVReadEnd::kEndOfStream,
         .count = 2},
        {.name = "stream ends at once",
         .written = "",
         .closeWriter = true,
         .readFromWriteEnd = false,
         .end = ZVReadEnd::kEndOfStream,
         .count = 0},
        {.name = "descriptor not readable",
         .written = "",
         .closeWriter = false,
         .readFromWriteEnd = true,
         .end = ZVReadEnd::kFailed,
         .count = 0},
    };
    for (Case const& c : cases) {
        ZVFdPair ends;
        ASSERT_TRUE(zvMakePipe(ends, O_CLOEXEC));
        ASSERT_TRUE(zvWriteAll(ends.second.get(), c.written));
        if (c.closeWriter)
            ends.second.reset();
        char buffer[4] = {};
        int const from = c.readFromWriteEnd ? ends.second.get() : ends.first.get();
        errno = 0;
        ZVReadResult const result = zvReadAll(from, buffer, sizeof buffer);
        EXPECT_EQ(result.end, c.end) << c.name;
        EXPECT_EQ(result.count, c.count) << c.name;
        // The bytes reported as read match the start of what was written.
        EXPECT_EQ(std::string(buffer, result.count), c.written.substr(0, result.count)) << c.name;
        if (c.end == ZVReadEnd::kFailed) {
            EXPECT_EQ(errno, EBADF) << c.name;
        }
    }
}

TEST(FdIO, WriteAllFailsWhenThePeerIsGone)
{
    IgnoredBrokenPipe const ignored;
    ZVFdPair ends;
    ASSERT_TRUE(zvMakeSocketPair(ends, AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC));
    ends.first.reset();
    errno = 0;
    EXPECT_FALSE(zvWriteAll(ends.second.get(), "lost"));
    EXPECT_EQ(errno, EPIPE);
}

TEST(FdIO, ReadToEndKeepsEverythingUpToTheLimitAndNoMore)
{
    struct Case
    {
        std::size_t size;
        std::size_t limit;
        bool read;
    };
    // The limit is inclusive: 100000 bytes with a limit of 100000 are read, and one byte more is
    // refused.
    Case const cases[] = {
        {.size = 0, .limit = 0, .read = true},
        {.size = 100000, .limit = 100000, .read = true},
        {.size = 100001, .limit = 100000, .read = false},
        {.size = 200000, .limit = 1000000, .read = true},
    };
    IgnoredBrokenPipe const ignored; // the reader may stop before the writer
    for (Case const& c : cases) {
        ZVFdPair ends = smallBufferPair();
        std::string const sent = pattern(c.size);
        std::thread writer([&] {
            zvWriteAll(ends.second.get(), sent);
            ends.second.reset();
        });
        std::vector<unsigned char> received;
        bool const read = zvReadToEnd(ends.first.get(), c.limit, received);
        // Closing the read end lets a writer still blocked after a refused read fail with EPIPE
        // and return, so the join can finish.
        ends.first.reset();
        writer.join();
        EXPECT_EQ(read, c.read) << c.size << " bytes, limit " << c.limit;
        if (c.read) {
            EXPECT_TRUE(std::string(received.begin(), received.end()) == sent) << c.size;
        } else {
            // On refusal, the bytes kept never exceed the limit.
            EXPECT_LE(received.size(), c.limit) << c.size;
        }
    }
}

} // namespace
