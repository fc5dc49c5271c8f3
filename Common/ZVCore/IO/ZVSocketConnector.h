#pragma once
// Opens the TCP connection under a connection stack: resolves the server,
// tries each address in turn (optionally bound to a local address and port
// first), each connect limited by the time-out and ended early by a cancel
// (zvSignalWakeNotify), and keeps the connected socket, blocking again,
// until Disconnect. One thread at a time; Connect blocks it for at most the
// time-out per address, plus the name resolution.
#include "ZVScopedFd.h"

#include <string>

class ZVSocketConnector
{
public:
    ZVSocketConnector() = default;
    ~ZVSocketConnector() { Disconnect(); }
    ZVSocketConnector(ZVSocketConnector const&) = delete;
    ZVSocketConnector& operator=(ZVSocketConnector const&) = delete;

    // Closes an earlier socket first. 0 connected; 14 the host did not
    // resolve; 1 no address connected. A time-out of 0 only looks whether a
    // connect completed at once. trace turns on the lines of each attempt;
    // failures of the whole connect are traced regardless. clientHost may
    // be null; with it or a client port, the socket is bound before connecting.
    unsigned long Connect(char const* host, unsigned short port, bool trace, unsigned long timeoutSeconds,
                          char const* clientHost, unsigned short clientPort, bool ipv4Only);
    // Shuts the socket down both ways and closes it; the name stays.
    void Disconnect();

    int GetConnectedSocket() const { return m_socket.get(); }
    bool IsConnected() const { return m_socket.valid(); }
    // The peer's numeric address and port: "a.b.c.d:port" or "[v6]:port".
    std::string const& GetConnectionName() const { return m_name; }

private:
    ZVScopedFd m_socket;
    std::string m_name;
};
