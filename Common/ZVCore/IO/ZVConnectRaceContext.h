#pragma once
// One asynchronous connect of a connector, shared by both revisions: the
// race over the server's addresses (ZVConnectRace.h), told of waits through
// the revision's waiter and notify interfaces, and handed back to the
// connector through its completion once decided. Each revision gives its
// own Settings and defines startConnect, which resolves the server and
// starts the attempts in its own terms.
#include "ZVConnectRace.h"

#include <utility>

template <typename Connector, typename WaitIf, typename WaitNotifyIf, typename Settings>
class ZVConnectRaceContext final : public WaitNotifyIf, public ZVConnectRace
{
public:
    using Completion = void (*)(Connector*);

    ZVConnectRaceContext(Connector* connector, Completion complete, WaitIf* waiter, Settings settings)
        : m_connector(connector), m_complete(complete), m_waiter(waiter), m_settings(std::move(settings))
    {
    }

    unsigned long startConnect() override;
    void NotifyConnectWaitComplete(int socket, int error) override { report(socket, error); }

private:
    ~ZVConnectRaceContext() override = default;
    bool startWait(int socket) override { return m_waiter->StartConnectWait(socket, this) == 0; }
    void cancelWait(int socket) override { m_waiter->CancelConnectWait(socket); }
    void decided() override { m_complete(m_connector); }

    Connector* const m_connector;
    Completion const m_complete;
    WaitIf* const m_waiter;
    Settings const m_settings;
};
