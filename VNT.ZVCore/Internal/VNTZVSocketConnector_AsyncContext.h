#pragma once
// One asynchronous connect of the connector: the core's shared race over
// the host's addresses, told of waits through this revision's interfaces.
#include "VNTZVSocketConnector.h"
#include "ZVConnectRace.h"

#include <string>

namespace VNTZVCore {

class ZVSocketConnector_AsyncContext final : public ZVConnectAsyncWaitNotifyIf, public ZVConnectRace
{
public:
    using Completion = void (*)(ZVSocketConnector*);

    struct Settings
    {
        std::string host;
        unsigned short port = 0;
        std::shared_ptr<VNT::LibraryLogger::ILogger> logger;
        std::string clientHost; // empty: none
        unsigned short clientPort = 0;
    };

    ZVSocketConnector_AsyncContext(ZVSocketConnector* connector, Completion complete, ZVConnectAsyncWaitIf* waiter,
                                   Settings settings)
        : m_connector(connector), m_complete(complete), m_waiter(waiter), m_settings(std::move(settings))
    {
    }

    unsigned long startConnect() override;
    void NotifyConnectWaitComplete(int fd, int error) override { report(fd, error); }

private:
    ~ZVSocketConnector_AsyncContext() override = default;
    bool startWait(int fd) override { return m_waiter->StartConnectWait(fd, this) == 0; }
    void cancelWait(int fd) override { m_waiter->CancelConnectWait(fd); }
    void decided() override { m_complete(m_connector); }

    ZVSocketConnector* const m_connector;
    Completion const m_complete;
    ZVConnectAsyncWaitIf* const m_waiter;
    Settings const m_settings;
};

} // namespace VNTZVCore
