#pragma once
// One connect attempt to one address of a resolved list, on the project's
// connect mechanism (ZVConnect.h): a fresh socket, bound first when a local
// host or port is given, connected without blocking for at most the time
// given, and handed out blocking. A failed step logs why, closes the socket
// and keeps its errno (60 for a time-out) as the last error. The address
// list is borrowed and must outlive the helper; so must the local host.
#include "ZVConnect.h"

#include <string>

class ZVConnectSocketHelperMac : private ZVConnectAttemptsIf
{
public:
    ZVConnectSocketHelperMac(addrinfo* address, char const* localHost, short localPort);

    // True with a connected, blocking socket.
    bool AttemptConnection(unsigned long timeoutSeconds);
    // "a.b.c.d:port" or "[v6]:port" of the address, made once; empty when
    // it cannot be written.
    std::string const& GetConnectionName();
    int GetLastError() const { return m_lastError; }
    // Hands the connected socket to the caller (-1 when none).
    int TakeSocket() { return m_socket.release(); }

private:
    std::chrono::milliseconds waitLimit() override;
    bool prepare(int socket, addrinfo const& address) override;
    void failed(addrinfo const& address, ZVConnectStep step, int error) override;

    bool BindIfNecessary(int socket, addrinfo const& address);
    bool WaitForConnect(unsigned long timeoutSeconds);
    bool SetBlockingMode();
    bool fail(int error);

    ZVScopedFd m_socket;
    int m_lastError = 0;
    addrinfo* m_address;
    char const* m_localHost;
    short m_localPort;
    bool m_connected = false;
    std::string m_connectionName;
    bool m_named = false;
};
