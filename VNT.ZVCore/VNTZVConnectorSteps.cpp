/*
 * Helpers for opening a client TCP connection. prepare binds a new socket to the optional client
 * host and port before it connects. failed counts and logs each failed step per address. failure
 * then reduces those counts to one cause for the whole attempt. zvResolveAddresses turns the
 * target host and port into the list the attempts walk, and traces that list. The counters live in
 * the ZVConnectorAttempts object, so failure only describes the calls to failed made on that same
 * object.
 */
#include "Internal/VNTZVConnectorSteps.h"

#include "VNTResultCodes.h"

#include <cerrno>
#include <netdb.h>
#include <sys/socket.h>

namespace VNTZVCore {

using VNT::LibraryLogger::ILogger;
using VNT::LibraryLogger::LogMessage;

// Without the passive flag a null client host is the loopback address.
bool ZVConnectorAttempts::prepare(int fd, addrinfo const& address)
{
    // With neither a client host nor a client port set, there is nothing to bind, and the system
    // chooses the local address when the socket connects.
    if (m_clientHost == nullptr && m_clientPort == 0)
        return true;
    ZVAddressList local;
    // The client endpoint is resolved in the target address's own family and protocol, so the
    // bound address fits the socket; only the first entry found is bound.
    int const error = zvResolveStream(m_clientHost, m_clientPort, address.ai_family, address.ai_protocol, 0, local);
    if (error != 0 || !local) {
        if (error != 0)
            LogMessage(m_logger, __FILE__, __LINE__, "BindIfNecessary", ILogger::Warning,
                       "getaddrinfo failed with error ", error);
        else
            LogMessage(m_logger, __FILE__, __LINE__, "BindIfNecessary", ILogger::Warning,
                       "getaddrinfo succeeded but pAddrInfo is NULL");
        // Resolving gave no usable local address, so errno is set to describe the failure as an
        // unavailable address for whoever reads it after false.
        errno = EADDRNOTAVAIL;
        return false;
    }
    if (::bind(fd, local->ai_addr, local->ai_addrlen) != 0) {
        // errno is saved before logging, which may change it, and is restored so the caller still
        // sees the bind's own error.
        int const bindError = errno;
        LogMessage(m_logger, __FILE__, __LINE__, "BindIfNecessary", ILogger::Warning,
                   "Failed to bind socket.  Last error = ", bindError);
        errno = bindError;
        return false;
    }
    return true;
}

void ZVConnectorAttempts::failed(addrinfo const& address, ZVConnectStep step, int error)
{
    // Every call counts as a failure. Only the connect and refused steps can count as a refusal or
    // a missing route, and only those two and the wait step can count as a time-out. Any other
    // error counts only toward m_failures.
    ++m_failures;
    bool const connecting = step == ZVConnectStep::kConnect || step == ZVConnectStep::kRefused;
    if (connecting && error == ECONNREFUSED)
        ++m_refusals;
    else if (connecting && (error == ENETUNREACH || error == EHOSTUNREACH))
        ++m_noRoutes;
    else if ((connecting || step == ZVConnectStep::kWait) && error == ETIMEDOUT)
        ++m_timeOuts;
    // The address text is made once and is used only by the connect and wait messages.
    std::string const name = zvConnectionName(address);
    switch (step) {
    case ZVConnectStep::kSocket:
        LogMessage(m_logger, __FILE__, __LINE__, "CreateSocket", ILogger::Error,
                   "Failed to create socket.  Last error = ", error);
        break;
    case ZVConnectStep::kPrepare:   // the bind logged its own failure
    case ZVConnectStep::kUntrusted: // the holder's check traced its refusal
        break;
    case ZVConnectStep::kConnect:
        LogMessage(m_logger, __FILE__, __LINE__, "ConnectSocket", ILogger::Warning, "Failed to connect to ", name,
                   ".  Last error = ", error);
        break;
    case ZVConnectStep::kWait:
        if (error == ETIMEDOUT)
            LogMessage(m_logger, __FILE__, __LINE__, "WaitForConnect", ILogger::Warning,
                       "Timed out attempting to connect to ", name, ".");
        else
            LogMessage(m_logger, __FILE__, __LINE__, "WaitForConnect", ILogger::Warning, "Failed to connect to ", name,
                       ".  select failed.  Last error = ", error);
        break;
    case ZVConnectStep::kRefused:
        LogMessage(m_logger, __FILE__, __LINE__, "WaitForConnect", ILogger::Warning, "getsockopt() returned SO_ERROR ",
                   error);
        break;
    }
}

ZVConnectFailure ZVConnectorAttempts::failure() const
{
    if (m_failures == 0)
        return ZVConnectFailure::kNone;
    // A mix of refusals and missing routes still reads as refused, provided at least one refusal
    // happened. For example, 3 failures with 2 refusals and 1 no-route give kRefused.
    if (m_refusals > 0 && m_refusals + m_noRoutes == m_failures)
        return ZVConnectFailure::kRefused;
    // All failures unroutable: e.g. 2 of 2 give kNoRoute, since the refusal test above needs at
    // least one refusal.
    if (m_noRoutes == m_failures)
        return ZVConnectFailure::kNoRoute;
    // Any time-out among mixed causes decides the result: 3 failures with 1 refusal and 1 time-out
    // give kTimedOut, and with no time-out they give kOther.
    return m_timeOuts > 0 ? ZVConnectFailure::kTimedOut : ZVConnectFailure::kOther;
}

namespace {

void logAddresses(std::shared_ptr<ILogger> const& logger, char const* host, unsigned short port, addrinfo const* list)
{
    // Returns early unless Trace output is enabled, so the per-entry getnameinfo calls cost
    // nothing otherwise.
    if (!logger || !logger->loggingEnabled(ILogger::Trace))
        return;
    LogMessage(logger, __FILE__, __LINE__, "ResolveAddresses", ILogger::Trace, "getaddrinfo for (", host, ", ", port,
               ") succeeded.  Got:");
    for (addrinfo const* entry = list; entry != nullptr; entry = entry->ai_next) {
        // 46 bytes holds the longest numeric IPv6 text with its terminator, and 6 holds a port of
        // up to 65535 with its terminator.
        char number[46] = "";
        // getnameinfo's result is not checked; because both buffers start empty, a failed lookup
        // logs empty fields.
        char service[6] = "";
        ::getnameinfo(entry->ai_addr, entry->ai_addrlen, number, sizeof number, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV);
        LogMessage(logger, __FILE__, __LINE__, "ResolveAddresses", ILogger::Trace, "(ai_flags=", entry->ai_flags,
                   ", ai_family=", entry->ai_family, ", ai_socktype=", entry->ai_socktype,
                   ", ai_protocol=", entry->ai_protocol, ", ai_addrlen=", entry->ai_addrlen,
                   ", ai_canonname=", entry->ai_canonname != nullptr ? entry->ai_canonname : "(null)",
                   ", ai_addr=", number, " ", service, ")");
    }
}

} // namespace

unsigned long zvResolveAddresses(char const* host, unsigned short port, ZVAddressList& list,
                                 std::shared_ptr<ILogger> const& logger)
{
    // AF_UNSPEC lets IPv4 and IPv6 entries both come back, and the attempts try them in list
    // order.
    int const error = zvResolveStream(host, port, AF_UNSPEC, IPPROTO_TCP, 0, list);
    if (error != 0) {
        LogMessage(logger, __FILE__, __LINE__, "ResolveAddresses", ILogger::Warning, "getaddrinfo for (", host, ", ",
                   port, ") failed with error ", error);
        return eRC_ResolveFailed;
    }
    // A success that yields an empty list is treated like a failed lookup, so a caller given
    // eRC_Success always has at least one address.
    if (!list) {
        LogMessage(logger, __FILE__, __LINE__, "ResolveAddresses", ILogger::Warning, "getaddrinfo for (", host, ", ",
                   port, ") succeeded but pAddrInfo is NULL.");
        return eRC_ResolveFailed;
    }
    logAddresses(logger, host, port, list.get());
    return eRC_Success;
}

} // namespace VNTZVCore
