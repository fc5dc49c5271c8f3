#pragma once
// What an application keeps of its client security environment for its
// whole run: the security framework client library, the request-client
// factory it hands to the message layer, and the library's configuration
// reader. Library and reader are empty when the modern transport is not
// allowed. Immutable once built: any thread.
#include "IClientCommunications.h"
#include "LocalServiceLookup.h"
#include "ZVKumiroInterfaces.h"

#include <memory>

class ZVClientSecurityEnvironmentIf
{
public:
    virtual std::shared_ptr<VNT::ClientCommunications::IClientCommunications> GetClientCommunicationsIf() = 0;
    virtual std::shared_ptr<ZVKumiroClientFactoryIf> GetKumiroClientFactoryIf() = 0;
    virtual std::shared_ptr<VNT::ClientCommunications::IConfigReader> GetConfigReader() = 0;
    virtual ~ZVClientSecurityEnvironmentIf() = default;
};

class ZVClientSecurityEnvironment final : public ZVClientSecurityEnvironmentIf
{
public:
    ZVClientSecurityEnvironment(std::shared_ptr<VNT::ClientCommunications::IClientCommunications> library,
                                std::shared_ptr<ZVKumiroClientFactoryIf> factory,
                                std::shared_ptr<VNT::ClientCommunications::IConfigReader> configReader)
        : m_library(std::move(library)), m_factory(std::move(factory)), m_configReader(std::move(configReader))
    {
    }

    std::shared_ptr<VNT::ClientCommunications::IClientCommunications> GetClientCommunicationsIf() override
    {
        return m_library;
    }
    std::shared_ptr<ZVKumiroClientFactoryIf> GetKumiroClientFactoryIf() override { return m_factory; }
    std::shared_ptr<VNT::ClientCommunications::IConfigReader> GetConfigReader() override { return m_configReader; }

private:
    std::shared_ptr<VNT::ClientCommunications::IClientCommunications> m_library;
    std::shared_ptr<ZVKumiroClientFactoryIf> m_factory;
    std::shared_ptr<VNT::ClientCommunications::IConfigReader> m_configReader;
};
