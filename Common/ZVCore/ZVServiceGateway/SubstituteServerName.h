#pragma once
// Discovery by service id answers with the host names and endpoints under
// which the service registered itself, which this workstation may not reach.
// These wrappers make every service found look as if it lived under the
// server name the user configured: the host name and the host part of the
// endpoint change, everything else stays as discovery returned it. An
// endpoint without "://", or a configured name that is not a host name, is
// left as it came, so a bad setting cannot send requests to a made-up URL.
// Immutable once made: any thread.
#include "IFoundServices.h"
#include "IRootRequestMetaData.h"
#include "IService.h"
#include "IServiceFinder.h"

#include <memory>
#include <string>

namespace SubstituteServerName {

// An endpoint URI in its five parts, each empty when absent. The host of an
// IPv6 literal comes without brackets; the query keeps its leading "?" and
// the path its leading "/".
struct Uri
{
    static Uri Parse(std::wstring const& text);

    std::wstring QueryString;
    std::wstring Path;
    std::wstring Protocol;
    std::wstring Host;
    std::wstring Port;
};

// True for a DNS host name (dot-separated labels of letters, digits and
// inner hyphens), a dotted IPv4 address or an IPv6 literal.
bool IsServerName(std::string const& name);

class Service final : public VNT::ClientCommunications::IService
{
public:
    Service(std::shared_ptr<VNT::ClientCommunications::IService> wrapped, std::string const& serverName);

    // The wrapped endpoint with the server name as its host.
    static std::string constructEndpointUri(std::string const& endpointUri, std::string const& serverName);

    std::string getEndpointUri() const override;
    std::string getEndpointCertificate() const override;
    std::string getId() const override;
    std::string getHostname() const override;
    std::string getNamespace() const override;
    std::string getName() const override;
    std::map<std::string, std::string> getProperties() const override;
    // Every field above, properties included, compared with the other's.
    bool operator==(VNT::ClientCommunications::IService const& other) const override;

private:
    std::shared_ptr<VNT::ClientCommunications::IService> m_wrapped;
    std::string m_endpointUri;
    std::string m_serverName;
};

class FoundServices final : public VNT::ClientCommunications::IFoundServices
{
public:
    FoundServices(std::shared_ptr<VNT::ClientCommunications::IFoundServices> wrapped, std::string const& serverName);

    VNT::ClientCommunications::ServiceList getAllServices() override;
    VNT::ClientCommunications::ServiceList getLocalServices() override;
    VNT::ClientCommunications::ServiceList getRemoteServices() override;
    // Added services go to the wrapped answer as they are.
    void AddLocalService(std::shared_ptr<VNT::ClientCommunications::IService> service) override;
    void AddLocalServices(VNT::ClientCommunications::ServiceList const& services) override;
    void AddRemoteService(std::shared_ptr<VNT::ClientCommunications::IService> service) override;
    void AddRemoteServices(VNT::ClientCommunications::ServiceList const& services) override;
    void AddFoundServices(std::shared_ptr<VNT::ClientCommunications::IFoundServices> other) override;

private:
    VNT::ClientCommunications::ServiceList
    substituteServerNameInResult(VNT::ClientCommunications::ServiceList const& services) const;

    std::shared_ptr<VNT::ClientCommunications::IFoundServices> m_wrapped;
    std::string m_serverName;
};

class ServiceFinder final : public VNT::ClientCommunications::IServiceFinder
{
public:
    ServiceFinder(std::shared_ptr<VNT::ClientCommunications::IServiceFinder> wrapped, std::string const& serverName);

    std::shared_ptr<VNT::ClientCommunications::IFoundServices> Find(VNT::Cancellation::Token token) override;
    std::shared_ptr<VNT::ClientCommunications::IFoundServices>
    Find(std::shared_ptr<VNT::ClientCommunications::IRootRequestMetaData> metaData,
         VNT::Cancellation::Token token) override;

private:
    std::shared_ptr<VNT::ClientCommunications::IServiceFinder> m_wrapped;
    std::string m_serverName;
};

} // namespace SubstituteServerName
