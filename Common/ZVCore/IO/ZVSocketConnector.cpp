#include "ZVSocketConnector.h"

#include "ZVConnect.h"
#include "ZVResultCodes.h"
#include "ZVStringConv.h"
#include "ZVTrace.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>

namespace {

template <typename Fill>
void traceIf(bool enabled, ZVSeverity severity, Fill fill)
{
    ZVTrace record(enabled);
    record << severity;
    if (record.isTracing())
        fill(record);
    record.log();
}

// "a.b.c.d:port" or "[v6]:port"; empty when the address cannot be written.
std::string connectionName(addrinfo const& address)
{
    char host[46];
    char service[6];
    if (::getnameinfo(address.ai_addr, address.ai_addrlen, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {};
    if (address.ai_family == AF_INET6)
        return std::string("[") + host + "]:" + service;
    return std::string(host) + ":" + service;
}

void traceResolved(char const* host, unsigned short port, addrinfo const* list)
{
    traceIf(true, eZVSeverityTrace, [&](ZVTrace& record) {
        record << L"ResolveAddresses(" << A2Wstring(host) << L", " << port << L") succeeded.  Got: ";
    });
    for (addrinfo const* entry = list; entry != nullptr; entry = entry->ai_next) {
        char number[46] = "";
        char service[6] = "";
        ::getnameinfo(entry->ai_addr, entry->ai_addrlen, number, sizeof number, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV);
        traceIf(true, eZVSeverityTrace, [&](ZVTrace& record) {
            record << L"(ai_flags=" << entry->ai_flags << L", ai_family=" << entry->ai_family << L", ai_socktype="
                   << entry->ai_socktype << L", ai_protocol=" << entry->ai_protocol << L", ai_addrlen="
                   << entry->ai_addrlen << L", ai_canonname="
                   << A2Wstring(entry->ai_canonname != nullptr ? entry->ai_canonname : "") << L", ai_addr="
                   << A2Wstring(number) << L" " << A2Wstring(service) << L")";
        });
    }
}

// 0 with a list that holds at least one address, else 14; failures are
// traced whatever the trace switch says.
unsigned long resolveAddresses(char const* host, unsigned short port, ZVAddressList& list, bool trace, bool ipv4Only)
{
    int const error = zvResolveStream(host, port, ipv4Only ? AF_INET : AF_UNSPEC, IPPROTO_TCP, 0, list);
    if (error != 0 || !list) {
        traceIf(true, eZVSeverityWarning, [&](ZVTrace& record) {
            record << L"[ResolveAddresses] getaddrinfo " << (error != 0 ? L"failed" : L"succeeded") << L" for host:"
                   << A2Wstring(host) << L", port: " << port;
            if (error != 0)
                record << L" with error " << error;
            else
                record << L" but pAddrInfo is NULL.";
        });
        return eRC_ResolveFailed;
    }
    if (trace)
        traceResolved(host, port, list.get());
    return eRC_Success;
}

// The connector's side of each attempt: the full time-out for every
// address, the bind before the connect, and a trace line for each failure.
class ConnectAttempts final : public ZVConnectAttemptsIf
{
public:
    ConnectAttempts(bool trace, unsigned long timeoutSeconds, char const* clientHost, unsigned short clientPort)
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
        traceIf(m_trace, severity, [&](ZVTrace& record) { record << text; });
    }

private:
    bool m_trace;
    unsigned long m_timeoutSeconds;
    char const* m_clientHost;
    unsigned short m_clientPort;
};

// A null client host with a client port binds to every local address.
bool ConnectAttempts::prepare(int socket, addrinfo const& address)
{
    if (m_clientHost == nullptr && m_clientPort == 0)
        return true;
    std::wstring const prefix = L"[ZVConnectSocketHelper::BindIfNecessary] ";
    ZVAddressList local;
    int const error =
        zvResolveStream(m_clientHost, m_clientPort, address.ai_family, address.ai_protocol, AI_PASSIVE, local);
    if (error != 0 || !local) {
        trace(eZVSeverityWarning, error != 0 ? prefix + L"getaddrinfo failed with error " + std::to_wstring(error)
                                             : prefix + L"getaddrinfo succeeded but pAddrInfo is NULL");
        errno = EADDRNOTAVAIL;
        return false;
    }
    if (::bind(socket, local->ai_addr, local->ai_addrlen) != 0) {
        int const bindError = errno;
        trace(eZVSeverityWarning, prefix + L"Failed to bind socket.  Last error = " + std::to_wstring(bindError));
        errno = bindError;
        return false;
    }
    return true;
}

void ConnectAttempts::failed(addrinfo const& address, ZVConnectStep step, int error)
{
    std::wstring const name = A2Wstring(connectionName(address));
    std::wstring const code = std::to_wstring(error);
    switch (step) {
    case ZVConnectStep::kSocket:
        trace(eZVSeverityWarning,
              L"[ZVConnectSocketHelper::CreateSocket] Failed to create socket.  Last error = " + code);
        break;
    case ZVConnectStep::kPrepare: // the bind traced its own failure
        break;
    case ZVConnectStep::kConnect:
        trace(eZVSeverityDetail,
              L"[ZVConnectSocketHelper::ConnectSocket] Failed to connect to " + name + L".  Last error = " + code);
        break;
    case ZVConnectStep::kWait:
        trace(eZVSeverityDetail, error == ETIMEDOUT ? L"[ZVConnectSocketHelper::WaitForConnect] Timed out "
                                                      L"attempting to connect to " +
                                                          name + L"."
                                                    : L"[ZVConnectSocketHelper::WaitForConnect] Failed to connect "
                                                      L"to " +
                                                          name + L".  Last error = " + code);
        break;
    case ZVConnectStep::kRefused:
        trace(eZVSeverityDetail, L"[ZVConnectSocketHelper::WaitForConnect] getsockopt() returned SO_ERROR " + code);
        break;
    }
}

bool setBlocking(int socket)
{
    int const flags = ::fcntl(socket, F_GETFL);
    return flags != -1 && ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

} // namespace

unsigned long ZVSocketConnector::Connect(char const* host, unsigned short port, bool trace,
                                         unsigned long timeoutSeconds, char const* clientHost,
                                         unsigned short clientPort, bool ipv4Only)
{
    Disconnect();
    ZVAddressList list;
    if (unsigned long const resolved = resolveAddresses(host, port, list, trace, ipv4Only); resolved != eRC_Success)
        return resolved;
    ConnectAttempts attempts(trace, timeoutSeconds, clientHost, clientPort);
    for (addrinfo const* next = list.get(); next != nullptr;) {
        ZVConnectOutcome outcome = zvConnectEach(next, attempts, ZVOnTimeOut::kNextAddress);
        if (!outcome.socket)
            break;
        if (setBlocking(outcome.socket.get())) {
            m_socket = std::move(outcome.socket);
            m_name = connectionName(*outcome.address);
            return eRC_Success;
        }
        attempts.trace(eZVSeverityDetail,
                       L"[ZVConnectSocketHelper::SetNonBlockedMode] Failed to set socket non-blocked to 0. Last "
                       L"error = " +
                           std::to_wstring(errno));
        next = outcome.address->ai_next;
    }
    traceIf(true, eZVSeverityWarning, [&](ZVTrace& record) {
        record << L"[ZVSocketConnector::Connect] Failed to connect to server '" << A2Wstring(host) << L"'.";
    });
    return eRC_Fail;
}

void ZVSocketConnector::Disconnect()
{
    if (!m_socket)
        return;
    ::shutdown(m_socket.get(), SHUT_RDWR);
    m_socket.reset();
}
