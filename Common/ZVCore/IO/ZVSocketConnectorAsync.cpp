/*
 * Starts, completes and cancels one asynchronous connect per connector, each step under the
 * connector's lock. AsyncConnect stores the notifier and hands the settings to m_async. The
 * context there resolves the host and starts the connection attempts. When it finishes,
 * CompleteAsyncConnect takes over a connected socket and its name and then tells the notifier.
 */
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
    // Only one connect may run at a time; a second call fails without touching the stored
    // notifier.
    if (m_async.active())
        return eRC_Fail;
    // The notifier is stored before starting because the completion reads it; it is cleared again
    // when the start fails.
    m_notifier = notifier;
    unsigned long const result = m_async.start(new ZVSocketConnector_AsyncContext(
        this, &ZVSocketConnector::CompleteAsyncConnect, waiter,
        {host, port, trace, clientHost != nullptr ? clientHost : "", clientPort, ipv4Only}));
    if (result != eRC_Success)
        m_notifier = nullptr;
    return result;
}

void ZVSocketConnector::CompleteAsyncConnect(ZVSocketConnector* connector)
{
    ZVSimpleLock const lock(connector->m_lock);
    ZVScopedFd socket;
    std::string name;
    int const error = connector->m_async.finish(socket, name);
    if (socket) {
        connector->m_socket = std::move(socket);
        connector->m_name = name;
    }
    // exchange clears the notifier before calling it, so a started connect is reported at most
    // once.
    if (AsyncConnectNotifyIf* const notifier = std::exchange(connector->m_notifier, nullptr))
        notifier->AsyncConnectComplete(connector, error);
}

void ZVSocketConnector::CancelAsyncConnect()
{
    ZVSimpleLock const lock(m_lock);
    m_async.cancel();
}

template <>
unsigned long ZVSocketConnector_AsyncContext::startConnect()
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
