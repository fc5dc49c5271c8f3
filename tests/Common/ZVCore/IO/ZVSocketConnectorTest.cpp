/*
 * Tests the blocking-call connect of the socket connector against loopback listeners: the socket's
 * blocking mode, the peer's name, binding to a client address and port, TCP_NODELAY, and each
 * failure code with the time it may take. The last test runs in a forked child that, in a private
 * mount namespace, binds a hosts file of its own over /etc/hosts so that one test name resolves to
 * two loopback addresses, and listens on the second only. The child reports through its exit
 * status which ChildOutcome it reached, and the parent skips when no namespace could be made.
 */
#include "ZVSocketConnector.h"

#include "LoopbackListener.h"
#include "ZVResultCodes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zvtest::LoopbackListener;

// Returns the remote port in host order, read as an IPv4 address; if getpeername fails the address
// stays zeroed and 0 comes back.
int peerPort(int socket)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

TEST(SocketConnector, ConnectsABlockingSocketAndNamesThePeer)
{
    LoopbackListener listener;
    ZVSocketConnector connector;
    ASSERT_EQ(connector.Connect("127.0.0.1", listener.port(), true, 5, nullptr, 0, false), eRC_Success);
    ASSERT_TRUE(connector.IsConnected());
    EXPECT_EQ(connector.GetConnectionName(), "127.0.0.1:" + std::to_string(listener.port()));
    // A blocking connect leaves O_NONBLOCK clear.
    EXPECT_EQ(::fcntl(connector.GetConnectedSocket(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(peerPort(connector.GetConnectedSocket()), listener.port());

    ZVScopedFd const server = listener.accept();
    connector.Disconnect();
    EXPECT_FALSE(connector.IsConnected());
    // After Disconnect the socket is -1 but the connection name is kept.
    EXPECT_EQ(connector.GetConnectedSocket(), -1);
    EXPECT_EQ(connector.GetConnectionName(), "127.0.0.1:" + std::to_string(listener.port()));
    char byte = 0;
    // A read of 0 means the server saw end of stream, so Disconnect closed the socket.
    EXPECT_EQ(::read(server.get(), &byte, 1), 0);
}

TEST(SocketConnector, BindsToTheClientAddressAndPortFirst)
{
    LoopbackListener listener;
    // A free port: held a moment to learn it, then let go for the connector.
    int clientPort = 0;
    zvtest::holdClosedPort(clientPort).reset();
    ZVSocketConnector connector;
    ASSERT_EQ(connector.Connect("127.0.0.1", listener.port(), false, 5, "127.0.0.1",
                                static_cast<unsigned short>(clientPort), false),
              eRC_Success);
    ZVScopedFd const server = listener.accept();
    // The server sees the client port chosen above, so the connector bound before connecting.
    EXPECT_EQ(peerPort(server.get()), clientPort);
}

TEST(SocketConnector, ConnectedSocketsSendSmallSegmentsWithoutDelay)
{
    struct Case
    {
        char const* clientHost;
        bool blocking;
    };
    // Covers a blocking unbound connect and a non-blocking bound one; client port 0 lets the
    // system choose.
    Case const cases[] = {{.clientHost = nullptr, .blocking = true}, {.clientHost = "127.0.0.1", .blocking = false}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.clientHost != nullptr ? "bound" : "unbound");
        LoopbackListener listener;
        ZVSocketConnector connector;
        ASSERT_EQ(connector.Connect("127.0.0.1", listener.port(), c.blocking, 5, c.clientHost, 0, false), eRC_Success);
        int noDelay = 0;
        socklen_t length = sizeof noDelay;
        ASSERT_EQ(::getsockopt(connector.GetConnectedSocket(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
        EXPECT_NE(noDelay, 0);
    }
}

// Each failure with its code, and how long it may take: the time-out is
// per address, and 0 only looks whether the connect completed at once.
TEST(SocketConnector, FailuresAndTheConnectTimeOut)
{
    LoopbackListener full(0, 0);
    ZVSocketConnector queued;
    ASSERT_EQ(queued.Connect("127.0.0.1", full.port(), false, 5, nullptr, 0, false), eRC_Success);
    int closed = 0;
    // Nothing listens on the port stored in closed, so a connect there is refused well within 2 s.
    ZVScopedFd const held = zvtest::holdClosedPort(closed);
    struct Case
    {
        char const* what;
        char const* host;
        int port;
        unsigned long timeout;
        char const* clientHost;
        bool ipv4Only;
        unsigned long expected;
        // The elapsed time must lie in [atLeast, below), e.g. 900 ms to 3 s for a 1 s time-out on
        // a pending connect.
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
    };
    Case const cases[] = {
        {"nothing listens", "127.0.0.1", closed, 5, nullptr, false, eRC_Fail, 0ms, 2s},
        {"no such host", "", 4940, 5, nullptr, false, eRC_ResolveFailed, 0ms, 2s},
        {"IPv6 with IPv4 only", "::1", 4940, 5, nullptr, true, eRC_ResolveFailed, 0ms, 2s},
        {"client address not ours", "127.0.0.1", full.port(), 5, "192.0.2.1", false, eRC_Fail, 0ms, 2s},
        {"pending, 1 s", "127.0.0.1", full.port(), 1, nullptr, false, eRC_Fail, 900ms, 3s},
        {"pending, 0 s", "127.0.0.1", full.port(), 0, nullptr, false, eRC_Fail, 0ms, 500ms},
    };
    for (Case const& c : cases) {
        ZVSocketConnector connector;
        auto const start = Clock::now();
        EXPECT_EQ(connector.Connect(c.host, static_cast<unsigned short>(c.port), true, c.timeout, c.clientHost, 0,
                                    c.ipv4Only),
                  c.expected)
            << c.what;
        auto const spent = Clock::now() - start;
        EXPECT_GE(spent, c.atLeast) << c.what;
        EXPECT_LT(spent, c.below) << c.what;
        EXPECT_FALSE(connector.IsConnected()) << c.what;
    }
}

// The child's outcomes; kNoNamespace when it may not make a mount namespace.
enum ChildOutcome
{
    // Zero so that the child's success is exit status 0; the others start at 10 to stay apart from
    // it.
    kConnectedToSecond = 0,
    kNoNamespace = 10,
    kNoHostsFile,
    kNotTwoAddresses,
    kNoListener,
    kConnectFailed,
    kWrongPeer,
};

char const kTwoAddresses[] = "zv-two-addresses.test";

// The name's two addresses, in the resolver's order.
std::vector<std::string> addressesOf(char const* name)
{
    addrinfo hints{};
    // IPv4 and one socket type, so each address in the hosts file is listed once.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::vector<std::string> found;
    // An empty result is what the caller treats as not two addresses.
    if (::getaddrinfo(name, nullptr, &hints, &list) != 0)
        return found;
    for (addrinfo const* entry = list; entry != nullptr; entry = entry->ai_next) {
        char text[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in const*>(entry->ai_addr)->sin_addr, text, sizeof text);
        found.emplace_back(text);
    }
    ::freeaddrinfo(list);
    return found;
}

// A hosts file of its own, seen only in a private mount namespace, gives
// the name two loopback addresses.
ChildOutcome useTwoAddressHostsFile()
{
    // Making the root mount recursively private keeps the bind mount below from reaching any other
    // mount namespace.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return kNoNamespace;
    char path[] = "/tmp/zv-hosts-XXXXXX";
    ZVScopedFd file(::mkstemp(path));
    std::string const hosts = std::string("127.0.0.3 ") + kTwoAddresses + "\n127.0.0.1 " + kTwoAddresses + "\n";
    bool const written = file && ::write(file.get(), hosts.data(), hosts.size()) == static_cast<ssize_t>(hosts.size());
    bool const mounted = written && ::mount(path, "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
    ::unlink(path);
    return mounted ? kConnectedToSecond : kNoHostsFile;
}

// Listens on the second address only, so that the first refuses.
ChildOutcome connectThroughTwoAddresses()
{
    if (ChildOutcome const made = useTwoAddressHostsFile(); made != kConnectedToSecond)
        return made;
    std::vector<std::string> const addresses = addressesOf(kTwoAddresses);
    if (addresses.size() != 2)
        return kNotTwoAddresses;
    // Listening only on the second address makes a connect to the first refused; port 0 is
    // replaced by the system's choice, read back with getsockname.
    ZVScopedFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, addresses[1].c_str(), &address.sin_addr);
    socklen_t length = sizeof address;
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener.get(), 4) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return kNoListener;
    int const port = ntohs(address.sin_port);
    ZVSocketConnector connector;
    if (connector.Connect(kTwoAddresses, static_cast<unsigned short>(port), true, 5, nullptr, 0, true) != eRC_Success)
        return kConnectFailed;
    // Success only if the connection is to the second address, so the first was tried and passed
    // over.
    return connector.GetConnectionName() == addresses[1] + ":" + std::to_string(port) ? kConnectedToSecond : kWrongPeer;
}

TEST(SocketConnector, TriesEachResolvedAddressOfANameInTurn)
{
    // The namespace and hosts file change only the child, so the test process's own view stays as
    // it was.
    pid_t const child = ::fork();
    ASSERT_NE(child, -1);
    // _exit leaves the process without running the destructors and exit handlers copied from the
    // parent.
    if (child == 0)
        ::_exit(connectThroughTwoAddresses());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoNamespace)
        GTEST_SKIP() << "no private mount namespace for a hosts file of the test's own";
    EXPECT_EQ(WEXITSTATUS(status), kConnectedToSecond);
}

} // namespace
