#pragma once
// One connection stack bound to one set of parameters, connected on demand.
// The pools lend it to one user at a time; its calls come from that user's
// thread only, and none of them throws.
#include "LibraryLogger.h"
#include "VNTHttpInterfaces.h"
#include "VNTIOInterfaces.h"
#include "VNTZVKumiroConnectionParameters.h"

#include <memory>

namespace VNTZVCore {

class ZVKumiroSyncConnectionIf
{
public:
    virtual ~ZVKumiroSyncConnectionIf() = default;
    virtual ZVKumiroConnectionParametersIf const& GetParameters() const = 0;
    // 0 when connected; 7 before Initialize; 11 when the stack cannot be
    // built (whatever the failing layer said). A connection whose last
    // answer demanded close is rebuilt first.
    virtual unsigned long ConnectIfNecessary() = 0;
    virtual void Disconnect() = 0;
    virtual unsigned long Reconnect() = 0;
    virtual bool IsConnected() = 0;
    // Both stay valid for the object's life, connected or not.
    virtual ZVHttpClientConnectionIf* GetConnection() = 0;
    virtual ZVSyncIOControllerIf* GetIOController() = 0;
    // Bytes the connection's engine has received in its life, answers and
    // the parts of them that never made a whole head alike.
    virtual unsigned long long BytesReceived() = 0;
};

class ZVKumiroSyncConnection_Impl;

class ZVKumiroSyncConnection : public ZVKumiroSyncConnectionIf
{
public:
    ZVKumiroSyncConnection(std::shared_ptr<VNT::LibraryLogger::ILogger> logger, bool successTracing);
    ~ZVKumiroSyncConnection() override;
    ZVKumiroSyncConnection(ZVKumiroSyncConnection const&) = delete;
    ZVKumiroSyncConnection& operator=(ZVKumiroSyncConnection const&) = delete;

    // Disconnects and binds to a copy of the parameters; connects nothing.
    void Initialize(ZVKumiroConnectionParametersIf const& parameters) const;
    // Disconnects and forgets the parameters.
    void Terminate() const;
    // Connected, not asked to close, and nothing arrived while it lay idle.
    bool IsReusable();

    ZVKumiroConnectionParametersIf const& GetParameters() const override;
    unsigned long ConnectIfNecessary() override;
    void Disconnect() override;
    unsigned long Reconnect() override;
    bool IsConnected() override;
    ZVHttpClientConnectionIf* GetConnection() override;
    ZVSyncIOControllerIf* GetIOController() override;
    unsigned long long BytesReceived() override;

private:
    std::unique_ptr<ZVKumiroSyncConnection_Impl> m_impl;
};

} // namespace VNTZVCore
