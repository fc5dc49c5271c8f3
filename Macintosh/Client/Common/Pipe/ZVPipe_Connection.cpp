#include "ZVPipe_Connection.h"

#include "ZVCupsSignals.h"
#include "ZVPipeConstants.h"
#include "ZVPipe_Timing.h"
#include "zvErrorLog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// 0 stands for "not connected", so a socket that came out as descriptor 0
// (stdin closed) moves to another number.
int awayFromZero(int fd)
{
    if (fd != 0)
        return fd;
    int const moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
    ::close(fd);
    return moved;
}

// A new TCP socket, or -1 once the cancel code is set. When the system has
// no socket to give (too many open files, no buffers) the next try waits,
// so that the failure does not spin.
int newSocket()
{
    for (;;) {
        if (gError != 0)
            return -1;
        int const fd = awayFromZero(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd > 0)
            return fd;
        zvErrorLog().LogPrintf("Socket creation failed with error: %d / %s", errno, std::strerror(errno));
        if (gError == 0)
            zvPipeWait(zvPipeTiming().scanInterval);
    }
}

} // namespace

bool ZVPipe_Connection::Connect(int& socket, unsigned& port)
{
    unsigned const lastPort = kPipe_PortStart + kPipe_PortCount;
    while (port <= lastPort) {
        int const fd = newSocket();
        if (fd < 0)
            return false;
        sockaddr_in const address = loopbackAddress(port);
        if (::connect(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0) {
            socket = fd;
            return true;
        }
        zvErrorLog().LogPrintf("Socket connect failed with error: %d / %s, trying next port", errno,
                               std::strerror(errno));
        ::close(fd);
        ++port;
    }
    return false;
}

int ZVPipe_Connection::Write(int socket, void const* data, int length)
{
    if (socket == -1)
        return -1;
    ssize_t const written = ::write(socket, data, static_cast<std::size_t>(length));
    return written < 0 ? -1 : static_cast<int>(written);
}

int ZVPipe_Connection::Read(int socket, void* buffer, int length)
{
    if (socket == -1)
        return -1;
    ssize_t const got = ::read(socket, buffer, static_cast<std::size_t>(length));
    return got < 0 ? -1 : static_cast<int>(got);
}

void ZVPipe_Connection::Disconnect(int socket)
{
    if (socket != -1)
        ::close(socket);
}
