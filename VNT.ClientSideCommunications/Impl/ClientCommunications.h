#pragma once
// The client library's entry points and the object graph behind them.
// Create builds everything once and starts the directory refresh thread;
// a failing step releases what was built, joining every thread started so
// far, before its exception leaves. Destruction cancels a token refresh in
// flight and joins every thread without waiting for the network.
#include "ClientCredentials.h"
#include "IClientCommunications.h"
#include "IFoundServicesCache.h"
#include "IHttpClientServiceGatewayFactory.h"
#include "IKeyValueStorage.h"
#include "IServiceGateway.h"
#include "IServiceIteratePolicy.h"
#include "IStorage.h"
#include "LibraryParameters.h"
#include "LocalServiceLookup.h"
#include "SSDCacheMaintainer.h"

#include <memory>

namespace VNT::ClientCommunications {

class IAuthenticator;

// Throws what the first failing step throws (see ClientCommunications).
std::shared_ptr<IClientCommunications> Create(LibraryParameters const& parameters);
// Reads nothing yet; std::runtime_error "<field> must not be empty." when
// the security root folder or the client name is empty.
std::shared_ptr<IConfigReader> CreateConfigReader(LibraryParameters const& parameters);

class ClientCommunications : public IClientCommunications
{
public:
    explicit ClientCommunications(LibraryParameters const& parameters);
    ClientCommunications(ClientCommunications const&) = delete;
    ClientCommunications& operator=(ClientCommunications const&) = delete;

    static std::shared_ptr<ClientCommunications> Create(LibraryParameters const& parameters);
    // Create has already started the maintainer; a second start throws.
    void Start();

    std::shared_ptr<IServiceGatewayFactory> getServiceGatewayFactory() override;
    std::shared_ptr<IServiceFinderFactory> getServiceFinderFactory() override;
    std::shared_ptr<ILocalServiceFinderFactory> getLocalServiceFinderFactory() override;
    std::shared_ptr<IServiceIteratePolicyFactory> getServiceIteratePolicyFactory() override;
    std::shared_ptr<IServiceRequestFactory> getServiceRequestFactory() override;
    std::shared_ptr<IAaSigningCertificateFinder> getAaSigningCertificateFinder() override;

private:
    static std::shared_ptr<IClientCredentials> loadClientCredentials(LibraryParameters const& parameters);
    static std::string loadDatacenterId(LibraryParameters const& parameters);
    static std::shared_ptr<IFoundServices> getSsdsSeedNodesFromBootstrapConfigFile(LibraryParameters const& parameters);
    static std::shared_ptr<IStorage> createSsdsFoundServicesStorage(LibraryParameters const& parameters);
    static std::shared_ptr<IFoundServicesCache> createSsdsFoundServicesCache(LibraryParameters const& parameters);
    static std::shared_ptr<IServiceGateway>
    createNonSecureSsdsGateway(std::shared_ptr<IHttpClientServiceGatewayFactory> httpGatewayFactory,
                               std::shared_ptr<IServiceIteratePolicy> policy,
                               std::shared_ptr<IServiceFinder> directoryFinder);
    std::shared_ptr<SSDCacheMaintainer> createSsdsCacheMaintainer(std::shared_ptr<IServiceGateway> const& gateway,
                                                                  std::shared_ptr<IFoundServicesCache> const& cache,
                                                                  LibraryParameters const& parameters);
    std::shared_ptr<IAuthenticator> createJwtAuthenticator(std::shared_ptr<IClientCredentials> const& credentials,
                                                           std::shared_ptr<IHttpClientServiceGatewayFactory> http,
                                                           std::shared_ptr<IServiceIteratePolicy> policy,
                                                           std::shared_ptr<IServiceFinder> aaFinder,
                                                           LibraryParameters const& parameters);
    void createLocalServiceFinderFactory(LibraryParameters const& parameters);

    // Declared first so it is released last: its thread is joined after
    // everything it might still reach is gone from the facade.
    std::shared_ptr<SSDCacheMaintainer> m_maintainer;
    std::shared_ptr<IServiceGatewayFactory> m_serviceGatewayFactory;
    std::shared_ptr<IServiceFinderFactory> m_serviceFinderFactory;
    std::shared_ptr<ILocalServiceFinderFactory> m_localServiceFinderFactory;
    std::shared_ptr<IServiceIteratePolicyFactory> m_iteratePolicyFactory;
    std::shared_ptr<IServiceRequestFactory> m_requestFactory;
    std::shared_ptr<IAaSigningCertificateFinder> m_aaSigningCertificateFinder;
};

} // namespace VNT::ClientCommunications
