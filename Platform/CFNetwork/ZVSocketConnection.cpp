#include "Internal/ZVSocketConnection.h"

#include "ZVSignalWait.h"

#include <cerrno>
#include <chrono>
#include <netdb.h>
#include <sys/socket.h>

namespace {

using Clock = std::chrono::steady_clock;

// Waits up to waitMs (-1: no limit) for the socket to become ready: 1
// ready, 0 timed out, -1 failed (errno set). A cancel (SIGTERM, through
// ZVSignalWait.h) ends the wait as ECANCELED.
int waitFor(int socket, ZVWaitFor what, int waitMs)
{
    switch (zvWaitForDescriptor(socket, what, std::chrono::milliseconds(waitMs))) {
    case ZVWaitResult::kReady:
        return 1;
    case ZVWaitResult::kTimedOut:
        return 0;
    case ZVWaitResult::kSignalled:
        errno = ECANCELED;
        return -1;
    case ZVWaitResult::kFailed:
        break;
    }
    return -1;
}

int pendingError(int socket)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

} // namespace

ZVSocketConnection::State ZVSocketConnection::open()
{
    if (m_state == State::NotStarted)
        connectAny();
    return m_state;
}

ZVSocketConnection::State ZVSocketConnection::settle(int waitMs)
{
    if (m_state != State::Connecting)
        return m_state;
    int const ready = waitFor(m_socket.get(), ZVWaitFor::kWritable, waitMs);
    if (ready < 0) {
        fail(kCFStreamErrorDomainPOSIX, errno);
    } else if (ready > 0) {
        int const error = pendingError(m_socket.get());
        if (error != 0)
            fail(kCFStreamErrorDomainPOSIX, error);
        else
            m_state = State::Connected;
    }
    return m_state;
}

// Every address in turn until one connects, refuses no more, or is still
// connecting when the open wait is over.
void ZVSocketConnection::connectAny()
{
    if (m_port > 65535) {
        fail(kCFStreamErrorDomainPOSIX, EINVAL);
        return;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    int const resolved = ::getaddrinfo(m_host.c_str(), std::to_string(m_port).c_str(), &hints, &addresses);
    if (resolved != 0) {
        fail(kCFStreamErrorDomainNetDB, resolved);
        return;
    }
    int waitMs = kOpenWaitMs;
    for (addrinfo const* address = addresses; address != nullptr; address = address->ai_next)
        if (startConnect(*address, waitMs))
            break;
    ::freeaddrinfo(addresses);
}

// True when this address ends the search (connected, or still connecting).
bool ZVSocketConnection::startConnect(addrinfo const& address, int& waitMs)
{
    int const type = address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC;
    m_socket.reset(::socket(address.ai_family, type, address.ai_protocol));
    if (!m_socket) {
        fail(kCFStreamErrorDomainPOSIX, errno);
        return false;
    }
    m_state = State::Connecting;
    if (::connect(m_socket.get(), address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) {
        fail(kCFStreamErrorDomainPOSIX, errno);
        return false;
    }
    auto const started = Clock::now();
    settle(waitMs);
    auto const spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    waitMs = std::max(0, waitMs - static_cast<int>(spent));
    return m_state != State::Failed;
}

ssize_t ZVSocketConnection::receive(UInt8* buffer, std::size_t length, CFStreamError& error)
{
    return transfer(ZVWaitFor::kReadable, error, [&] { return ::recv(m_socket.get(), buffer, length, 0); });
}

ssize_t ZVSocketConnection::send(UInt8 const* buffer, std::size_t length, CFStreamError& error)
{
    return transfer(ZVWaitFor::kWritable, error, [&] { return ::send(m_socket.get(), buffer, length, MSG_NOSIGNAL); });
}

ssize_t ZVSocketConnection::sendVector(struct iovec const* pieces, int count, CFStreamError& error)
{
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(pieces);
    message.msg_iovlen = static_cast<std::size_t>(count);
    return transfer(ZVWaitFor::kWritable, error, [&] { return ::sendmsg(m_socket.get(), &message, MSG_NOSIGNAL); });
}

// The socket stays non-blocking: the call is tried first and waited for only
// when it would block, so that a busy transfer costs no poll(2) per call and
// an idle one still ends on a cancel.
ssize_t ZVSocketConnection::transfer(ZVWaitFor what, CFStreamError& error, std::function<ssize_t()> const& call)
{
    for (;;) {
        ssize_t const done = call();
        if (done >= 0)
            return done;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (waitFor(m_socket.get(), what, -1) >= 0)
                continue;
        } else if (errno == EINTR) {
            continue;
        }
        error = {kCFStreamErrorDomainPOSIX, errno};
        return -1;
    }
}

void ZVSocketConnection::releaseSide()
{
    if (--m_openSides == 0)
        m_socket.reset();
}

void ZVSocketConnection::fail(CFIndex domain, SInt32 code)
{
    m_state = State::Failed;
    m_error = {domain, code};
    m_socket.reset();
}
