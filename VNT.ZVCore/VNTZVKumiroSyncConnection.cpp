/*
 * Keeps one connection stack and the parameters it is bound to behind a private implementation,
 * and builds the stack only when a user asks to connect. Initialize and Terminate change the
 * binding and always drop the stack first. ConnectIfNecessary, Disconnect and Reconnect build or
 * tear down the stack against the current parameters, and the other calls read the stack's state.
 * The initialized flag, not the stack, says whether parameters are bound.
 */
#include "VNTZVKumiroSyncConnection.h"

#include "VNTResultCodes.h"
#include "VNTZVHttpClientSocketSyncConnection.h"

namespace VNTZVCore {

class ZVKumiroSyncConnection_Impl
{
public:
    ZVKumiroSyncConnection_Impl(std::shared_ptr<VNT::LibraryLogger::ILogger> logger, bool successTracing)
        : stack(std::move(logger), successTracing)
    {
    }

    void Terminate()
    {
        stack.Terminate();
        // Resets to the empty-server, port-0 value so that GetParameters still returns a valid
        // reference after Terminate.
        parameters = ZVKumiroConnectionParameters("", 0);
        initialized = false;
    }

    ZVHttpClientSocketSyncConnection stack;
    ZVKumiroConnectionParameters parameters{"", 0};
    bool initialized = false;
};

ZVKumiroSyncConnection::ZVKumiroSyncConnection(std::shared_ptr<VNT::LibraryLogger::ILogger> logger, bool successTracing)
    : m_impl(std::make_unique<ZVKumiroSyncConnection_Impl>(std::move(logger), successTracing))
{
}

ZVKumiroSyncConnection::~ZVKumiroSyncConnection() = default;

void ZVKumiroSyncConnection::Initialize(ZVKumiroConnectionParametersIf const& parameters) const
{
    m_impl->Terminate();
    m_impl->parameters = parameters;
    m_impl->initialized = true;
}

void ZVKumiroSyncConnection::Terminate() const
{
    m_impl->Terminate();
}

ZVKumiroConnectionParametersIf const& ZVKumiroSyncConnection::GetParameters() const
{
    return m_impl->parameters;
}

unsigned long ZVKumiroSyncConnection::ConnectIfNecessary()
{
    if (!m_impl->initialized)
        return eRC_NotInitialized;
    // A stack whose last answer required close is torn down here, so the next check rebuilds it
    // rather than reusing it.
    if (m_impl->stack.IsInitialized() && m_impl->stack.GetConnection()->IsConnectionCloseRequired())
        m_impl->stack.Terminate();
    if (m_impl->stack.IsInitialized())
        return eRC_Success;
    // Any failure of the stack's Initialize is reported as connection failed, and the stack's own
    // code is dropped.
    return m_impl->stack.Initialize(m_impl->parameters) == eRC_Success ? eRC_Success : eRC_ConnectionFailed;
}

void ZVKumiroSyncConnection::Disconnect()
{
    if (m_impl->stack.IsInitialized())
        m_impl->stack.Terminate();
}

unsigned long ZVKumiroSyncConnection::Reconnect()
{
    Disconnect();
    return ConnectIfNecessary();
}

bool ZVKumiroSyncConnection::IsConnected()
{
    return m_impl->initialized && m_impl->stack.IsInitialized();
}

bool ZVKumiroSyncConnection::IsReusable()
{
    return IsConnected() && !GetConnection()->IsConnectionCloseRequired() && m_impl->stack.IsIdleAndOpen();
}

ZVHttpClientConnectionIf* ZVKumiroSyncConnection::GetConnection()
{
    return m_impl->stack.GetConnection();
}

ZVSyncIOControllerIf* ZVKumiroSyncConnection::GetIOController()
{
    return m_impl->stack.GetIOController();
}

unsigned long long ZVKumiroSyncConnection::BytesReceived()
{
    return m_impl->stack.BytesReceived();
}

} // namespace VNTZVCore
