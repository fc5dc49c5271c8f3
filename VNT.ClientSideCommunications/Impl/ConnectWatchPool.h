#pragma once
// Stands between one HTTP client call and the shared pool to see whether
// the request can have left this machine: it lends the pool's connection
// under its own face and remembers whether the last (re)connect of it
// succeeded. When none did, no byte of the request was sent on the
// connection it ended on. One call, one thread; the pool is borrowed.
#include "VNTZVKumiroSyncConnectionPool.h"

namespace VNT::ClientCommunications {

class ConnectWatchPool final : public VNTZVCore::ZVKumiroSyncConnectionPoolIf,
                               private VNTZVCore::ZVKumiroSyncConnectionIf
{
public:
    explicit ConnectWatchPool(VNTZVCore::ZVKumiroSyncConnectionPoolIf& pool) : m_pool(pool) {}

    VNTZVCore::ZVKumiroSyncConnectionIf*
    GetConnection(VNTZVCore::ZVKumiroConnectionParametersIf const& parameters) override;
    unsigned long ReleaseConnection(VNTZVCore::ZVKumiroSyncConnectionIf* connection) override;

    // A connection was made, so the request may have been sent on it.
    bool requestMayHaveLeft() const { return m_connected; }

private:
    VNTZVCore::ZVKumiroConnectionParametersIf const& GetParameters() const override;
    unsigned long ConnectIfNecessary() override;
    void Disconnect() override;
    unsigned long Reconnect() override;
    bool IsConnected() override;
    VNTZVCore::ZVHttpClientConnectionIf* GetConnection() override;
    VNTZVCore::ZVSyncIOControllerIf* GetIOController() override;
    unsigned long long BytesReceived() override;

    unsigned long noted(unsigned long connectResult);

    VNTZVCore::ZVKumiroSyncConnectionPoolIf& m_pool;
    VNTZVCore::ZVKumiroSyncConnectionIf* m_lent = nullptr;
    bool m_connected = false;
};

} // namespace VNT::ClientCommunications
