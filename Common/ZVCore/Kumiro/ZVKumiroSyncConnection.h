#pragma once
// One connection to one Kumiro server, made on demand: ConnectIfNecessary
// connects the stack, switches it to TLS in band when the settings ask for
// it, and logs on; Disconnect logs off and tears the stack down. An answer
// that demanded close is noticed by the next ConnectIfNecessary, which
// then connects and logs on anew. One thread at a time.
#include "ZVKumiroInterfaces.h"

#include <memory>

class ZVKumiroSyncConnection_Impl;

class ZVKumiroSyncConnection final : public ZVKumiroSyncConnectionIf
{
public:
    ZVKumiroSyncConnection();
    ~ZVKumiroSyncConnection();
    ZVKumiroSyncConnection(ZVKumiroSyncConnection const&) = delete;
    ZVKumiroSyncConnection& operator=(ZVKumiroSyncConnection const&) = delete;

    // Keeps a copy of the settings; nothing is connected yet. 0.
    unsigned long Initialize(ZVKumiroConnectionParametersIf const& settings);
    void Terminate();

    ZVKumiroConnectionParametersIf const& GetParameters() const override;
    // 0 when connected (and logged on when the settings name methods); 7
    // before Initialize; 11 when the stack cannot connect; the upgrade's or
    // the logon's code. After a failure the connection is down.
    unsigned long ConnectIfNecessary() override;
    void Disconnect() override;
    unsigned long Reconnect() override;
    bool IsConnected() override;
    // Both stay valid for the object's life, connected or not.
    ZVHttpClientConnectionIf* GetConnection() override;
    ZVSyncIOControllerIf* GetIOController() override;
    unsigned long long BytesReceived() override;

private:
    std::unique_ptr<ZVKumiroSyncConnection_Impl> m_impl;
};
