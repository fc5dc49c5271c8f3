/*
 * Starts and finishes the connector's asynchronous connect. AsyncConnect records the target and
 * hands a new context to the pending connect. The context's startConnect resolves the host and
 * starts the attempts. When the first attempt ends, CompleteAsyncConnect moves the socket and name
 * into the connector and tells the target. m_lock guards the pending connect and the target, and
 * on completion also the socket and name.
 */
#include "Internal/VNTZVConnectorSteps.h"
#include "Internal/VNTZVSocketConnector_AsyncContext.h"
#include "VNTResultCodes.h"

#include <utility>

namespace VNTZVCore {

// A second connect, or one over an open socket, is refused rather than
// left to lose the pending connect or the open socket.
unsigned long ZVSocketConnector::AsyncConnect(char const* host, unsigned short port, ZVConnectAsyncWaitIf* waiter,
                                              AsyncConnectNotifyIf* notify, char const* clientHost,
                                              unsigned short clientPort)
{
    ZVSimpleLock const lock(m_lock);
    if (m_async.active() || m_fd.valid())
        return eRC_Fail;
    // The target is recorded before start, because the completion may arrive before start returns.
    m_notify = notify;
    // A null client host is stored as ""; startConnect turns an empty one back into null, so no
    // local bind is asked for.
    unsigned long const result = m_async.start(new ZVSocketConnector_AsyncContext(
        this, &ZVSocketConnector::CompleteAsyncConnect, waiter,
        {host, port, m_logger, clientHost != nullptr ? clientHost : "", clientPort}));
    // When nothing started, no completion will come, so the target is dropped and a later connect
    // starts without it.
    if (result != eRC_Success)
        m_notify = nullptr;
    return result;
}

void ZVSocketConnector::CompleteAsyncConnect(ZVSocketConnector* connector)
{
    ZVSimpleLock const lock(connector->m_lock);
    ZVScopedFd socket;
    std::string name;
    int const error = connector->m_async.finish(socket, name);
    // Only a connected attempt yields a socket; after a failure the connector has no socket and
    // keeps its earlier name.
    if (socket) {
        connector->m_fd = std::move(socket);
        connector->m_name = name;
    }
    // exchange clears the target before the call, so the target is told at most once per connect.
    if (AsyncConnectNotifyIf* const notify = std::exchange(connector->m_notify, nullptr))
        notify->AsyncConnectComplete(connector, error);
}

void ZVSocketConnector::CancelAsyncConnect()
{
    ZVSimpleLock const lock(m_lock);
    m_async.cancel();
}

} // namespace VNTZVCore

template <>
unsigned long VNTZVCore::ZVSocketConnector_AsyncContext::startConnect()
{
    ZVAddressList list;
    // A host that does not resolve returns the resolver's code, and no connect is started.
    if (unsigned long const resolved =
            VNTZVCore::zvResolveAddresses(m_settings.host.c_str(), m_settings.port, list, m_settings.logger);
        resolved != eRC_Success)
        return resolved;
    VNTZVCore::ZVConnectorAttempts attempts(m_settings.logger, 0,
                                            m_settings.clientHost.empty() ? nullptr : m_settings.clientHost.c_str(),
                                            m_settings.clientPort);
    return start(std::move(list), attempts) ? eRC_Success : eRC_Fail;
}
