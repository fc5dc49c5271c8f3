#pragma once
// Opens the TCP connection at the bottom of a second-revision connection
// stack: resolves the host, tries every address in the order the resolver
// gives, each with its own connect time-out and optionally bound to a local
// address first, and keeps the connected socket, blocking again, until
// Disconnect. The attempts are the platform's one connect mechanism
// (ZVConnect.h). One thread at a time; Connect blocks for at most the
// time-out per address plus the name resolution.
#include "LibraryLogger.h"
#include "ZVScopedFd.h"

#include <memory>
#include <string>

namespace VNTZVCore {

class ZVSocketConnector
{
public:
    explicit ZVSocketConnector(std::shared_ptr<VNT::LibraryLogger::ILogger> logger);
    ZVSocketConnector(ZVSocketConnector const&) = delete;
    ZVSocketConnector& operator=(ZVSocketConnector const&) = delete;

    // Closes an earlier socket first. 0 connected; 14 the host did not
    // resolve (no socket is made then); 1 no address connected. A null
    // client host with client port 0 binds nothing.
    unsigned long Connect(char const* host, unsigned short port, unsigned long timeoutSeconds, char const* clientHost,
                          unsigned short clientPort);
    // Closes the socket; the name stays.
    void Disconnect() { m_fd.reset(); }

    int GetConnectedSocket() const { return m_fd.get(); }
    // The peer's numeric address and port: "a.b.c.d:port" or "[v6]:port".
    char const* GetConnectionName() const { return m_name.c_str(); }
    bool IsConnected() const { return m_fd.valid(); }

private:
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    ZVScopedFd m_fd;
    std::string m_name;
};

} // namespace VNTZVCore
