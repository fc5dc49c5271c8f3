#include "Internal/ZVSocketConnection.h"

#include "ZVConnect.h"
#include "ZVIODeadline.h"
#include "ZVSignalWait.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <netdb.h>
#include <optional>
#include <sys/socket.h>
#include <utility>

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

// Without limit, but never past the thread's deadline (ZVIODeadline.h),
// which ends the wait as ETIMEDOUT.
bool waitWithinDeadline(int socket, ZVWaitFor what)
{
    int const ready = waitFor(socket, what, static_cast<int>(zvIODeadlineCut(std::chrono::milliseconds(-1)).count()));
    if (ready == 0)
        errno = ETIMEDOUT;
    return ready > 0;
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
    int error = 0;
    switch (zvAwaitConnect(m_socket.get(), std::chrono::milliseconds(waitMs), error)) {
    case ZVConnectWait::kConnected:
        m_state = State::Connected;
        break;
    case ZVConnectWait::kTimedOut:
        break;
    case ZVConnectWait::kRefused:
    case ZVConnectWait::kFailed:
        fail(kCFStreamErrorDomainPOSIX, error);
        break;
    }
    return m_state;
}

// The open wait is shared by all addresses: it starts with the first wait,
// and the last error of a failed address is the connection's.
class ZVSocketConnection::Attempts final : public ZVConnectAttemptsIf
{
public:
    explicit Attempts(ZVSocketConnection& connection) : m_connection(connection) {}

    std::chrono::milliseconds waitLimit() override
    {
        auto const now = Clock::now();
        if (!m_deadline)
            m_deadline = now + std::chrono::milliseconds(kOpenWaitMs);
        // Rounded up: rounded down, the last address would give up before the wait is over.
        return std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(*m_deadline - now));
    }
    bool prepare(int, addrinfo const&) override { return true; }
    void failed(addrinfo const&, ZVConnectStep, int error) override
    {
        m_connection.fail(kCFStreamErrorDomainPOSIX, error);
    }

private:
    ZVSocketConnection& m_connection;
    std::optional<Clock::time_point> m_deadline;
};

// Every address in turn until one connects, or is still connecting when the
// open wait is over.
void ZVSocketConnection::connectAny()
{
    if (m_port > 65535) {
        fail(kCFStreamErrorDomainPOSIX, EINVAL);
        return;
    }
    ZVAddressList addresses;
    int const resolved =
        zvResolveStream(m_host.c_str(), static_cast<unsigned short>(m_port), AF_UNSPEC, 0, AI_NUMERICSERV, addresses);
    if (resolved != 0) {
        fail(kCFStreamErrorDomainNetDB, resolved);
        return;
    }
    Attempts attempts(*this);
    ZVConnectOutcome outcome = zvConnectEach(addresses.get(), attempts, ZVOnTimeOut::kKeepConnecting);
    if (!outcome.socket)
        return;
    m_socket = std::move(outcome.socket);
    m_state = outcome.connecting ? State::Connecting : State::Connected;
}

// The first read after a write is most likely the wait for an answer that
// cannot have come yet: waiting first spares a read that would only block.
ssize_t ZVSocketConnection::receive(UInt8* buffer, std::size_t length, CFStreamError& error)
{
    bool const answerAwaited = std::exchange(m_wroteLast, false);
    return transfer(ZVWaitFor::kReadable, answerAwaited, error,
                    [&] { return ::recv(m_socket.get(), buffer, length, 0); });
}

ssize_t ZVSocketConnection::send(UInt8 const* buffer, std::size_t length, CFStreamError& error)
{
    m_wroteLast = true;
    return transfer(ZVWaitFor::kWritable, false, error,
                    [&] { return ::send(m_socket.get(), buffer, length, MSG_NOSIGNAL); });
}

ssize_t ZVSocketConnection::sendVector(struct iovec const* pieces, int count, CFStreamError& error)
{
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(pieces);
    message.msg_iovlen = static_cast<std::size_t>(count);
    m_wroteLast = true;
    return transfer(ZVWaitFor::kWritable, false, error,
                    [&] { return ::sendmsg(m_socket.get(), &message, MSG_NOSIGNAL); });
}

// The socket stays non-blocking: the call is tried first and waited for only
// when it would block, so that a busy transfer costs no poll(2) per call and
// an idle one still ends on a cancel.
ssize_t ZVSocketConnection::transfer(ZVWaitFor what, bool waitFirst, CFStreamError& error,
                                     std::function<ssize_t()> const& call)
{
    for (bool wait = waitFirst;; wait = errno != EINTR) {
        if (wait && !waitWithinDeadline(m_socket.get(), what))
            break;
        ssize_t const done = call();
        if (done >= 0)
            return done;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            break;
    }
    error = {kCFStreamErrorDomainPOSIX, errno};
    return -1;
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
