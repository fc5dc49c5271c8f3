#pragma once
// One asynchronous connect: an attempt per address, each waited for by the
// waiter; the first that ends decides. Counted references keep it alive:
// one for the connector, one for each wait not yet reported.
#include "ZVConnect.h"
#include "ZVSimpleLock.h"
#include "ZVSocketConnector.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class ZVSocketConnector_AsyncContext final : public ZVConnectAsyncWaitNotifyIf
{
public:
    using Completion = void (*)(ZVSocketConnector*);

    struct Settings
    {
        std::string host;
        unsigned short port = 0;
        bool trace = false;
        std::string clientHost; // empty: none
        unsigned short clientPort = 0;
        bool ipv4Only = false;
    };

    ZVSocketConnector_AsyncContext(ZVSocketConnector* connector, Completion complete, ZVConnectAsyncWaitIf* waiter,
                                   Settings settings)
        : m_connector(connector), m_complete(complete), m_waiter(waiter), m_settings(std::move(settings))
    {
    }
    ZVSocketConnector_AsyncContext(ZVSocketConnector_AsyncContext const&) = delete;
    ZVSocketConnector_AsyncContext& operator=(ZVSocketConnector_AsyncContext const&) = delete;

    // 0 when a wait started; 14 when the host did not resolve; else 1.
    unsigned long StartConnect();
    void CancelConnect();
    void NotifyConnectWaitComplete(int socket, int error) override;

    void addReference();
    void release();
    // The recorded error; the winner's socket and name, when there is one.
    int takeOutcome(ZVScopedFd& socket, std::string& name);

private:
    struct Attempt
    {
        ZVScopedFd socket;
        std::string name;
    };

    ~ZVSocketConnector_AsyncContext() = default;
    void startAttempt(addrinfo const& address, ZVConnectAttemptsIf& attempts);
    std::vector<int> pendingSockets();

    ZVSocketConnector* const m_connector;
    Completion const m_complete;
    ZVConnectAsyncWaitIf* const m_waiter;
    Settings const m_settings;
    ZVAddressList m_addresses;
    std::map<int, std::unique_ptr<Attempt>> m_pending;
    int m_error = 0;
    std::unique_ptr<Attempt> m_winner;
    ZVSimpleLockHandle m_lock;
    unsigned long m_references = 1;
};
