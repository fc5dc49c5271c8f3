/*
 * The tests call ZVProtocol_Transport's socket functions and ZVConnectSocketHelperMac directly.
 * They run either on AF_UNIX socket pairs or on TCP connections to a LoopbackListener that plays
 * scripted steps such as accept and write. Each test checks a return value, an errno handed back
 * through an out-parameter, how long a wait lasted, or what the other end saw. The helpers read a
 * socket's blocking flag, its peer port or an end of stream, and close a connection with a reset.
 */
#include "LoopbackListener.h"
#include "ZVConnectSocketHelperMac.h"
#include "ZVProtocol_Transport.h"
#include "ZVScopedFd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using zvtest::ListenerStep;
using zvtest::LoopbackListener;

ZVFdPair streamPair()
{
    ZVFdPair pair;
    EXPECT_TRUE(zvMakeSocketPair(pair, AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC));
    return pair;
}

// If fcntl fails it returns -1, all bits set, so an invalid descriptor reads as non-blocking.
bool isBlocking(int fd)
{
    return (::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
}

// Gives the port in host order, or -1 when getpeername fails, as on an unconnected socket.
int peerPort(int fd)
{
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 ? ntohs(peer.sin_port) : -1;
}

// True when the other end of the pair has seen the stream end.
bool sawEnd(int fd)
{
    // MSG_DONTWAIT keeps this from blocking. recv gives 0 only at end of stream; waiting data (>0)
    // or an open, empty stream (-1, EAGAIN) both give false.
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

void resetWithoutLinger(ZVScopedFd connection)
{
    // Linger on with a zero time makes close abort the connection with a reset. The connection is
    // taken by value, so it closes, and resets, when the function returns.
    linger const abort{.l_onoff = 1, .l_linger = 0};
    ASSERT_EQ(::setsockopt(connection.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
}

TEST(zvReceiveAllData, ASilentPeerEndsEachWaitAfterTheTimeOutOnAnySocket)
{
    for (bool const blocking : {true, false}) {
        ZVFdPair pair = streamPair();
        if (!blocking) {
            ASSERT_EQ(::fcntl(pair.first.get(), F_SETFL, O_NONBLOCK), 0);
        }
        // Three of the eight bytes arrive and no more, so the call must time out after its one
        // second while keeping the bytes it got.
        ASSERT_EQ(::write(pair.second.get(), "abc", 3), 3);
        char buffer[8] = {};
        auto const start = Clock::now();
        EXPECT_EQ(ZVProtocol_Transport::zvReceiveAllData(buffer, 8, pair.first.get(), 1, 0),
                  ZVProtocol_Transport::kTimedOut)
            << blocking;
        auto const waited = Clock::now() - start;
        EXPECT_GE(waited, 900ms) << blocking;
        EXPECT_LT(waited, 5s) << blocking;
        EXPECT_EQ(std::string(buffer, 3), "abc") << blocking;
    }
}

TEST(zvReceiveAllData, APeerThatClosesGivesMinusOneAtOnce)
{
    ZVFdPair pair = streamPair();
    ASSERT_EQ(::write(pair.second.get(), "abc", 3), 3);
    pair.second.reset();
    char buffer[8];
    auto const start = Clock::now();
    // End of stream ends the wait at once with -1, well before the five-second limit, even though
    // three bytes came first.
    EXPECT_EQ(ZVProtocol_Transport::zvReceiveAllData(buffer, 8, pair.first.get(), 5, 0), -1);
    EXPECT_LT(Clock::now() - start, 2s);
}

TEST(zvReceiveAllData, ATimeOutOfZeroLooksOnce)
{
    ZVFdPair pair = streamPair();
    char buffer[8];
    auto const start = Clock::now();
    EXPECT_EQ(ZVProtocol_Transport::zvReceiveAllData(buffer, 8, pair.first.get(), 0, 0),
              ZVProtocol_Transport::kTimedOut);
    EXPECT_LT(Clock::now() - start, 500ms);
}

TEST(zvReceiveAllData, CollectsPiecesUntilTheCountIsThere)
{
    // The listener accepts, then writes the eight bytes in pieces with pauses between them; the
    // call collects all of them and returns 0.
    LoopbackListener peer({ListenerStep::accept(), ListenerStep::write("abcdefgh", 3, 50ms)});
    int socket = -1;
    ASSERT_EQ(ZVProtocol_Transport::zvOpenConnection("127.0.0.1", static_cast<short>(peer.port()), socket), 0);
    ZVScopedFd const owned(socket);
    char buffer[8] = {};
    EXPECT_EQ(ZVProtocol_Transport::zvReceiveAllData(buffer, 8, socket, 2, 0), 0);
    EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
}

TEST(zvReceiveBuffer, TakesWhatOneReceiveGives)
{
    ZVFdPair pair = streamPair();
    ASSERT_EQ(::write(pair.second.get(), "abcde", 5), 5);
    char buffer[16];
    unsigned int length = sizeof buffer;
    // One receive takes the five waiting bytes and writes their count back into length. A null
    // buffer gives -1, and a bad descriptor gives -1 with EBADF in the error out-parameter.
    EXPECT_EQ(ZVProtocol_Transport::zvReceiveBuffer(buffer, length, pair.first.get(), 0, 0, nullptr), 0);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(ZVProtocol_Transport::zvReceiveBuffer(nullptr, length, pair.first.get(), 0, 0, nullptr), -1);
    int error = 0;
    EXPECT_EQ(ZVProtocol_Transport::zvReceiveBuffer(buffer, length, -1, 0, 0, &error), -1);
    EXPECT_EQ(error, EBADF);
}

TEST(zvOpenConnection, GivesABlockingConnectedSocketOrMinusOne)
{
    LoopbackListener listening;
    int closed = 0;
    // closed is set to a port on which connects are refused, as the refused case shows; held is
    // kept for the whole test.
    ZVScopedFd const held = zvtest::holdClosedPort(closed);
    struct Case
    {
        char const* name;
        int port;
        long expected;
    } const cases[] = {
        {"listening", listening.port(), 0},
        {"refused", closed, -1},
    };
    for (auto const& c : cases) {
        int socket = -1;
        EXPECT_EQ(ZVProtocol_Transport::zvOpenConnection("127.0.0.1", static_cast<short>(c.port), socket), c.expected)
            << c.name;
        ZVScopedFd const owned(socket);
        if (c.expected != 0) {
            EXPECT_EQ(socket, -1) << c.name;
            continue;
        }
        // A connected socket comes back in blocking mode and connected to the listener's port; a
        // failed one leaves socket at -1.
        EXPECT_TRUE(isBlocking(socket)) << c.name;
        EXPECT_EQ(peerPort(socket), c.port) << c.name;
    }
}

TEST(zvOpenConnection, ClosesTheSocketItIsGivenFirst)
{
    LoopbackListener listening;
    ZVFdPair pair = streamPair();
    int socket = pair.first.release();
    // The call closes the descriptor already in socket before connecting; the pair's other end
    // seeing end of stream proves it.
    ASSERT_EQ(ZVProtocol_Transport::zvOpenConnection("127.0.0.1", static_cast<short>(listening.port()), socket), 0);
    ZVScopedFd const owned(socket);
    EXPECT_TRUE(sawEnd(pair.second.get()));
}

TEST(zvOpenConnection, RefusesMissingOrUnconvertibleNames)
{
    int socket = -1;
    EXPECT_EQ(ZVProtocol_Transport::zvOpenConnection(static_cast<char const*>(nullptr), 80, socket),
              ZVProtocol_Transport::kNoServer);
    // This is a CFString that the name conversion refuses with kServerNotText; socket stays -1
    // after both failures.
    CFStringRef const cyrillic = CFStringCreateWithCString(nullptr, "\xd0\x94", kCFStringEncodingUTF8);
    EXPECT_EQ(ZVProtocol_Transport::zvOpenConnection(cyrillic, 80, socket), ZVProtocol_Transport::kServerNotText);
    CFRelease(cyrillic);
    EXPECT_EQ(socket, -1);
}

TEST(zvResolveAddresses, GivesTheListOrTheResolversCode)
{
    addrinfo* list = nullptr;
    // A numeric host resolves to an AF_INET entry whose port is stored in network byte order; the
    // caller frees the list with freeaddrinfo.
    ASSERT_EQ(ZVProtocol_Transport::zvResolveAddresses("127.0.0.1", 2938, list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ai_family, AF_INET);
    EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in const*>(list->ai_addr)->sin_port), 2938);
    ::freeaddrinfo(list);
    list = nullptr;
    // The .invalid domain never resolves. The failure returns the resolver's own non-zero code
    // rather than -1, and list stays null.
    long const failed = ZVProtocol_Transport::zvResolveAddresses("no-such-host.invalid", 80, list);
    EXPECT_NE(failed, 0);
    EXPECT_NE(failed, -1) << "the resolver's own code";
    EXPECT_EQ(list, nullptr);
}

TEST(zvSendBuffer, SendsALargeBufferWholeToASlowReader)
{
    ZVFdPair pair = streamPair();
    std::string sent(4 << 20, '\0');
    // The pattern changes with position and with each 4096-byte stretch, so a piece written at the
    // wrong offset or twice makes the strings differ.
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>(i * 7 + i / 4096);
    std::string got;
    std::thread reader([&] {
        char chunk[65536];
        while (got.size() < sent.size()) {
            // The reader sleeps before each read, so the sender meets a full socket buffer and has
            // to send in parts.
            std::this_thread::sleep_for(1ms);
            ssize_t const n = ::read(pair.second.get(), chunk, sizeof chunk);
            if (n <= 0)
                return;
            got.append(chunk, static_cast<std::size_t>(n));
        }
    });
    long const result = ZVProtocol_Transport::zvSendBuffer(pair.first.get(), sent.data(), sent.size(), 0, nullptr);
    reader.join();
    EXPECT_EQ(result, static_cast<long>(sent.size()));
    // Comparing with == inside EXPECT_TRUE keeps gtest from printing two 4 MiB strings on a
    // failure.
    EXPECT_TRUE(got == sent);
}

TEST(zvSendBuffer, NothingToSendIsZeroAndAClosedPeerIsMinusOne)
{
    ZVFdPair pair = streamPair();
    // A null buffer or a zero length returns 0 without sending. After the peer closes, -1 comes
    // back with EPIPE rather than a SIGPIPE.
    EXPECT_EQ(ZVProtocol_Transport::zvSendBuffer(pair.first.get(), nullptr, 5, 0, nullptr), 0);
    EXPECT_EQ(ZVProtocol_Transport::zvSendBuffer(pair.first.get(), "abc", 0, 0, nullptr), 0);
    pair.second.reset();
    int error = 0;
    EXPECT_EQ(ZVProtocol_Transport::zvSendBuffer(pair.first.get(), "abc", 3, 0, &error), -1);
    EXPECT_EQ(error, EPIPE) << "reported, not raised as a signal";
}

TEST(zvCloseConnection, ClosesAndClearsOrRefusesMinusOne)
{
    int socket = -1;
    // -1 is refused with kInvalidArgument. A real descriptor is closed, socket is set to -1, and
    // the peer sees end of stream.
    EXPECT_EQ(ZVProtocol_Transport::zvCloseConnection(socket), ZVProtocol_Transport::kInvalidArgument);
    ZVFdPair pair = streamPair();
    socket = pair.first.release();
    EXPECT_EQ(ZVProtocol_Transport::zvCloseConnection(socket), 0);
    EXPECT_EQ(socket, -1);
    EXPECT_TRUE(sawEnd(pair.second.get()));
}

TEST(zvWaitForSocket, ReadyTimedOutFailedOrThePendingError)
{
    ZVFdPair quiet = streamPair();
    ZVFdPair ready = streamPair();
    ASSERT_EQ(::write(ready.second.get(), "x", 1), 1);
    // The reset comes once the connect has ended, so that the connect sees none of it.
    LoopbackListener resetting;
    int reset = -1;
    ASSERT_EQ(ZVProtocol_Transport::zvOpenConnection("127.0.0.1", static_cast<short>(resetting.port()), reset), 0);
    ZVScopedFd const owned(reset);
    // accept hands the listener's side of the connection to resetWithoutLinger, which closes it
    // with a reset.
    resetWithoutLinger(resetting.accept());
    // Both waits share the signature long(int, unsigned int, int*), so one table can hold either.
    auto const read = &ZVProtocol_Transport::zvWaitDataAvail4Read;
    auto const write = &ZVProtocol_Transport::zvWaitSocketReady4Write;
    struct Case
    {
        char const* name;
        long (*wait)(int, unsigned int, int*);
        int socket;
        unsigned int seconds;
        long expected;
        int error;
    } const cases[] = {
        {"data waiting", read, ready.first.get(), 0, 0, 0},
        {"nothing to read", read, quiet.first.get(), 0, ZVProtocol_Transport::kTimedOut, 0},
        {"room to write", write, quiet.first.get(), 0, 0, 0},
        {"no socket", read, -1, 0, -1, EBADF},
        {"reset by the peer", read, reset, 2, ECONNRESET, ECONNRESET},
    };
    // For the reset row, both the result and the error out-parameter carry ECONNRESET, within the
    // two-second wait.
    for (auto const& c : cases) {
        int error = 0;
        EXPECT_EQ(c.wait(c.socket, c.seconds, &error), c.expected) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST(ZVConnectSocketHelperMac, ConnectsBindsAndNamesTheAddress)
{
    LoopbackListener listening;
    LoopbackListener taken; // a local port in use
    addrinfo* list = nullptr;
    ASSERT_EQ(ZVProtocol_Transport::zvResolveAddresses("127.0.0.1", static_cast<short>(listening.port()), list), 0);
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> const owned(list, ::freeaddrinfo);
    struct Case
    {
        char const* name;
        char const* localHost;
        short localPort;
        bool connects;
        int lastError;
    } const cases[] = {
        {"unbound", nullptr, 0, true, 0},
        {"bound to the loopback host", "127.0.0.1", 0, true, 0},
        {"bound to a port in use", "127.0.0.1", static_cast<short>(taken.port()), false, EADDRINUSE},
    };
    for (auto const& c : cases) {
        // A null local host means no bind; binding to the port the other listener holds fails with
        // EADDRINUSE kept in GetLastError.
        ZVConnectSocketHelperMac helper(list, c.localHost, c.localPort);
        EXPECT_EQ(helper.AttemptConnection(2), c.connects) << c.name;
        EXPECT_EQ(helper.GetLastError(), c.lastError) << c.name;
        // TakeSocket hands over the descriptor, which is valid only after a connection. The
        // connection name is the target's host and port even when the connect fails.
        ZVScopedFd const socket(helper.TakeSocket());
        EXPECT_EQ(socket.valid(), c.connects) << c.name;
        if (c.connects) {
            EXPECT_TRUE(isBlocking(socket.get())) << c.name;
        }
        EXPECT_EQ(helper.GetConnectionName(), "127.0.0.1:" + std::to_string(listening.port())) << c.name;
    }
}

TEST(ZVConnectSocketHelperMac, ARefusedConnectKeepsItsError)
{
    int closed = 0;
    ZVScopedFd const held = zvtest::holdClosedPort(closed);
    addrinfo* list = nullptr;
    ASSERT_EQ(ZVProtocol_Transport::zvResolveAddresses("127.0.0.1", static_cast<short>(closed), list), 0);
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> const owned(list, ::freeaddrinfo);
    ZVConnectSocketHelperMac helper(list, nullptr, 0);
    // A refused connect returns false, keeps ECONNREFUSED as the last error and has no socket to
    // hand out.
    EXPECT_FALSE(helper.AttemptConnection(2));
    EXPECT_EQ(helper.GetLastError(), ECONNREFUSED);
    EXPECT_EQ(helper.TakeSocket(), -1);
}

} // namespace
