/*
 * Resolves the server for a TCP stream and supplies the connector's per-attempt hooks. prepare
 * turns off Nagle's rule and binds to the client address when one was given, and failed turns each
 * failing step into a trace line. A failed resolve is always traced as a warning; the resolved
 * list only when tracing is on.
 */
#include "Internal/ZVConnectorSteps.h"

#include "ZVResultCodes.h"
#include "ZVStringConv.h"

#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

void traceResolved(char const* host, unsigned short port, addrinfo const* list)
{
    // The switch is forced on here; zvResolveServer checks the caller's trace flag before calling.
    zvTraceIf(true, eZVSeverityTrace, [&](ZVTrace& record) {
        record << L"ResolveAddresses(" << A2Wstring(host) << L", " << port << L") succeeded.  Got: ";
    });
    for (addrinfo const* entry = list; entry != nullptr; entry = entry->ai_next) {
        // 46 bytes hold the longest textual IPv6 address and 6 a port up to 65535 with its
        // terminator. Both start empty, so a failed getnameinfo traces empty text.
        char number[46] = "";
        char service[6] = "";
        ::getnameinfo(entry->ai_addr, entry->ai_addrlen, number, sizeof number, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV);
        zvTraceIf(true, eZVSeverityTrace, [&](ZVTrace& record) {
            record << L"(ai_flags=" << entry->ai_flags << L", ai_family=" << entry->ai_family << L", ai_socktype="
                   << entry->ai_socktype << L", ai_protocol=" << entry->ai_protocol << L", ai_addrlen="
                   << entry->ai_addrlen << L", ai_canonname="
                   << A2Wstring(entry->ai_canonname != nullptr ? entry->ai_canonname : "") << L", ai_addr="
                   << A2Wstring(number) << L" " << A2Wstring(service) << L")";
        });
    }
}

} // namespace

unsigned long zvResolveServer(char const* host, unsigned short port, ZVAddressList& list, bool trace, bool ipv4Only)
{
    // AF_INET limits the answer to IPv4, AF_UNSPEC allows both families; no flags, as this is the
    // remote side.
    int const error = zvResolveStream(host, port, ipv4Only ? AF_INET : AF_UNSPEC, IPPROTO_TCP, 0, list);
    // A success with an empty list counts as a failure too, so callers may rely on at least one
    // address.
    if (error != 0 || !list) {
        zvTraceIf(true, eZVSeverityWarning, [&](ZVTrace& record) {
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

// A null client host with a client port binds to every local address.
// Requests go out as a head and a body in separate writes; with Nagle's
// rule the last short segment of each would wait for the server's delayed
// acknowledgement, a stall of tens of milliseconds per request. Without
// the option the connection still works, only slower.
bool ZVConnectorAttempts::prepare(int socket, addrinfo const& address)
{
    int const on = 1;
    if (address.ai_family == AF_INET || address.ai_family == AF_INET6)
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Without a client host or port the system picks the local address at connect.
    if (m_clientHost == nullptr && m_clientPort == 0)
        return true;
    std::wstring const prefix = L"[ZVConnectSocketHelper::BindIfNecessary] ";
    ZVAddressList local;
    // AI_PASSIVE with a null host gives the wildcard address. The attempt's own family and
    // protocol make the local address match the remote one, for example an IPv6 local address for
    // an IPv6 server.
    int const error =
        zvResolveStream(m_clientHost, m_clientPort, address.ai_family, address.ai_protocol, AI_PASSIVE, local);
    if (error != 0 || !local) {
        trace(eZVSeverityWarning, error != 0 ? prefix + L"getaddrinfo failed with error " + std::to_wstring(error)
                                             : prefix + L"getaddrinfo succeeded but pAddrInfo is NULL");
        // errno carries the reason, as it does after a failed bind.
        errno = EADDRNOTAVAIL;
        return false;
    }
    // Only the first local address is tried.
    if (::bind(socket, local->ai_addr, local->ai_addrlen) != 0) {
        // Saved because building and writing the trace line may change errno; it is restored for
        // the caller.
        int const bindError = errno;
        trace(eZVSeverityWarning, prefix + L"Failed to bind socket.  Last error = " + std::to_wstring(bindError));
        errno = bindError;
        return false;
    }
    return true;
}

void ZVConnectorAttempts::failed(addrinfo const& address, ZVConnectStep step, int error)
{
    // Built for every step, even those whose trace does not use it.
    std::wstring const name = A2Wstring(zvConnectionName(address));
    std::wstring const code = std::to_wstring(error);
    switch (step) {
    // A failed socket creation is a warning; connect-time failures below are only details.
    case ZVConnectStep::kSocket:
        trace(eZVSeverityWarning,
              L"[ZVConnectSocketHelper::CreateSocket] Failed to create socket.  Last error = " + code);
        break;
    case ZVConnectStep::kPrepare:   // the bind traced its own failure
    case ZVConnectStep::kUntrusted: // so did the holder's check
        break;
    case ZVConnectStep::kConnect:
        trace(eZVSeverityDetail,
              L"[ZVConnectSocketHelper::ConnectSocket] Failed to connect to " + name + L".  Last error = " + code);
        break;
    case ZVConnectStep::kWait: {
        std::wstring const prefix = L"[ZVConnectSocketHelper::WaitForConnect] ";
        // A time-out is told apart and traced without its error code.
        trace(eZVSeverityDetail, error == ETIMEDOUT
                                     ? prefix + L"Timed out attempting to connect to " + name + L"."
                                     : prefix + L"Failed to connect to " + name + L".  Last error = " + code);
        break;
    }
    case ZVConnectStep::kRefused:
        // Here the code is the socket's pending error as read with getsockopt, not errno.
        trace(eZVSeverityDetail, L"[ZVConnectSocketHelper::WaitForConnect] getsockopt() returned SO_ERROR " + code);
        break;
    }
}
