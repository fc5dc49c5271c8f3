#pragma once
// The steps that the connector's synchronous and asynchronous connects
// share: resolving the server, the per-address attempt (bind, time-out,
// failure traces) and the connection name.
#include "ZVConnect.h"
#include "ZVTraceIf.h"

#include <chrono>
#include <climits>
#include <string>

// 0 with a list that holds at least one address, else 14; failures are
// traced whatever the trace switch says, the addresses only with it.
unsigned long zvResolveServer(char const* host, unsigned short port, ZVAddressList& list, bool trace, bool ipv4Only);

// The connector's side of each attempt: the full time-out for every
// address, the bind before the connect, and a trace line for each failure.
class ZVConnectorAttempts final : public ZVConnectAttemptsIf
{
public:
    ZVConnectorAttempts(bool trace, unsigned long timeoutSeconds, char const* clientHost, unsigned short clientPort)
        : m_trace(trace), m_timeoutSeconds(timeoutSeconds), m_clientHost(clientHost), m_clientPort(clientPort)
    {
    }

    std::chrono::milliseconds waitLimit() override
    {
        return std::chrono::milliseconds(m_timeoutSeconds >= LONG_MAX / 1000 ? LONG_MAX : m_timeoutSeconds * 1000);
    }
    bool prepare(int socket, addrinfo const& address) override;
    void failed(addrinfo const& address, ZVConnectStep step, int error) override;
    void trace(ZVSeverity severity, std::wstring const& text) const
    {
        zvTraceIf(m_trace, severity, [&](ZVTrace& record) { record << text; });
    }

private:
    bool m_trace;
    unsigned long m_timeoutSeconds;
    char const* m_clientHost;
    unsigned short m_clientPort;
};
