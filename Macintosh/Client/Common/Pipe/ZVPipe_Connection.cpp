/*
 * Opens the pipe client's TCP connection to one port on 127.0.0.1. Connect hands a single IPv4
 * address to zvConnectEach with a PortAttempt, which bounds each attempt's wait and logs each
 * failure. Connect tries again only when no socket could be made, pausing between tries. A refused
 * or timed-out connect ends the call, as do the cancel code and the deadline.
 */
#include "ZVPipe_Connection.h"

#include "ZVConnect.h"
#include "ZVCupsSignals.h"
#include "ZVPipeConstants.h"
#include "ZVPipe_Timing.h"
#include "zvErrorLog.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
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

addrinfo addressInfo(sockaddr_in& address)
{
    addrinfo info = {};
    info.ai_family = AF_INET;
    info.ai_socktype = SOCK_STREAM;
    // info points into address, so address must outlive info; Connect keeps both as locals.
    info.ai_addr = reinterpret_cast<sockaddr*>(&address);
    info.ai_addrlen = sizeof address;
    return info;
}

class PortAttempt final : public ZVConnectAttemptsIf
{
public:
    explicit PortAttempt(std::chrono::steady_clock::time_point deadline) : m_deadline(deadline) {}
    std::chrono::milliseconds waitLimit() override
    {
        // With 5 ms left before the deadline and a larger connect limit, the attempt waits only 5
        // ms.
        return std::min(zvPipeTiming().connectLimit, zvPipeTimeLeft(m_deadline));
    }
    bool prepare(int, addrinfo const&) override { return true; }
    void failed(addrinfo const&, ZVConnectStep step, int error) override
    {
        // Overwritten on each failure, so it reflects only the last one.
        m_noSocket = step == ZVConnectStep::kSocket;
        char const* const what = m_noSocket ? "Socket creation failed" : "Socket connect failed";
        zvErrorLog().LogPrintf("%s with error: %d / %s", what, error, std::strerror(error));
    }
    bool noSocket() const { return m_noSocket; }

private:
    std::chrono::steady_clock::time_point m_deadline;
    bool m_noSocket = false;
};

} // namespace

// When the system has no socket to give (too many open files, no buffers)
// the next try waits, so that the failure does not spin.
bool ZVPipe_Connection::Connect(ZVScopedFd& socket, unsigned port, std::chrono::steady_clock::time_point deadline)
{
    sockaddr_in address = loopbackAddress(port);
    addrinfo const info = addressInfo(address);
    for (;;) {
        // Checked before each try, so a cancel or a passed deadline also ends the retry loop.
        if (gError != 0 || zvPipeTimeLeft(deadline).count() == 0)
            return false;
        PortAttempt attempt(deadline);
        ZVConnectOutcome outcome = zvConnectEach(&info, attempt, ZVOnTimeOut::kNextAddress);
        // A socket that cannot be made blocking is not returned; noSocket() is then false, so the
        // call fails.
        if (outcome.socket && zvSetBlocking(outcome.socket.get())) {
            socket = std::move(outcome.socket);
            return true;
        }
        if (!attempt.noSocket())
            return false;
        // The pause is cut to the time left, so it never runs past the deadline.
        zvPipeWait(std::min(zvPipeTiming().scanInterval, zvPipeTimeLeft(deadline)));
    }
}
