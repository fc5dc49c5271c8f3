#pragma once
// Opening a TCP connection: resolve the host, then try each address in turn
// with a non-blocking connect whose wait has a limit and ends on a cancel
// (zvSignalWakeNotify, ZVSignalWait.h). The caller decides how long each
// address may take, what to do with a fresh socket before its connect
// (bind it) and how to report a failed address; these functions only keep
// the mechanism in one place. Sockets come back non-blocking and
// close-on-exec.
#include "ZVScopedFd.h"

#include <chrono>
#include <memory>
#include <string>

struct addrinfo;

struct ZVAddressListFree
{
    void operator()(addrinfo* list) const;
};
using ZVAddressList = std::unique_ptr<addrinfo, ZVAddressListFree>;

// getaddrinfo(3) for stream sockets to the port, with the family (AF_UNSPEC,
// AF_INET...), protocol (0 or IPPROTO_TCP) and flags as hints. 0 with a
// list, or the resolver's EAI_* code. A list may still be empty.
int zvResolveStream(char const* host, unsigned short port, int family, int protocol, int flags, ZVAddressList& list);

enum class ZVConnectWait
{
    kConnected,
    kTimedOut,
    kRefused, // error holds the socket's pending error (refused, unreachable...)
    kFailed,  // the wait failed (errno in error), or a cancel ended it (ECANCELED)
};

// Waits up to the limit (negative: no limit; 0 only looks) for a connect
// started on the non-blocking socket to end.
ZVConnectWait zvAwaitConnect(int socket, std::chrono::milliseconds limit, int& error);

enum class ZVConnectStep
{
    kSocket,    // socket(2) failed
    kPrepare,   // the caller's preparation refused the socket
    kConnect,   // connect(2) failed at once
    kWait,      // the wait failed, was cancelled, or ran out (ETIMEDOUT)
    kRefused,   // the connect itself failed after the wait
    kUntrusted, // the far end of a guarded loopback port is held by an untrusted account (ZVLoopbackGuard.h)
};

// The caller's part of zvConnectEach, asked about every address in turn.
class ZVConnectAttemptsIf
{
public:
    // How long the connect to this address may take (negative: no limit).
    virtual std::chrono::milliseconds waitLimit() = 0;
    // Before the connect, on the fresh socket; false (errno set) skips the address.
    virtual bool prepare(int socket, addrinfo const& address) = 0;
    // The address did not connect; its socket is closed already.
    virtual void failed(addrinfo const& address, ZVConnectStep step, int error) = 0;

protected:
    ~ZVConnectAttemptsIf() = default;
};

enum class ZVOnTimeOut
{
    kNextAddress,    // a time-out fails the address like any other failure
    kKeepConnecting, // a time-out ends the search with the socket still connecting
};

struct ZVConnectOutcome
{
    ZVScopedFd socket;                 // none when every address failed
    addrinfo const* address = nullptr; // the socket's address, in the list
    bool connecting = false;           // still being made
};

// The first half of an attempt, for callers that wait for the connect
// themselves: a socket whose connect completed at once or goes on
// (connecting), or none after telling attempts.failed() why. A connection
// to a guarded loopback port (ZVLoopbackGuard.h) is waited for here, up to
// waitLimit(), and comes back connected only when its far end passes the
// port's check; for any other waitLimit() is not asked.
ZVConnectOutcome zvStartConnect(addrinfo const& address, ZVConnectAttemptsIf& attempts);

// Tries each address of the list in order, waiting for each connect up to
// attempts.waitLimit().
ZVConnectOutcome zvConnectEach(addrinfo const* list, ZVConnectAttemptsIf& attempts, ZVOnTimeOut onTimeOut);

// "a.b.c.d:port" or "[v6]:port"; empty when the address cannot be written.
std::string zvConnectionName(addrinfo const& address);

// Puts a connected socket back into blocking mode; false with errno set.
bool zvSetBlocking(int socket);

// Limits each blocking receive (and with kReceiveAndSend each send too) on the
// socket to `wait`; the kernel rounds the limit up, never down. A receive
// that waits longer fails with EAGAIN. False with errno set.
enum class ZVSocketWait
{
    kReceive,
    kReceiveAndSend,
};
bool zvSetSocketWait(int socket, std::chrono::milliseconds wait, ZVSocketWait which);
