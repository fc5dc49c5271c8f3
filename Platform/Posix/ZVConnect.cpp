/*
 * Resolves stream addresses and connects to them with non-blocking sockets. zvStartConnect makes
 * the socket, lets the caller prepare it and starts connect; for a guarded loopback port it also
 * checks the far end's holder, waiting for the connect only when a first check fails. tryAddress
 * adds the bounded wait of zvAwaitConnect and reports each failure through attempts.failed(), and
 * zvConnectEach walks the list until one address gives a socket. The remaining functions format an
 * address and set blocking mode or socket time-outs.
 */
#include "ZVConnect.h"

#include "ZVIODeadline.h"
#include "ZVLoopbackGuard.h"
#include "ZVSignalWait.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>

void ZVAddressListFree::operator()(addrinfo* list) const
{
    ::freeaddrinfo(list);
}

int zvResolveStream(char const* host, unsigned short port, int family, int protocol, int flags, ZVAddressList& list)
{
    addrinfo hints{};
    hints.ai_flags = flags;
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = protocol;
    addrinfo* found = nullptr;
    // The port goes to getaddrinfo as a decimal service string, for example 8080 as "8080".
    int const result = ::getaddrinfo(host, std::to_string(port).c_str(), &hints, &found);
    // On failure the list is emptied, freeing any list it held before.
    list.reset(result == 0 ? found : nullptr);
    return result;
}

namespace {

// Over loopback a connect has mostly ended by the time connect(2) returns:
// one look at the state spares the wait and its second look.
bool alreadyConnected(int socket)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    // TCP_INFO is Linux-specific; a failing getsockopt just means the wait happens.
    return ::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == TCP_ESTABLISHED;
}

ZVConnectWait pendingError(int socket, int& error)
{
    // Reading SO_ERROR also clears the socket's pending error.
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
        return ZVConnectWait::kFailed;
    }
    return error == 0 ? ZVConnectWait::kConnected : ZVConnectWait::kRefused;
}

} // namespace

ZVConnectWait zvAwaitConnect(int socket, std::chrono::milliseconds limit, int& error)
{
    if (alreadyConnected(socket)) {
        error = 0;
        return ZVConnectWait::kConnected;
    }
    // Ready for writing only means the connect ended; SO_ERROR tells success from refusal.
    switch (zvWaitForDescriptor(socket, ZVWaitFor::kWritable, zvIODeadlineCut(limit))) {
    case ZVWaitResult::kReady:
        return pendingError(socket, error);
    case ZVWaitResult::kTimedOut:
        error = ETIMEDOUT;
        return ZVConnectWait::kTimedOut;
    case ZVWaitResult::kSignalled:
        error = ECANCELED;
        break;
    case ZVWaitResult::kFailed:
        error = errno;
        break;
    }
    return ZVConnectWait::kFailed;
}

namespace {

ZVConnectStep stepOf(ZVConnectWait wait)
{
    // Only a refusal keeps its own step; a time-out, a failed wait or a cancel all count as the
    // wait failing.
    return wait == ZVConnectWait::kRefused ? ZVConnectStep::kRefused : ZVConnectStep::kWait;
}

// The far end exists only once the connection does. Over loopback that is
// mostly so by the time connect(2) returns, so the check comes first and
// the wait only when the check found nothing yet: every request of a
// backend's road makes such a connection, and each system call counts.
// Empty when trusted, else the failed step and its refusal.
std::optional<ZVConnectStep> checkHolder(ZVConnectOutcome const& outcome, bool connected, ZVLoopbackHolderCheck check,
                                         ZVConnectAttemptsIf& attempts, int& error)
{
    int const socket = outcome.socket.get();
    std::string refusal;
    // The first check runs without waiting; when it already passes, no wait system call is made.
    bool trusted = check(socket, outcome.address->ai_addr, refusal);
    // A socket that connected at once and fails the check is refused without a second check.
    if (!trusted && !connected) {
        ZVConnectWait const wait = zvAwaitConnect(socket, attempts.waitLimit(), error);
        if (wait != ZVConnectWait::kConnected)
            return stepOf(wait);
        // Only the second check's reason is kept.
        refusal.clear();
        trusted = check(socket, outcome.address->ai_addr, refusal);
    }
    // This runs on both outcomes, with whatever reason the last check wrote, empty or not.
    zvNoteLoopbackRefusal(std::move(refusal));
    // Set on both outcomes; the caller reads it only when a step comes back.
    error = EACCES;
    return trusted ? std::nullopt : std::optional(ZVConnectStep::kUntrusted);
}

} // namespace

ZVConnectOutcome zvStartConnect(addrinfo const& address, ZVConnectAttemptsIf& attempts)
{
    ZVConnectOutcome outcome;
    // The error is read before the socket is closed, which may change errno.
    auto fail = [&](ZVConnectStep step, int error) {
        outcome.socket.reset();
        attempts.failed(address, step, error);
        return ZVConnectOutcome{};
    };
    // Non-blocking, so connect returns at once with EINPROGRESS instead of waiting.
    int const type = address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC;
    outcome.socket.reset(::socket(address.ai_family, type, address.ai_protocol));
    if (!outcome.socket)
        return fail(ZVConnectStep::kSocket, errno);
    if (!attempts.prepare(outcome.socket.get(), address))
        return fail(ZVConnectStep::kPrepare, errno);
    // Set before connect because checkHolder reads the address from the outcome.
    outcome.address = &address;
    bool const connected = ::connect(outcome.socket.get(), address.ai_addr, address.ai_addrlen) == 0;
    // EINPROGRESS and EAGAIN both leave the connect going on.
    if (!connected && errno != EINPROGRESS && errno != EAGAIN)
        return fail(ZVConnectStep::kConnect, errno);
    ZVLoopbackHolderCheck const check = zvLoopbackGuardFor(address.ai_addr);
    // No check for this address: the socket is returned as is, marked connecting when connect did
    // not complete at once.
    if (check == nullptr) {
        outcome.connecting = !connected;
        return outcome;
    }
    int error = 0;
    // On success connecting stays false, since a passed check means the connection exists.
    if (std::optional<ZVConnectStep> const failed = checkHolder(outcome, connected, check, attempts, error))
        return fail(*failed, error);
    return outcome;
}

namespace {

// One address: a connected or (kKeepConnecting) still connecting socket, or
// none after telling the caller why.
ZVConnectOutcome tryAddress(addrinfo const& address, ZVConnectAttemptsIf& attempts, ZVOnTimeOut onTimeOut)
{
    ZVConnectOutcome outcome = zvStartConnect(address, attempts);
    // Either connected at once or failed with the caller told already; only a pending connect is
    // waited for here.
    if (!outcome.connecting)
        return outcome;
    int error = 0;
    ZVConnectStep step = ZVConnectStep::kWait;
    switch (zvAwaitConnect(outcome.socket.get(), attempts.waitLimit(), error)) {
    case ZVConnectWait::kConnected:
        outcome.connecting = false;
        return outcome;
    case ZVConnectWait::kTimedOut:
        // The socket stays open and still connecting, and zvConnectEach returns it because it
        // holds a socket.
        if (onTimeOut == ZVOnTimeOut::kKeepConnecting)
            return outcome;
        break;
    case ZVConnectWait::kRefused:
        step = ZVConnectStep::kRefused;
        break;
    case ZVConnectWait::kFailed:
        break;
    }
    // Closed before failed() is called, as ZVConnectAttemptsIf promises.
    outcome.socket.reset();
    attempts.failed(address, step, error);
    return {};
}

} // namespace

ZVConnectOutcome zvConnectEach(addrinfo const* list, ZVConnectAttemptsIf& attempts, ZVOnTimeOut onTimeOut)
{
    for (addrinfo const* address = list; address != nullptr; address = address->ai_next) {
        ZVConnectOutcome outcome = tryAddress(*address, attempts, onTimeOut);
        if (outcome.socket)
            return outcome;
    }
    // Every address failed, or the list was empty.
    return {};
}

std::string zvConnectionName(addrinfo const& address)
{
    // 46 bytes fit the longest textual IPv6 address with its terminator; 6 fit port 65535 and its
    // terminator.
    char host[46];
    char service[6];
    if (::getnameinfo(address.ai_addr, address.ai_addrlen, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {};
    if (address.ai_family == AF_INET6)
        return std::string("[") + host + "]:" + service;
    return std::string(host) + ":" + service;
}

bool zvSetBlocking(int socket)
{
    int const flags = ::fcntl(socket, F_GETFL);
    // Only O_NONBLOCK is cleared; the other status flags stay as they were.
    return flags != -1 && ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool zvSetSocketWait(int socket, std::chrono::milliseconds wait, ZVSocketWait which)
{
    // The wait is split into whole seconds and the remaining microseconds, for example 1500 ms
    // gives tv_sec 1 and tv_usec 500000.
    auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    timeval const limit{.tv_sec = static_cast<time_t>(seconds.count()),
                        .tv_usec = static_cast<suseconds_t>(
                            std::chrono::duration_cast<std::chrono::microseconds>(wait - seconds).count())};
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0)
        return false;
    // The receive limit is set in both modes; the send limit only with kReceiveAndSend.
    return which == ZVSocketWait::kReceive || ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}
