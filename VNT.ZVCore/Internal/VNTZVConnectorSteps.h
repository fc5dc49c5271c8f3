#pragma once
// The steps that the connector's synchronous and asynchronous connects
// share: resolving the host and the per-address attempt (bind, time-out,
// failure log lines).
#include "LibraryLogger.h"
#include "VNTZVSocketConnector.h"
#include "ZVConnect.h"

#include <chrono>
#include <climits>
#include <memory>

namespace VNTZVCore {

// The connector's side of each attempt: the full time-out for every address,
// the bind before the connect, and a log line for each failure.
class ZVConnectorAttempts final : public ZVConnectAttemptsIf
{
public:
    ZVConnectorAttempts(std::shared_ptr<VNT::LibraryLogger::ILogger> const& logger, unsigned long timeoutSeconds,
                        char const* clientHost, unsigned short clientPort)
        : m_logger(logger), m_timeoutSeconds(timeoutSeconds), m_clientHost(clientHost), m_clientPort(clientPort)
    {
    }

    std::chrono::milliseconds waitLimit() override
    {
        return std::chrono::milliseconds(m_timeoutSeconds >= LONG_MAX / 1000 ? LONG_MAX : m_timeoutSeconds * 1000);
    }
    bool prepare(int fd, addrinfo const& address) override;
    void failed(addrinfo const& address, ZVConnectStep step, int error) override;
    // How the failed attempts so far failed, together.
    ZVConnectFailure failure() const;

private:
    std::shared_ptr<VNT::LibraryLogger::ILogger> const& m_logger;
    unsigned long m_timeoutSeconds;
    char const* m_clientHost;
    unsigned short m_clientPort;
    unsigned m_failures = 0;
    unsigned m_refusals = 0;
    unsigned m_noRoutes = 0;
    unsigned m_timeOuts = 0;
};

// 0 with at least one address, else 14; the addresses are logged at Trace.
unsigned long zvResolveAddresses(char const* host, unsigned short port, ZVAddressList& list,
                                 std::shared_ptr<VNT::LibraryLogger::ILogger> const& logger);

} // namespace VNTZVCore
