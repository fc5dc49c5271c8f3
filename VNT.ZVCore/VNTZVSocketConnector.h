#pragma once
// Opens the TCP connection at the bottom of a second-revision connection
// stack: resolves the host, tries every address in the order the resolver
// gives, each with its own connect time-out and optionally bound to a local
// address first, and keeps the connected socket, blocking again, until
// Disconnect. The attempts are the platform's one connect mechanism
// (ZVConnect.h). One thread at a time; Connect blocks for at most the
// time-out per address plus the name resolution. The asynchronous connect
// is the core's shared race (ZVConnectRace.h) behind this revision's
// interfaces.
#include "LibraryLogger.h"
#include "ZVPendingConnect.h"
#include "ZVScopedFd.h"
#include "ZVSimpleLock.h"

#include <memory>
#include <string>

namespace VNTZVCore {

class ZVConnectAsyncWaitNotifyIf;

// How a connect failed over every address of the host, for its user's
// words: each refused it or had no route, at least one refusing (its host
// answered, and nothing listens there); none had a route (offline, or no
// address of that family here); one or more ran out of time; otherwise.
// kNone after a success, or a name that did not resolve.
enum class ZVConnectFailure
{
    kNone,
    kRefused,
    kNoRoute,
    kTimedOut,
    kOther,
};

// Watches connecting sockets for an asynchronous connect. Every wait it
// started must be reported exactly once through NotifyConnectWaitComplete
// (0 or the connect's error), a cancelled one too. It may report on its own
// thread or at once, from inside either call.
class ZVConnectAsyncWaitIf
{
public:
    virtual ~ZVConnectAsyncWaitIf() = default;
    // 0 when the wait has started.
    virtual unsigned long StartConnectWait(int fd, ZVConnectAsyncWaitNotifyIf* notify) = 0;
    virtual void CancelConnectWait(int fd) = 0;
};

class ZVConnectAsyncWaitNotifyIf
{
public:
    virtual ~ZVConnectAsyncWaitNotifyIf() = default;
    virtual void NotifyConnectWaitComplete(int fd, int error) = 0;
};

class ZVSocketConnector
{
public:
    // Told once when an asynchronous connect has ended: 0 connected, else
    // the error of the first attempt that ended.
    class AsyncConnectNotifyIf
    {
    public:
        virtual ~AsyncConnectNotifyIf() = default;
        virtual void AsyncConnectComplete(ZVSocketConnector* connector, int error) = 0;
    };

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

    // Starts a connect to every address at once, each watched by the wait
    // object; the first that ends decides, and the target hears of it
    // (possibly on the wait object's thread, possibly before this returns).
    // 0 when at least one wait started; 14 when the host did not resolve;
    // 1 when no wait started, a connect is pending already or a socket is
    // open. The socket stays non-blocking. A pending connect must have
    // ended (cancel it) before the connector is destroyed.
    unsigned long AsyncConnect(char const* host, unsigned short port, ZVConnectAsyncWaitIf* waiter,
                               AsyncConnectNotifyIf* notify, char const* clientHost, unsigned short clientPort);
    // Asks the wait object to cancel every wait still running.
    void CancelAsyncConnect();
    // Takes the outcome of the pending connect; the context's completion.
    static void CompleteAsyncConnect(ZVSocketConnector* connector);

    int GetConnectedSocket() const { return m_fd.get(); }
    // The peer's numeric address and port: "a.b.c.d:port" or "[v6]:port".
    char const* GetConnectionName() const { return m_name.c_str(); }
    bool IsConnected() const { return m_fd.valid(); }
    // After a Connect that gave 1: how its addresses failed.
    ZVConnectFailure Failure() const { return m_failure; }

private:
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    ZVScopedFd m_fd;
    std::string m_name;
    ZVSimpleLockHandle m_lock; // the pending connect and, when it ends, the socket and name
    ZVPendingConnect m_async;
    AsyncConnectNotifyIf* m_notify = nullptr;
    ZVConnectFailure m_failure = ZVConnectFailure::kNone;
};

} // namespace VNTZVCore
