#include "Internal/ZVConnectorSteps.h"
#include "Internal/ZVSocketConnector_AsyncContext.h"
#include "ZVResultCodes.h"

#include <netdb.h>
#include <utility>

unsigned long ZVSocketConnector::AsyncConnect(char const* host, unsigned short port, ZVConnectAsyncWaitIf* waiter,
                                              AsyncConnectNotifyIf* notifier, bool trace, char const* clientHost,
                                              unsigned short clientPort, bool ipv4Only)
{
    ZVSimpleLock const lock(m_lock);
    if (m_async != nullptr)
        return eRC_Fail;
    m_notifier = notifier;
    auto* const context = new ZVSocketConnector_AsyncContext(
        this, &ZVSocketConnector::CompleteAsyncConnect, waiter,
        {host, port, trace, clientHost != nullptr ? clientHost : "", clientPort, ipv4Only});
    m_async = context;
    // Held for the start, as a waiter may report a wait, and so end the
    // connect, before StartConnect returns.
    context->addReference();
    unsigned long const result = context->StartConnect();
    if (result != eRC_Success) {
        m_async = nullptr;
        m_notifier = nullptr;
        context->release();
    }
    context->release();
    return result;
}

void ZVSocketConnector::CompleteAsyncConnect(ZVSocketConnector* connector)
{
    ZVSimpleLock const lock(connector->m_lock);
    ZVScopedFd socket;
    std::string name;
    int const error = connector->m_async->takeOutcome(socket, name);
    if (socket) {
        connector->m_socket = std::move(socket);
        connector->m_name = name;
    }
    std::exchange(connector->m_async, nullptr)->release();
    if (AsyncConnectNotifyIf* const notifier = std::exchange(connector->m_notifier, nullptr))
        notifier->AsyncConnectComplete(connector, error);
}

// The context is held for the call: a waiter that reports the cancel at
// once ends the connect, and the connector's reference, inside it.
void ZVSocketConnector::CancelAsyncConnect()
{
    ZVSimpleLock const lock(m_lock);
    if (m_async == nullptr)
        return;
    ZVSocketConnector_AsyncContext* const context = m_async;
    context->addReference();
    context->CancelConnect();
    context->release();
}

unsigned long ZVSocketConnector_AsyncContext::StartConnect()
{
    m_addresses.reset();
    ZVAddressList list;
    if (unsigned long const resolved =
            zvResolveServer(m_settings.host.c_str(), m_settings.port, list, m_settings.trace, m_settings.ipv4Only);
        resolved != eRC_Success)
        return resolved;
    m_addresses = std::move(list);
    ZVConnectorAttempts attempts(m_settings.trace, 0,
                                 m_settings.clientHost.empty() ? nullptr : m_settings.clientHost.c_str(),
                                 m_settings.clientPort);
    ZVSimpleLock const lock(m_lock);
    for (addrinfo const* address = m_addresses.get(); address != nullptr; address = address->ai_next)
        startAttempt(*address, attempts);
    return m_pending.empty() ? eRC_Fail : eRC_Success;
}

// The attempt is pending before its wait starts, so that a waiter may
// report it at once; a refused wait takes it back and closes its socket.
void ZVSocketConnector_AsyncContext::startAttempt(addrinfo const& address, ZVConnectAttemptsIf& attempts)
{
    ZVConnectOutcome started = zvStartConnect(address, attempts);
    if (!started.socket)
        return;
    int const socket = started.socket.get();
    m_pending[socket] = std::make_unique<Attempt>(Attempt{std::move(started.socket), zvConnectionName(address)});
    ++m_references;
    if (m_waiter->StartConnectWait(socket, this) != eRC_Success && m_pending.erase(socket) != 0)
        --m_references;
}

std::vector<int> ZVSocketConnector_AsyncContext::pendingSockets()
{
    ZVSimpleLock const lock(m_lock);
    std::vector<int> sockets;
    for (auto const& entry : m_pending)
        sockets.push_back(entry.first);
    return sockets;
}

// Cancels outside the lock, from a copy: a waiter may report each cancel
// at once, which changes the pending attempts.
void ZVSocketConnector_AsyncContext::CancelConnect()
{
    for (int const socket : pendingSockets())
        m_waiter->CancelConnectWait(socket);
}

void ZVSocketConnector_AsyncContext::NotifyConnectWaitComplete(int socket, int error)
{
    bool decides = false;
    {
        ZVSimpleLock const lock(m_lock);
        auto const found = m_pending.find(socket);
        if (found == m_pending.end())
            return;
        std::unique_ptr<Attempt> attempt = std::move(found->second);
        m_pending.erase(found);
        decides = m_winner == nullptr && m_error == 0;
        if (decides) {
            m_error = error;
            if (error == 0)
                m_winner = std::move(attempt);
        }
    }
    if (decides) {
        CancelConnect();
        m_complete(m_connector);
    }
    release();
}

void ZVSocketConnector_AsyncContext::addReference()
{
    ZVSimpleLock const lock(m_lock);
    ++m_references;
}

void ZVSocketConnector_AsyncContext::release()
{
    bool last = false;
    {
        ZVSimpleLock const lock(m_lock);
        last = --m_references == 0;
    }
    if (last)
        delete this;
}

int ZVSocketConnector_AsyncContext::takeOutcome(ZVScopedFd& socket, std::string& name)
{
    ZVSimpleLock const lock(m_lock);
    if (m_winner != nullptr) {
        socket = std::move(m_winner->socket);
        name = m_winner->name;
    }
    return m_error;
}
