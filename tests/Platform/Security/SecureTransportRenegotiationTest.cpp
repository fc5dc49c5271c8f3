// A session against a TLS 1.2 peer over loopback that asks for a second
// handshake inside the session: the session refuses it. Every session of
// both transport revisions is made by this one context set-up.
#include "ChildProcess.h"
#include "SecureTransport.h"
#include "TempDir.h"
#include "TlsTestKit.h"
#include "ZVScopedFd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Blocking I/O on a connected socket: every call moves the whole length.
struct SocketWire
{
    int fd = -1;

    static OSStatus read(SSLConnectionRef connection, void* data, size_t* length)
    {
        int const fd = static_cast<SocketWire const*>(connection)->fd;
        size_t done = 0;
        while (done < *length) {
            ssize_t const got = ::recv(fd, static_cast<char*>(data) + done, *length - done, 0);
            if (got <= 0) {
                *length = done;
                return errSSLClosedAbort;
            }
            done += static_cast<size_t>(got);
        }
        return 0;
    }
    static OSStatus write(SSLConnectionRef connection, void const* data, size_t* length)
    {
        int const fd = static_cast<SocketWire const*>(connection)->fd;
        ssize_t const sent = ::send(fd, data, *length, MSG_NOSIGNAL);
        if (sent <= 0) {
            *length = 0;
            return errSSLClosedAbort;
        }
        *length = static_cast<size_t>(sent);
        return 0;
    }
};

ZVScopedFd connectTo(unsigned port)
{
    ZVScopedFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return ZVScopedFd();
    timeval const wait{.tv_sec = 10, .tv_usec = 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
}

bool writeText(SSLContextRef context, std::string const& text)
{
    size_t written = 0;
    return SSLWrite(context, text.data(), text.size(), &written) == 0 && written == text.size();
}

// Reads until count bytes came or the session failed.
std::string readText(SSLContextRef context, std::size_t count)
{
    std::string text;
    char buffer[64];
    while (text.size() < count) {
        size_t got = 0;
        OSStatus const status = SSLRead(context, buffer, std::min(sizeof buffer, count - text.size()), &got);
        text.append(buffer, got);
        if (status != 0 && status != errSSLWouldBlock)
            break;
    }
    return text;
}

class RenegotiatingPeer
{
public:
    RenegotiatingPeer()
        : m_process({ZV_TEST_PYTHON, ZV_TEST_PEERS_DIR "/renegotiating_tls_peer.py", "--cert-dir",
                     zvtlstest::certificateFolder(), "--cert", "self", "--log", m_dir.file("log.jsonl"), "--ready-file",
                     m_dir.file("ready")},
                    m_dir.file("ready"))
    {
    }
    bool ready() const { return m_process.ready(); }
    unsigned port() const { return m_process.port(); }
    // The events of the peer's log in order, once it has told how the
    // renegotiation it asked for ended (or after five seconds).
    std::vector<std::string> outcome() const
    {
        for (int tries = 0; tries < 100; ++tries) {
            std::vector<std::string> const events = this->events();
            if (!events.empty() && events.back() != "handshake" && events.back() != "line")
                return events;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return events();
    }

private:
    std::vector<std::string> events() const
    {
        std::vector<std::string> found;
        for (std::string const& line : zvtest::readLines(m_dir.file("log.jsonl"))) {
            std::size_t const start = line.find("\"event\": \"") + 10;
            found.push_back(line.substr(start, line.find('"', start) - start));
        }
        return found;
    }

    zvtest::TempDir m_dir;
    zvtest::PeerProcess m_process;
};

TEST(SecureTransportRenegotiation, ASessionRefusesTheSecondHandshakeAPeerAsksFor)
{
    RenegotiatingPeer peer;
    ASSERT_TRUE(peer.ready());
    ZVScopedFd const socket = connectTo(peer.port());
    ASSERT_TRUE(socket);
    SocketWire wire{socket.get()};
    SSLContextRef context = SSLCreateContext(kCFAllocatorDefault, kSSLClientSide, kSSLStreamType);
    ASSERT_EQ(SSLSetIOFuncs(context, SocketWire::read, SocketWire::write), 0);
    ASSERT_EQ(SSLSetConnection(context, &wire), 0);
    ASSERT_EQ(SSLSetEnableCertVerify(context, false), 0);

    ASSERT_EQ(SSLHandshake(context), 0);
    ASSERT_TRUE(writeText(context, "hello\n"));
    // The peer's request comes ahead of its answer; the answer still
    // arrives whole, whatever the session made of the request.
    EXPECT_EQ(readText(context, 6), "asked\n");
    writeText(context, "again\n");
    readText(context, 5);

    std::vector<std::string> const expected = {"handshake", "line", "renegotiation_refused"};
    EXPECT_EQ(peer.outcome(), expected);
    CFRelease(context);
}

} // namespace
