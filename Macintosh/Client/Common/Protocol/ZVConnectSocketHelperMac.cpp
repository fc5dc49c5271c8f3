/*
 * Drives one connect attempt. AttemptConnection hands the address to zvStartConnect, passing the
 * helper itself; its prepare and failed overrides bind the socket and record a failed step. A
 * connect still in progress is finished by WaitForConnect through zvAwaitConnect within the given
 * seconds, and SetBlockingMode then makes the socket blocking again. Failures after the start go
 * through fail, which stores the error, closes the socket and clears m_connected, so TakeSocket
 * then hands out no socket.
 */
#include "ZVConnectSocketHelperMac.h"

#include "zvCFunctionTracer.h"
#include "zvErrorLog.h"

#include <cerrno>
#include <netdb.h>
#include <sys/socket.h>

namespace {

// Kept as the last error when the wait runs out, the value the header gives for a time-out.
constexpr int kTimedOutError = 60;

} // namespace

ZVConnectSocketHelperMac::ZVConnectSocketHelperMac(addrinfo* address, char const* localHost, short localPort)
    : m_address(address), m_localHost(localHost), m_localPort(localPort)
{
}

// The socket is made non-blocking from the start so that the connect can be
// bounded; it goes back to blocking once connected, as callers expect.
bool ZVConnectSocketHelperMac::AttemptConnection(unsigned long timeoutSeconds)
{
    // Without an address nothing is tried, and the last error becomes EINVAL.
    if (m_address == nullptr)
        return fail(EINVAL);
    ZVConnectOutcome outcome = zvStartConnect(*m_address, *this);
    if (!outcome.socket)
        return false;
    m_socket = std::move(outcome.socket);
    // An immediate connect sets m_connected, so WaitForConnect returns at once; otherwise the
    // connect is still pending.
    m_connected = !outcome.connecting;
    // SetBlockingMode runs only after a successful wait.
    return WaitForConnect(timeoutSeconds) && SetBlockingMode();
}

std::string const& ZVConnectSocketHelperMac::GetConnectionName()
{
    // m_named, not an empty name, marks the work as done, so a name that cannot be written is also
    // made only once. With no address the name stays empty.
    if (!m_named && m_address != nullptr) {
        m_connectionName = zvConnectionName(*m_address);
        m_named = true;
    }
    return m_connectionName;
}

// zvStartConnect never waits, so it never asks for a limit.
std::chrono::milliseconds ZVConnectSocketHelperMac::waitLimit()
{
    return std::chrono::milliseconds(0);
}

bool ZVConnectSocketHelperMac::prepare(int socket, addrinfo const& address)
{
    return BindIfNecessary(socket, address);
}

void ZVConnectSocketHelperMac::failed(addrinfo const&, ZVConnectStep step, int error)
{
    // Every step's error is kept, but only the socket and connect steps are logged.
    m_lastError = error;
    if (step == ZVConnectStep::kSocket)
        zvErrorLog().LogPrintf("ZVConnectSocketHelperMac::CreateSocket: failed to create socket.  Last error = %d",
                               error);
    else if (step == ZVConnectStep::kConnect)
        zvErrorLog().LogPrintf("ZVConnectSocketHelperMac::ConnectSocket: failed to connect. errno = %d", error);
}

// Without a local host the port is bound on every local address, as a
// passive look-up gives it.
bool ZVConnectSocketHelperMac::BindIfNecessary(int socket, addrinfo const& address)
{
    // For example, a null host with port 0 skips the bind, while port 8000 alone still binds, on
    // every local address.
    if (m_localHost == nullptr && m_localPort == 0)
        return true;
    ZVAddressList local;
    // The remote address's family and protocol are used, so the local address can be bound to this
    // socket.
    int const looked = zvResolveStream(m_localHost, static_cast<unsigned short>(m_localPort), address.ai_family,
                                       address.ai_protocol, AI_PASSIVE, local);
    if (looked != 0) {
        zvErrorLog().LogPrintf("ZVConnectSocketHelperMac::BindIfNecessary: getaddrinfo() failed. iErr = %d errno = %d.",
                               looked, errno);
        return false;
    }
    if (!local) {
        zvErrorLog().LogPrintf(
            "ZVConnectSocketHelperMac::BindIfNecessary: getaddrinfo() succeeded but pAddrInfo is NULL.");
        return false;
    }
    // Only the first resolved local address is tried.
    if (::bind(socket, local->ai_addr, local->ai_addrlen) != 0) {
        // errno is saved before logging and restored after, so the caller still reads the bind's
        // failure.
        int const error = errno;
        zvErrorLog().LogPrintf(
            "ZVConnectSocketHelperMac::BindIfNecessary: Failed to bind socket. iErr = %d errno = %d.", -1, error);
        errno = error;
        return false;
    }
    return true;
}

bool ZVConnectSocketHelperMac::WaitForConnect(unsigned long timeoutSeconds)
{
    if (m_connected)
        return true;
    zvCFunctionTracer tracer("ZVConnectSocketHelperMac::WaitForConnect", nullptr, zvCFunctionTracer::eZVRetNone);
    tracer.Trace("nTimeout  = ", timeoutSeconds, false, true);
    int error = 0;
    switch (zvAwaitConnect(m_socket.get(), std::chrono::seconds(timeoutSeconds), error)) {
    case ZVConnectWait::kConnected:
        m_connected = true;
        return true;
    case ZVConnectWait::kTimedOut:
        tracer.Trace("Timed out attempting to connect.", true);
        return fail(kTimedOutError);
    case ZVConnectWait::kRefused:
        tracer.Trace("getsockopt() returned SO_ERROR = ", error, true);
        return fail(error);
    case ZVConnectWait::kFailed:
        // kFailed leaves the switch to share the poll-failure trace below.
        break;
    }
    tracer.Trace("poll() failed.  errno = ", error, true);
    return fail(error);
}

bool ZVConnectSocketHelperMac::SetBlockingMode()
{
    if (zvSetBlocking(m_socket.get()))
        return true;
    int const error = errno;
    zvErrorLog().LogPrintf(
        "ZVConnectSocketHelperMac::SetNonBlockedMode: failed to set socket non-blocked to %lu. errno = %d.", 0UL,
        error);
    return fail(error);
}

bool ZVConnectSocketHelperMac::fail(int error)
{
    m_lastError = error;
    // Resetting closes the descriptor, so a failed attempt never hands out a half-set-up socket.
    m_socket.reset();
    m_connected = false;
    return false;
}
