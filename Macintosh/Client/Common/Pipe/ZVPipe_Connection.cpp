#include "ZVPipe_Connection.h"

#include "ZVCupsSignals.h"
#include "ZVPipeConstants.h"
#include "ZVPipe_Timing.h"
#include "zvErrorLog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <utility>

namespace {

// The controller binds 127.0.0.1 itself, so no name is looked up: an
// address from the resolver could lead the client elsewhere.
sockaddr_in loopbackAddress(unsigned port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// A new TCP socket, or none once the cancel code is set. When the system has
// no socket to give (too many open files, no buffers) the next try waits,
// so that the failure does not spin.
ZVScopedFd newSocket()
{
    for (;;) {
        if (gError != 0)
            return ZVScopedFd();
        ZVScopedFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd)
            return fd;
        zvErrorLog().LogPrintf("Socket creation failed with error: %d / %s", errno, std::strerror(errno));
        if (gError == 0)
            zvPipeWait(zvPipeTiming().scanInterval);
    }
}

} // namespace

bool ZVPipe_Connection::Connect(ZVScopedFd& socket, unsigned& port)
{
    unsigned const lastPort = kPipe_PortStart + kPipe_PortCount;
    while (port <= lastPort) {
        ZVScopedFd fd = newSocket();
        if (!fd)
            return false;
        sockaddr_in const address = loopbackAddress(port);
        if (::connect(fd.get(), reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0) {
            socket = std::move(fd);
            return true;
        }
        zvErrorLog().LogPrintf("Socket connect failed with error: %d / %s, trying next port", errno,
                               std::strerror(errno));
        ++port;
    }
    return false;
}
