#include "VNTZVSocketConnector.h"

#include "VNTResultCodes.h"
#include "ZVConnect.h"

#include <cerrno>
#include <climits>
#include <netdb.h>
#include <sys/socket.h>

namespace VNTZVCore {

using VNT::LibraryLogger::ILogger;
using VNT::LibraryLogger::LogMessage;

namespace {

// The connector's side of each attempt: the full time-out for every address,
// the bind before the connect, and a log line for each failure.
class Attempts final : public ZVConnectAttemptsIf
{
public:
    Attempts(std::shared_ptr<ILogger> const& logger, unsigned long timeoutSeconds, char const* clientHost,
             unsigned short clientPort)
        : m_logger(logger), m_timeoutSeconds(timeoutSeconds), m_clientHost(clientHost), m_clientPort(clientPort)
    {
    }

    std::chrono::milliseconds waitLimit() override
    {
        return std::chrono::milliseconds(m_timeoutSeconds >= LONG_MAX / 1000 ? LONG_MAX : m_timeoutSeconds * 1000);
    }
    bool prepare(int fd, addrinfo const& address) override;
    void failed(addrinfo const& address, ZVConnectStep step, int error) override;

private:
    std::shared_ptr<ILogger> const& m_logger;
    unsigned long m_timeoutSeconds;
    char const* m_clientHost;
    unsigned short m_clientPort;
};

// Without the passive flag a null client host is the loopback address.
bool Attempts::prepare(int fd, addrinfo const& address)
{
    if (m_clientHost == nullptr && m_clientPort == 0)
        return true;
    ZVAddressList local;
    int const error = zvResolveStream(m_clientHost, m_clientPort, address.ai_family, address.ai_protocol, 0, local);
    if (error != 0 || !local) {
        if (error != 0)
            LogMessage(m_logger, __FILE__, __LINE__, "BindIfNecessary", ILogger::Warning,
                       "getaddrinfo failed with error ", error);
        else
            LogMessage(m_logger, __FILE__, __LINE__, "BindIfNecessary", ILogger::Warning,
                       "getaddrinfo succeeded but pAddrInfo is NULL");
        errno = EADDRNOTAVAIL;
        return false;
    }
    if (::bind(fd, local->ai_addr, local->ai_addrlen) != 0) {
        int const bindError = errno;
        LogMessage(m_logger, __FILE__, __LINE__, "BindIfNecessary", ILogger::Warning,
                   "Failed to bind socket.  Last error = ", bindError);
        errno = bindError;
        return false;
    }
    return true;
}

void Attempts::failed(addrinfo const& address, ZVConnectStep step, int error)
{
    std::string const name = zvConnectionName(address);
    switch (step) {
    case ZVConnectStep::kSocket:
        LogMessage(m_logger, __FILE__, __LINE__, "CreateSocket", ILogger::Error,
                   "Failed to create socket.  Last error = ", error);
        break;
    case ZVConnectStep::kPrepare: // the bind logged its own failure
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

void logAddresses(std::shared_ptr<ILogger> const& logger, char const* host, unsigned short port, addrinfo const* list)
{
    if (!logger || !logger->loggingEnabled(ILogger::Trace))
        return;
    LogMessage(logger, __FILE__, __LINE__, "ResolveAddresses", ILogger::Trace, "getaddrinfo for (", host, ", ", port,
               ") succeeded.  Got:");
    for (addrinfo const* entry = list; entry != nullptr; entry = entry->ai_next) {
        char number[46] = "";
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

// 0 with at least one address, else 14.
unsigned long resolveAddresses(char const* host, unsigned short port, ZVAddressList& list,
                               std::shared_ptr<ILogger> const& logger)
{
    int const error = zvResolveStream(host, port, AF_UNSPEC, IPPROTO_TCP, 0, list);
    if (error != 0) {
        LogMessage(logger, __FILE__, __LINE__, "ResolveAddresses", ILogger::Warning, "getaddrinfo for (", host, ", ",
                   port, ") failed with error ", error);
        return eRC_ResolveFailed;
    }
    if (!list) {
        LogMessage(logger, __FILE__, __LINE__, "ResolveAddresses", ILogger::Warning, "getaddrinfo for (", host, ", ",
                   port, ") succeeded but pAddrInfo is NULL.");
        return eRC_ResolveFailed;
    }
    logAddresses(logger, host, port, list.get());
    return eRC_Success;
}

} // namespace

ZVSocketConnector::ZVSocketConnector(std::shared_ptr<ILogger> logger) : m_logger(std::move(logger)) {}

unsigned long ZVSocketConnector::Connect(char const* host, unsigned short port, unsigned long timeoutSeconds,
                                         char const* clientHost, unsigned short clientPort)
{
    Disconnect();
    ZVAddressList list;
    if (unsigned long const resolved = resolveAddresses(host, port, list, m_logger); resolved != eRC_Success)
        return resolved;
    Attempts attempts(m_logger, timeoutSeconds, clientHost, clientPort);
    for (addrinfo const* next = list.get(); next != nullptr;) {
        ZVConnectOutcome outcome = zvConnectEach(next, attempts, ZVOnTimeOut::kNextAddress);
        if (!outcome.socket)
            break;
        if (zvSetBlocking(outcome.socket.get())) {
            m_fd = std::move(outcome.socket);
            m_name = zvConnectionName(*outcome.address);
            return eRC_Success;
        }
        LogMessage(m_logger, __FILE__, __LINE__, "SetNonBlockedMode", ILogger::Warning,
                   "Failed to set socket non-blocked to 0.  Last error = ", errno);
        next = outcome.address->ai_next;
    }
    LogMessage(m_logger, __FILE__, __LINE__, __func__, ILogger::Warning, "Failed to connect to server '", host, ":",
               port, "'");
    return eRC_Fail;
}

} // namespace VNTZVCore
