#include "ZVConnect.h"

#include "ZVSignalWait.h"

#include <cerrno>
#include <netdb.h>
#include <string>
#include <sys/socket.h>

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
    int const result = ::getaddrinfo(host, std::to_string(port).c_str(), &hints, &found);
    list.reset(result == 0 ? found : nullptr);
    return result;
}

namespace {

int pendingError(int socket)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

} // namespace

ZVConnectWait zvAwaitConnect(int socket, std::chrono::milliseconds limit, int& error)
{
    switch (zvWaitForDescriptor(socket, ZVWaitFor::kWritable, limit)) {
    case ZVWaitResult::kReady:
        error = pendingError(socket);
        return error == 0 ? ZVConnectWait::kConnected : ZVConnectWait::kFailed;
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

// One address: a connected or (kKeepConnecting) still connecting socket, or
// none after telling the caller why.
ZVConnectOutcome tryAddress(addrinfo const& address, ZVConnectAttemptsIf& attempts, ZVOnTimeOut onTimeOut)
{
    ZVConnectOutcome outcome;
    // The error is read before the socket is closed, which may change errno.
    auto fail = [&](ZVConnectStep step, int error) {
        outcome.socket.reset();
        attempts.failed(address, step, error);
        return ZVConnectOutcome{};
    };
    int const type = address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC;
    outcome.socket.reset(::socket(address.ai_family, type, address.ai_protocol));
    if (!outcome.socket)
        return fail(ZVConnectStep::kSocket, errno);
    if (!attempts.prepare(outcome.socket.get(), address))
        return fail(ZVConnectStep::kPrepare, errno);
    outcome.address = &address;
    if (::connect(outcome.socket.get(), address.ai_addr, address.ai_addrlen) == 0)
        return outcome;
    if (errno != EINPROGRESS && errno != EAGAIN)
        return fail(ZVConnectStep::kConnect, errno);
    int error = 0;
    switch (zvAwaitConnect(outcome.socket.get(), attempts.waitLimit(), error)) {
    case ZVConnectWait::kConnected:
        return outcome;
    case ZVConnectWait::kTimedOut:
        if (onTimeOut == ZVOnTimeOut::kNextAddress)
            break;
        outcome.connecting = true;
        return outcome;
    case ZVConnectWait::kFailed:
        break;
    }
    return fail(ZVConnectStep::kWait, error);
}

} // namespace

ZVConnectOutcome zvConnectEach(addrinfo const* list, ZVConnectAttemptsIf& attempts, ZVOnTimeOut onTimeOut)
{
    for (addrinfo const* address = list; address != nullptr; address = address->ai_next) {
        ZVConnectOutcome outcome = tryAddress(*address, attempts, onTimeOut);
        if (outcome.socket)
            return outcome;
    }
    return {};
}
