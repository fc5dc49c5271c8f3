#pragma once
// Opens the TCP connection under a connection stack: resolves the server,
// tries each address in turn (optionally bound to a local address and port
// first), each connect limited by the time-out and ended early by a cancel
// (zvSignalWakeNotify), and keeps the connected socket, blocking again,
// until Disconnect. One thread at a time; Connect blocks it for at most the
// time-out per address, plus the name resolution.
#include "ZVPendingConnect.h"
#include "ZVScopedFd.h"
#include "ZVSimpleLock.h"

#include <string>

class ZVConnectAsyncWaitNotifyIf;

// Watches connecting sockets for an asynchronous connect. Every wait it
// started must be reported exactly once through NotifyConnectWaitComplete
// (0 or the connect's error), a cancelled one too.
class ZVConnectAsyncWaitIf
{
public:
    // 0 when the wait has started.
    virtual unsigned long StartConnectWait(int socket, ZVConnectAsyncWaitNotifyIf* notify) = 0;
    virtual void CancelConnectWait(int socket) = 0;

protected:
    ~ZVConnectAsyncWaitIf() = default;
};

class ZVConnectAsyncWaitNotifyIf
{
public:
    virtual void NotifyConnectWaitComplete(int socket, int error) = 0;

protected:
    ~ZVConnectAsyncWaitNotifyIf() = default;
};

class ZVSocketConnector
{
public:
    // Told once when an asynchronous connect has ended: 0 connected, else
    // the error of the first attempt that ended.
    class AsyncConnectNotifyIf
    {
    public:
        virtual void AsyncConnectComplete(ZVSocketConnector* connector, int error) = 0;

    protected:
        ~AsyncConnectNotifyIf() = default;
    };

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

    // Starts a connect to every address at once, each watched by the waiter;
    // the first that ends decides, and the notifier hears of it (possibly on
    // the waiter's thread). 0 when at least one wait started; 14 when the
    // host did not resolve; 1 when no wait started or a connect is pending
    // already. The socket stays non-blocking. A pending connect must have
    // ended (cancel it) before the connector is destroyed.
    unsigned long AsyncConnect(char const* host, unsigned short port, ZVConnectAsyncWaitIf* waiter,
                               AsyncConnectNotifyIf* notifier, bool trace, char const* clientHost,
                               unsigned short clientPort, bool ipv4Only);
    // Takes the outcome of the pending connect; the context's completion.
    static void CompleteAsyncConnect(ZVSocketConnector* connector);
    // Asks the waiter to cancel every wait still running.
    void CancelAsyncConnect();

    int GetConnectedSocket() const { return m_socket.get(); }
    bool IsConnected() const { return m_socket.valid(); }
    // The peer's numeric address and port: "a.b.c.d:port" or "[v6]:port".
    std::string const& GetConnectionName() const { return m_name; }

private:
    ZVScopedFd m_socket;
    std::string m_name;
    ZVSimpleLockHandle m_lock; // the pending connect and, when it ends, the socket and name
    ZVPendingConnect m_async;
    AsyncConnectNotifyIf* m_notifier = nullptr;
};
