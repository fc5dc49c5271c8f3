#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/fsuid.h>
#include <sys/socket.h>

namespace zvtest {

namespace {

// A socket bound to 127.0.0.1:port; port 0 takes an ephemeral one, which
// port then names.
ZVScopedFd boundAt(int& port)
{
    ZVScopedFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int const yes = 1;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t length = sizeof address;
    // SO_REUSEADDR lets a port still in TIME_WAIT from an earlier connection be bound again.
    if (!socket || ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot bind on loopback");
    port = ntohs(address.sin_port);
    return socket;
}

ZVScopedFd listenAt(int& port, int backlog)
{
    ZVScopedFd listener = boundAt(port);
    if (::listen(listener.get(), backlog) != 0)
        throw std::runtime_error("cannot listen on loopback");
    return listener;
}

// The kernel gives a socket the filesystem uid of the thread that makes
// it, which only this thread's calls see; an accepted connection takes
// the uid of the socket that accept makes for it.
struct FilesystemUid
{
    // setfsuid returns the previous value, restored by the destructor.
    explicit FilesystemUid(uid_t uid) : before(static_cast<uid_t>(::setfsuid(uid))) {}
    ~FilesystemUid() { ::setfsuid(before); }
    FilesystemUid(FilesystemUid const&) = delete;
    FilesystemUid& operator=(FilesystemUid const&) = delete;
    uid_t before;
};

ZVScopedFd acceptOn(int listener)
{
    int connection;
    // Retries only when a signal interrupts accept; any other failure, such as a shut-down
    // listener, ends the wait.
    while ((connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) < 0 && errno == EINTR) {
    }
    return ZVScopedFd(connection);
}

} // namespace

LoopbackListener::LoopbackListener(int port, int backlog) : m_port(port)
{
    // listenAt overwrites m_port with the port actually bound, e.g. 0 becomes the ephemeral one.
    m_listener = listenAt(m_port, backlog);
}

LoopbackListener::LoopbackListener(std::vector<ListenerStep> script) : LoopbackListener()
{
    play(std::move(script));
}

LoopbackListener::~LoopbackListener()
{
    // Shutting down first makes a thread blocked in accept or recv return, so the join cannot
    // hang.
    shutdown();
    if (m_script.joinable())
        m_script.join();
}

void LoopbackListener::play(std::vector<ListenerStep> script)
{
    // The thread calls run() on this, so the object must outlive it; the destructor's join ensures
    // that.
    m_script = std::thread([this, script = std::move(script)] { run(script); });
}

std::string LoopbackListener::received()
{
    // After the join the script thread no longer writes m_received.
    if (m_script.joinable())
        m_script.join();
    return m_received;
}

ZVScopedFd LoopbackListener::accept()
{
    return acceptOn(m_listener.get());
}

void LoopbackListener::shutdown()
{
    std::lock_guard const lock(m_mutex);
    // Set under the lock, so a connection that hold() takes later is shut down too.
    m_shutDown = true;
    ::shutdown(m_listener.get(), SHUT_RDWR);
    if (m_connection)
        ::shutdown(m_connection.get(), SHUT_RDWR);
}

ZVScopedFd connectTo(int port, bool mapped)
{
    // With mapped, an IPv6 socket reaches the IPv4 listener through the v4-mapped form of
    // 127.0.0.1.
    ZVScopedFd client(::socket(mapped ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!client)
        return client;
    int connected = -1;
    if (mapped) {
        sockaddr_in6 address = {};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &address.sin6_addr);
        connected = ::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // A failed connect closes the socket and returns an empty holder.
    if (connected != 0)
        client.reset();
    return client;
}

ZVScopedFd listenAs(uid_t owner, int port)
{
    FilesystemUid const as(owner);
    return listenAt(port, 16);
}

ZVScopedFd acceptAs(uid_t owner, int listener)
{
    FilesystemUid const as(owner);
    return acceptOn(listener);
}

ZVScopedFd holdClosedPort(int& port)
{
    // Bound but never listening, so connects to it are refused while no other socket can take the
    // port.
    return boundAt(port);
}

void LoopbackListener::run(std::vector<ListenerStep> const& script)
{
    for (ListenerStep const& step : script)
        perform(step);
    drop(false);
}

void LoopbackListener::perform(ListenerStep const& step)
{
    switch (step.kind) {
    case ListenerStep::Kind::Accept:
        // A connection still held is closed before the next one is accepted.
        drop(false);
        hold(accept());
        break;
    case ListenerStep::Kind::Read:
        readStep(step.count, "");
        break;
    case ListenerStep::Kind::ReadUntil:
        readStep(0, step.bytes);
        break;
    case ListenerStep::Kind::Write:
        writeStep(step);
        break;
    case ListenerStep::Kind::Delay:
        std::this_thread::sleep_for(step.pause);
        break;
    case ListenerStep::Kind::Reset:
    case ListenerStep::Kind::Close:
        // Reset and Close differ only in the linger option drop sets.
        drop(step.kind == ListenerStep::Kind::Reset);
        break;
    }
}

// Reads count bytes, or (count 0) until the marker is among the bytes this
// step read.
void LoopbackListener::readStep(std::size_t count, std::string const& marker)
{
    std::string got;
    // The marker is searched in all the step has read, so one split across two recv calls is still
    // found.
    while (count > 0 ? got.size() < count : got.find(marker) == std::string::npos) {
        char chunk[4096];
        // Never asks beyond the count, so later bytes stay in the socket for the next step.
        std::size_t const want = count > 0 ? std::min(sizeof chunk, count - got.size()) : sizeof chunk;
        ssize_t const n = ::recv(m_connection.get(), chunk, want, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // The peer's close or an error ends the step; what was read is still recorded.
        if (n <= 0)
            break;
        got.append(chunk, static_cast<std::size_t>(n));
    }
    m_received += got;
}

void LoopbackListener::writeStep(ListenerStep const& step)
{
    // Count 0 sends all at once; e.g. 10 bytes with count 4 go as 4, 4 and 2, with step.pause
    // before the second and the third.
    std::size_t const chunk = step.count > 0 ? step.count : step.bytes.size();
    for (std::size_t sent = 0; sent < step.bytes.size();) {
        if (sent > 0 && sent % chunk == 0)
            std::this_thread::sleep_for(step.pause);
        std::size_t const size = std::min(chunk, step.bytes.size() - sent);
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
        ssize_t const put = ::send(m_connection.get(), step.bytes.data() + sent, size, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        sent += static_cast<std::size_t>(put);
    }
}

void LoopbackListener::hold(ZVScopedFd connection)
{
    std::lock_guard const lock(m_mutex);
    m_connection = std::move(connection);
    // A connection accepted after shutdown() is shut down at once, so the next step cannot block
    // on it.
    if (m_shutDown && m_connection)
        ::shutdown(m_connection.get(), SHUT_RDWR);
}

void LoopbackListener::drop(bool reset)
{
    std::lock_guard const lock(m_mutex);
    if (!m_connection)
        return;
    if (reset) {
        // Linger on with zero time makes the close send a reset instead of a normal end.
        linger const hard{1, 0};
        ::setsockopt(m_connection.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    m_connection.reset();
}

} // namespace zvtest
