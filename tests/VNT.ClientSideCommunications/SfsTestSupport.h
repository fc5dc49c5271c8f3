#pragma once
// A client communications handle for the enrolment tests: its gateways
// answer from a script and keep every request (the service it was meant
// for, verb, path, contract version, content type and body), and a find by
// name, host name and namespace returns the services the test lists.
#include "DiscoveryTestSupport.h"
#include "IClientCommunications.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sfstest {

struct SentRequest
{
    std::string service;
    std::string verb;
    std::string path;
    std::string contractVersion;
    std::string contentType;
    std::string body;
};

// 201 to a POST, 200 to a DELETE of a service, else 204: what the
// operations accept.
discoverytest::Answer acceptingAnswer(SentRequest const& request);

class RecordingCommunications : public VNT::ClientCommunications::IClientCommunications
{
public:
    struct Script
    {
        // May throw, as a failing transport does.
        std::function<discoverytest::Answer(SentRequest const&)> answer = acceptingAnswer;
        // Ids of the services that finds by name, host name and namespace
        // return, the local ones first.
        std::vector<std::string> localServiceIds;
        std::vector<std::string> remoteServiceIds;
        std::vector<SentRequest> sent;
        // "name|hostname|namespace" of each such find.
        std::vector<std::string> finds;
        std::mutex mutex;
    };

    RecordingCommunications();

    Script& script() { return *m_script; }
    std::vector<SentRequest> sent() const;
    std::vector<std::string> finds() const;

    std::shared_ptr<VNT::ClientCommunications::IServiceGatewayFactory> getServiceGatewayFactory() override;
    std::shared_ptr<VNT::ClientCommunications::IServiceFinderFactory> getServiceFinderFactory() override;
    std::shared_ptr<VNT::ClientCommunications::ILocalServiceFinderFactory> getLocalServiceFinderFactory() override;
    std::shared_ptr<VNT::ClientCommunications::IServiceIteratePolicyFactory> getServiceIteratePolicyFactory() override;
    std::shared_ptr<VNT::ClientCommunications::IServiceRequestFactory> getServiceRequestFactory() override;
    std::shared_ptr<VNT::ClientCommunications::IAaSigningCertificateFinder> getAaSigningCertificateFinder() override;

private:
    std::shared_ptr<Script> m_script;
    std::shared_ptr<VNT::ClientCommunications::IServiceGatewayFactory> m_gateways;
    std::shared_ptr<VNT::ClientCommunications::IServiceFinderFactory> m_finders;
    std::shared_ptr<VNT::ClientCommunications::IServiceRequestFactory> m_requests;
};

} // namespace sfstest
