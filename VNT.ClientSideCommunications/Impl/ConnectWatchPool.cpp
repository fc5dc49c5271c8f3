/*
 * Lends at most one pooled connection at a time and hands out itself in its place. Every connect
 * and reconnect then passes through noted, which records whether the last one succeeded. All other
 * calls are forwarded unchanged to the lent connection.
 */
#include "ConnectWatchPool.h"

#include "VNTResultCodes.h"

namespace VNT::ClientCommunications {

VNTZVCore::ZVKumiroSyncConnectionIf*
ConnectWatchPool::GetConnection(VNTZVCore::ZVKumiroConnectionParametersIf const& parameters)
{
    // A second request while one is lent gets null rather than another connection, since only one
    // connection can be watched.
    if (m_lent != nullptr)
        return nullptr;
    m_lent = m_pool.GetConnection(parameters);
    return m_lent != nullptr ? this : nullptr;
}

unsigned long ConnectWatchPool::ReleaseConnection(VNTZVCore::ZVKumiroSyncConnectionIf* connection)
{
    // Only the face this pool handed out may come back. Anything else, or a release with nothing
    // lent, is an invalid argument, and any lent connection stays lent.
    if (connection != this || m_lent == nullptr)
        return VNTZVCore::eRC_InvalidArgument;
    VNTZVCore::ZVKumiroSyncConnectionIf* const lent = m_lent;
    m_lent = nullptr;
    return m_pool.ReleaseConnection(lent);
}

VNTZVCore::ZVKumiroConnectionParametersIf const& ConnectWatchPool::GetParameters() const
{
    // This and the other forwarders require a connection to be lent.
    return m_lent->GetParameters();
}

unsigned long ConnectWatchPool::ConnectIfNecessary()
{
    return noted(m_lent->ConnectIfNecessary());
}

void ConnectWatchPool::Disconnect()
{
    m_lent->Disconnect();
}

unsigned long ConnectWatchPool::Reconnect()
{
    return noted(m_lent->Reconnect());
}

bool ConnectWatchPool::IsConnected()
{
    return m_lent->IsConnected();
}

VNTZVCore::ZVHttpClientConnectionIf* ConnectWatchPool::GetConnection()
{
    return m_lent->GetConnection();
}

VNTZVCore::ZVSyncIOControllerIf* ConnectWatchPool::GetIOController()
{
    return m_lent->GetIOController();
}

unsigned long long ConnectWatchPool::BytesReceived()
{
    return m_lent->BytesReceived();
}

unsigned long ConnectWatchPool::noted(unsigned long connectResult)
{
    m_connected = connectResult == VNTZVCore::eRC_Success;
    return connectResult;
}

} // namespace VNT::ClientCommunications
