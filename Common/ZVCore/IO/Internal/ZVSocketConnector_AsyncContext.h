#pragma once
// One asynchronous connect of the connector: the shared race over the
// server's addresses, told of waits through this revision's interfaces.
#include "ZVConnectRace.h"
#include "ZVSocketConnector.h"

#include <string>

class ZVSocketConnector_AsyncContext final : public ZVConnectAsyncWaitNotifyIf, public ZVConnectRace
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

    unsigned long startConnect() override;
    void NotifyConnectWaitComplete(int socket, int error) override { report(socket, error); }

private:
    ~ZVSocketConnector_AsyncContext() override = default;
    bool startWait(int socket) override { return m_waiter->StartConnectWait(socket, this) == 0; }
    void cancelWait(int socket) override { m_waiter->CancelConnectWait(socket); }
    void decided() override { m_complete(m_connector); }

    ZVSocketConnector* const m_connector;
    Completion const m_complete;
    ZVConnectAsyncWaitIf* const m_waiter;
    Settings const m_settings;
};
