/*
 * Checks the support helpers against the real system: each test drives one helper through the
 * calls it wraps, then looks at what the system shows, such as the environment, a folder's mode,
 * bytes on a pipe, a child's status or what a socket peer gets. connectTo and readToEnd give the
 * listener tests a plain IPv4 client that reports errno values instead of throwing.
 */
#include "CapturedStream.h"
#include "ChildProcess.h"
#include "LoopbackListener.h"
#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using zvtest::ListenerStep;

// Looks the variable up afresh on each call; an empty value gives an empty string, not nullopt, so
// set-and-empty stays apart from unset.
std::optional<std::string> env(char const* name)
{
    char const* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

TEST(ScopedEnv, SetsOrUnsetsForItsScopeAndPutsTheOldStateBack)
{
    struct Case
    {
        char const* before; // null: unset
        char const* during;
    };
    // The first four cases pair set and unset, before and during the inner scope, in every way;
    // the last checks that an empty old value comes back set, not unset.
    for (Case const c : {Case{.before = nullptr, .during = "x"}, Case{.before = "old", .during = "new"},
                         Case{.before = "old", .during = nullptr}, Case{.before = nullptr, .during = nullptr},
                         Case{.before = "", .during = "x"}}) {
        std::optional<zvtest::ScopedEnv> outer;
        outer.emplace("ZVTEST_SCOPED", c.before);
        {
            zvtest::ScopedEnv const inner("ZVTEST_SCOPED", c.during);
            EXPECT_EQ(env("ZVTEST_SCOPED"), c.during ? std::optional<std::string>(c.during) : std::nullopt);
        }
        EXPECT_EQ(env("ZVTEST_SCOPED"), c.before ? std::optional<std::string>(c.before) : std::nullopt);
        outer.reset();
        // outer puts back the state from before the case, which this expects to be unset, so each
        // case starts from the same state.
        EXPECT_EQ(env("ZVTEST_SCOPED"), std::nullopt);
    }
}

TEST(TempDir, IsPrivateAndGoesWithEverythingInIt)
{
    std::string path;
    {
        zvtest::TempDir const dir;
        path = dir.path();
        // mkdtemp creates the folder 0700, which is owner_all and nothing else.
        EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
        std::filesystem::create_directories(dir.file("a/b"));
        zvtest::writeFile(dir.file("a/b/c"), "one\ntwo\n");
        EXPECT_EQ(zvtest::readLines(dir.file("a/b/c")), (std::vector<std::string>{"one", "two"}));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The mode of the entry itself: a link's own bits, not its target's.
TEST(TempDir, ModeOfReadsTheEntryItselfAndZeroForNone)
{
    zvtest::TempDir const dir;
    zvtest::writeFile(dir.file("file"), "x");
    std::filesystem::permissions(dir.file("file"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    std::filesystem::create_symlink(dir.file("file"), dir.file("link"));
    EXPECT_EQ(zvtest::modeOf(dir.file("file")), 0440u);
    // lstat reports the link itself, whose bits on Linux are 0777, not the 0440 of its target.
    EXPECT_EQ(zvtest::modeOf(dir.file("link")), 0777u);
    EXPECT_EQ(zvtest::modeOf(dir.file("none")), 0u);
}

// A pipe stands in for the descriptor, so the test sees where bytes go
// before, during and after the capture.
TEST(CapturedStream, TakesOverADescriptorForItsScopeOnly)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "before ", 7), 7);
    {
        zvtest::CapturedStream const capture(ends[1]);
        ASSERT_EQ(::write(ends[1], "during", 6), 6);
        std::fputs(" and more", capture.file());
        EXPECT_EQ(capture.text(), "during and more");
        ASSERT_EQ(::write(ends[1], "!", 1), 1);
        EXPECT_EQ(capture.text(), "during and more!");
    }
    ASSERT_EQ(::write(ends[1], "after", 5), 5);
    // The write end is closed first, so the one read below cannot block on an empty pipe.
    ZVScopedFd(ends[1]).reset();
    ZVScopedFd const reader(ends[0]);
    char buffer[64];
    ssize_t const got = ::read(reader.get(), buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0))), "before after");
}

TEST(ChildProcess, RunsAnArgumentVectorAndCollectsStatusAndBothStreams)
{
    struct Case
    {
        std::vector<std::string> argv;
        int exitStatus = 0;
        std::string out{};
        bool saysSomethingOnStderr = false;
    };
    // echo joins its arguments with spaces; ls exits 2 when a path named on its command line
    // cannot be found; a program that cannot be started is expected to give exitStatus -1.
    for (Case const& c : {Case{.argv = {"echo", "a b", "c"}, .exitStatus = 0, .out = "a b c\n"},
                          Case{.argv = {"ls", "/nonexistent-zvtest"}, .exitStatus = 2, .saysSomethingOnStderr = true},
                          Case{.argv = {"no-such-program-zvtest"}, .exitStatus = -1}}) {
        zvtest::ChildResult const result = zvtest::runChild(c.argv[0], c.argv);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.argv[0];
        EXPECT_EQ(result.out, c.out) << c.argv[0];
        // Only whether stderr has text is checked, not its wording.
        EXPECT_EQ(!result.err.empty(), c.saysSomethingOnStderr) << c.argv[0];
    }
}

// The child's argv[0] is the test's, not the program's path.
TEST(ChildProcess, PassesArgvZeroAsGiven)
{
    // Python prints the first NUL-separated field of /proc/self/cmdline, which is the argv[0] the
    // child got, not the interpreter's path.
    zvtest::ChildResult const result = zvtest::runChild(
        ZV_TEST_PYTHON, {"given-name", "-c", "print(open('/proc/self/cmdline').read().split('\\0')[0])"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "given-name\n");
}

// A child that never ends on the stop signal is killed after the grace
// time, so a lost signal cannot hang a test; the stacks it hung in come
// with its error output.
TEST(ChildProcess, StopKillsAChildThatIgnoresTheSignalAndTellsWhereItHung)
{
    zvtest::TempDir const dir;
    std::string const ready = dir.file("ready");
    // The shell ignores TERM, creates the file that $0 names, then execs sleep, which keeps the
    // ignored disposition; waiting for that file makes sure the trap is in place before stop.
    zvtest::ChildProcess child("sh", {"sh", "-c", "trap '' TERM; : > \"$0\"; exec sleep 60", ready});
    ASSERT_TRUE(child.awaitFile(ready, std::chrono::seconds(30)));
    auto const started = std::chrono::steady_clock::now();
    zvtest::ChildResult const result = child.stop();
    EXPECT_EQ(result.signal, SIGKILL);
    // The 30 s bound only guards against a hang; the message checked below names a 10 s grace.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_NE(result.err.find("still running 10 s after the stop signal"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("#0 "), std::string::npos) << result.err;
}

TEST(PeerProcess, IsReadyOnceItsReadyFileIsInPlaceAndStopsBySignal)
{
    zvtest::TempDir const dir;
    std::string const ready = dir.file("ready");
    // The port goes into a .part file that is then renamed into place, so the ready file never
    // shows up half written; the test expects port() to read 4711 from it.
    zvtest::PeerProcess peer({ZV_TEST_PYTHON, "-c",
                              "import os, sys, time\n"
                              "time.sleep(0.2)\n"
                              "open(sys.argv[1] + '.part', 'w').write('4711\\n')\n"
                              "os.rename(sys.argv[1] + '.part', sys.argv[1])\n"
                              "print('up', flush=True)\n"
                              "time.sleep(60)\n",
                              ready},
                             ready);
    ASSERT_TRUE(peer.ready());
    EXPECT_EQ(peer.port(), 4711u);
    // Python's default action for SIGTERM ends it at once, so the result carries the signal and no
    // exit status.
    zvtest::ChildResult const result = peer.stop(SIGTERM);
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_EQ(result.exitStatus, -1);
    EXPECT_EQ(result.out, "up\n");
}

// Without a time-out a peer is waited for as long as it runs: one that
// ends without its ready file is not ready at once.
TEST(PeerProcess, IsNotReadyWhenItEndsOrTimesOutFirst)
{
    zvtest::TempDir const dir;
    struct Case
    {
        std::vector<std::string> argv;
        std::optional<std::chrono::milliseconds> timeout;
    };
    // The cases are a program that ends at once with a long timeout, one that outlives a short
    // timeout, and one that ends with no timeout; each must give up within 5 s.
    for (Case const& c : {Case{{"true"}, 10s}, Case{{"sleep", "60"}, 100ms}, Case{{"true"}, std::nullopt}}) {
        auto const start = std::chrono::steady_clock::now();
        zvtest::PeerProcess const peer(c.argv, dir.file("never"), c.timeout);
        EXPECT_FALSE(peer.ready()) << c.argv[0];
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.argv[0];
    }
}

// On success the descriptor passes to the caller through release; on failure the result is minus
// errno, so a refusal reads as -ECONNREFUSED.
int connectTo(int port)
{
    ZVScopedFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return -errno;
    return fd.release();
}

std::string readToEnd(int fd, int& error)
{
    std::string data;
    char chunk[256];
    ssize_t got;
    // recv returns 0 at an orderly end and -1 on an error such as a reset; error keeps errno only
    // in the second case.
    while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
        data.append(chunk, static_cast<std::size_t>(got));
    error = got < 0 ? errno : 0;
    return data;
}

TEST(LoopbackListener, PlaysItsScriptReadingUpToTheMarkerAndWritingInPieces)
{
    // The status line is 17 bytes, so it goes out in pieces of 4, 4, 4, 4 and 1 bytes, with 50 ms
    // between them.
    zvtest::LoopbackListener server({ListenerStep::accept(), ListenerStep::readUntil("\r\n\r\n"),
                                     ListenerStep::write("HTTP/1.1 200 OK\r\n", 4, 50ms), ListenerStep::close()});
    int const client = connectTo(server.port());
    ASSERT_GE(client, 0);
    std::string const request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(::send(client, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    char first[64];
    // The 50 ms pause is expected to keep the second piece apart, so one recv returns exactly 4
    // bytes.
    EXPECT_EQ(::recv(client, first, sizeof first, 0), 4) << "the first piece alone";
    int error = -1;
    EXPECT_EQ(std::string(first, 4) + readToEnd(client, error), "HTTP/1.1 200 OK\r\n");
    // A close step ends the stream in order, so the loop stops on 0 and error stays 0.
    EXPECT_EQ(error, 0) << "an orderly end";
    EXPECT_EQ(server.received(), request);
    ZVScopedFd(client).reset();
}

TEST(LoopbackListener, ResetsAfterReadingTheGivenCount)
{
    zvtest::LoopbackListener server(
        {ListenerStep::accept(), ListenerStep::read(3), ListenerStep::delay(20ms), ListenerStep::reset()});
    int const client = connectTo(server.port());
    ASSERT_GE(client, 0);
    ASSERT_EQ(::send(client, "abcdef", 6, 0), 6);
    EXPECT_EQ(server.received(), "abc");
    int error = 0;
    EXPECT_EQ(readToEnd(client, error), "");
    // The reset step shows on the client as recv failing with ECONNRESET, not as an orderly end.
    EXPECT_EQ(error, ECONNRESET);
    ZVScopedFd(client).reset();
}

TEST(LoopbackListener, HandsConnectionsOutOnAGivenPortUntilShutDown)
{
    int port = 0;
    {
        // port starts at 0, so an ephemeral port is chosen and written back; it stays bound but
        // not listening until held goes.
        ZVScopedFd const held = zvtest::holdClosedPort(port);
        EXPECT_EQ(connectTo(port), -ECONNREFUSED);
    }
    zvtest::LoopbackListener listener(port);
    EXPECT_EQ(listener.port(), port);
    int const client = connectTo(port);
    ASSERT_GE(client, 0);
    // The kernel completes the connection before accept is called, so this accept takes the one
    // already queued.
    EXPECT_TRUE(listener.accept().valid());
    ZVScopedFd(client).reset();
    listener.shutdown();
    EXPECT_FALSE(listener.accept().valid());
}

} // namespace
