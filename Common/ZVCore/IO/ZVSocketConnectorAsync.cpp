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
    ZVAddressList list;
    if (unsigned long const resolved =
            zvResolveServer(m_settings.host.c_str(), m_settings.port, list, m_settings.trace, m_settings.ipv4Only);
        resolved != eRC_Success)
        return resolved;
    ZVConnectorAttempts attempts(m_settings.trace, 0,
                                 m_settings.clientHost.empty() ? nullptr : m_settings.clientHost.c_str(),
                                 m_settings.clientPort);
    return start(std::move(list), attempts) ? eRC_Success : eRC_Fail;
}
