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
    if (m_async != nullptr || m_fd.valid())
        return eRC_Fail;
    m_notify = notify;
    auto* const context =
        new ZVSocketConnector_AsyncContext(this, &ZVSocketConnector::CompleteAsyncConnect, waiter,
                                           {host, port, m_logger, clientHost != nullptr ? clientHost : "", clientPort});
    m_async = context;
    // Held for the start, as a wait object may report a wait, and so end
    // the connect, before StartConnect returns.
    context->addReference();
    unsigned long const result = context->StartConnect();
    if (result != eRC_Success) {
        m_async = nullptr;
        m_notify = nullptr;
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
        connector->m_fd = std::move(socket);
        connector->m_name = name;
    }
    std::exchange(connector->m_async, nullptr)->release();
    if (AsyncConnectNotifyIf* const notify = std::exchange(connector->m_notify, nullptr))
        notify->AsyncConnectComplete(connector, error);
}

// The context is held for the call: a wait object that reports the cancel
// at once ends the connect, and the connector's reference, inside it.
void ZVSocketConnector::CancelAsyncConnect()
{
    ZVSimpleLock const lock(m_lock);
    if (m_async == nullptr)
        return;
    ZVSocketConnector_AsyncContext* const context = m_async;
    context->addReference();
    context->cancel();
    context->release();
}

unsigned long ZVSocketConnector_AsyncContext::StartConnect()
{
    ZVAddressList list;
    if (unsigned long const resolved =
            zvResolveAddresses(m_settings.host.c_str(), m_settings.port, list, m_settings.logger);
        resolved != eRC_Success)
        return resolved;
    ZVConnectorAttempts attempts(m_settings.logger, 0,
                                 m_settings.clientHost.empty() ? nullptr : m_settings.clientHost.c_str(),
                                 m_settings.clientPort);
    return start(std::move(list), attempts) ? eRC_Success : eRC_Fail;
}

} // namespace VNTZVCore
