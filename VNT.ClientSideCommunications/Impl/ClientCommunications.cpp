/*
 * Builds the client library's object graph from the parameters. Credentials and the datacenter id
 * are loaded first, then one shared failure record and iterate policy, one HTTP gateway factory,
 * and the directory cache with the maintainer that refreshes it. Two directory gateways sit over
 * the same cached directory endpoints: an unauthenticated one feeds the maintainer and the finder
 * of the authentication service, and one using the JWT authenticator backs the public finder
 * factory. The JWT authenticator reaches the authentication service with Basic client credentials.
 * Only Create starts the maintainer, and the getters hand out the built members as they are.
 */
#include "ClientCommunications.h"

#include "AaSigningCertificateFinder.h"
#include "CachedSSDServiceFinder.h"
#include "ClientAuthenticator.h"
#include "ClientCredentialsStoreComposer.h"
#include "DataProtectionStub.h"
#include "DirectoryKeyValueStorage.h"
#include "EmptyAuthenticator.h"
#include "ExponentialDelayRetryIteratorFactory.h"
#include "FailedServices.h"
#include "FileSystemUtilities.h"
#include "HttpClientServiceGatewayFactory.h"
#include "JwtAuthenticator.h"
#include "LocalServiceFinderFactory.h"
#include "NamedFileStorage.h"
#include "OAuth2ServiceGatewayClient.h"
#include "SSDFoundServicesCache.h"
#include "SafeFileStorage.h"
#include "SecurityRootConfiguration.h"
#include "ServiceFinder.h"
#include "ServiceFinderFactory.h"
#include "ServiceGatewayFactory.h"
#include "ServiceIteratePolicyFactory.h"
#include "ServiceRequestFactory.h"

#include <chrono>
#include <stdexcept>

namespace VNT::ClientCommunications {

namespace {

using namespace std::chrono_literals;

// Rejects an empty value before any path is built from it; an empty client name, for example,
// throws "ClientName must not be empty.".
void verifyNonEmpty(std::string const& value, char const* field)
{
    if (value.empty())
        throw std::runtime_error(std::string(field) + " must not be empty.");
}

std::shared_ptr<ILocalServiceLookup> localServiceLookup(LibraryParameters const& parameters)
{
    // The records folder for root "/r" and client "c" is "/r/Components/c/Services/", with
    // ".config" as the file suffix.
    auto records = std::make_shared<NamedFileStorage>(parameters.getVntSecurityRootFolder() + "/Components/" +
                                                          parameters.getClientName() + "/Services/",
                                                      ".config", true);
    return std::make_shared<LocalServiceLookup>(records);
}

// A non-empty user name selects user mode. Credentials then come from the parameters instead of
// the enrolment store, tokens come from the users' token path, and no local service finder factory
// is built.
bool isUserMode(LibraryParameters const& parameters)
{
    return !parameters.getUserName().empty();
}

} // namespace

std::shared_ptr<IClientCommunications> Create(LibraryParameters const& parameters)
{
    // Delegates to the static Create so that callers of the free function also get an instance
    // whose maintainer is already started.
    return ClientCommunications::Create(parameters);
}

std::shared_ptr<IConfigReader> CreateConfigReader(LibraryParameters const& parameters)
{
    verifyNonEmpty(parameters.getVntSecurityRootFolder(), "VntSecurityRootFolder");
    verifyNonEmpty(parameters.getClientName(), "ClientName");
    // Unlike Create, this builds no credentials, gateways or threads; only the local service
    // records are involved.
    return std::make_shared<ConfigReader>(localServiceLookup(parameters));
}

std::shared_ptr<ClientCommunications> ClientCommunications::Create(LibraryParameters const& parameters)
{
    auto communications = std::make_shared<ClientCommunications>(parameters);
    // Start runs only after construction has completed, so a constructor that throws has not
    // started the maintainer from here.
    communications->Start();
    return communications;
}

ClientCommunications::ClientCommunications(LibraryParameters const& parameters)
{
    auto const& logger = parameters.getLogger();
    // Credentials are loaded first because their id and name go into the request factory, and the
    // same object feeds the Basic authenticator behind the JWT authenticator.
    auto const credentials = loadClientCredentials(parameters);
    m_requestFactory = ServiceRequestFactory::CreateInstance(credentials->getId(), credentials->getName(),
                                                             loadDatacenterId(parameters));
    // This one failure record backs the policy that all three gateways below share, and it also
    // backs the iterate policy factory handed out to callers. A service marked failed through one
    // of them is therefore seen as failed by the others.
    auto const failedServices =
        std::make_shared<FailedServices>(std::make_shared<ExponentialDelayRetryIteratorFactory>(1s, 30s), 30min);
    m_iteratePolicyFactory = std::make_shared<ServiceIteratePolicyFactory>(failedServices, logger);
    auto const policy = m_iteratePolicyFactory->MakeIterateServiceAfterMaxFailuresPolicy(1);
    auto const http =
        HttpClientServiceGatewayFactory::Create(logger, parameters.getEnableLowLevelCommunicationsSuccessTracing());
    // The cache starts from the bootstrap file's seed nodes and the copy stored at "<cache
    // folder>/v1-service.cache".
    auto const directoryCache = createSsdsFoundServicesCache(parameters);
    auto const directoryFinder = std::make_shared<CachedSSDServiceFinder>(directoryCache);
    // The directory gateway used for its own refresh and for finding the authentication service
    // sends no authentication. The JWT authenticator needs the authentication service, which is
    // itself found through this gateway, so authenticating here would make each depend on the
    // other.
    auto const nonSecureDirectory = createNonSecureSsdsGateway(http, policy, directoryFinder);
    m_maintainer = createSsdsCacheMaintainer(nonSecureDirectory, directoryCache, parameters);
    // The name-lookup finders below share this key-value store; the maintainer's finder gets none.
    auto const finderCache = std::make_shared<DirectoryKeyValueStorage>(parameters.getCacheFolder() + "/finder_cache");
    // The authentication service is looked up by name through the unauthenticated directory
    // gateway.
    auto const aaFinder = std::make_shared<ServiceFinder>(nonSecureDirectory, m_requestFactory, finderCache, logger,
                                                          "/services/services/nonsecure/name/aa");
    auto const jwt = createJwtAuthenticator(credentials, http, policy, aaFinder, parameters);
    m_aaSigningCertificateFinder = std::make_shared<AaSigningCertificateFinder>(aaFinder);
    // All gateways made for callers pair the shared HTTP factory and policy with the JWT
    // authenticator.
    m_serviceGatewayFactory = ServiceGatewayFactory::Create(http, jwt, policy);
    // The public directory gateway reaches the same cached directory endpoints as the
    // unauthenticated one, but its requests carry tokens.
    auto const secureDirectory = m_serviceGatewayFactory->MakeServiceGateway(directoryFinder);
    m_serviceFinderFactory =
        std::make_shared<ServiceFinderFactory>(secureDirectory, m_requestFactory, finderCache, logger);
    // This comes last because the local factory wraps m_serviceFinderFactory. In user mode the
    // member stays null.
    if (!isUserMode(parameters))
        createLocalServiceFinderFactory(parameters);
}

void ClientCommunications::Start()
{
    m_maintainer->Start();
}

std::shared_ptr<IClientCredentials> ClientCommunications::loadClientCredentials(LibraryParameters const& parameters)
{
    // The name is checked before use because it names the default cache folder, which holds the
    // user's tokens.
    if (isUserMode(parameters)) {
        // The user name names the default cache folder, where the user's
        // tokens are kept.
        FileSystemUtilities::requireSafeName(parameters.getUserName(), "user");
        // The user name is passed twice and the password once, with a stub for data protection, in
        // place of an enrolled record.
        return std::make_shared<ClientCredentials>(std::make_shared<DataProtectionStub>(), parameters.getUserName(),
                                                   parameters.getUserName(), parameters.getPassword());
    }
    // An enrolled client's credentials come from the store under the security root, keyed by
    // client name.
    auto credentials = ClientCredentialsStoreComposer::Compose(parameters.getVntSecurityRootFolder())
                           ->Load(parameters.getClientName());
    // The store answers an empty file with nothing; every step after this
    // one needs an id and a secret, so an empty file is a broken enrolment
    // like any other unreadable one.
    if (!credentials)
        throw std::runtime_error(
            "No client credentials in '" +
            ClientCredentialsStoreComposer::GetCredentialsStorageFilePathPrefix(parameters.getVntSecurityRootFolder()) +
            parameters.getClientName() + ClientCredentialsStoreComposer::GetCredentialsStorageFilePathSuffix() +
            "': the file is empty.");
    return credentials;
}

std::string ClientCommunications::loadDatacenterId(LibraryParameters const& parameters)
{
    // Delegates to the free function of the same name, with the security root and the common
    // config file path.
    return VNT::ClientCommunications::loadDatacenterId(parameters.getVntSecurityRootFolder(),
                                                       parameters.getCommonConfigFilePath());
}

std::shared_ptr<IFoundServices>
ClientCommunications::getSsdsSeedNodesFromBootstrapConfigFile(LibraryParameters const& parameters)
{
    return VNT::ClientCommunications::getSsdsSeedNodesFromBootstrapConfigFile(parameters.getVntSecurityRootFolder());
}

std::shared_ptr<IStorage> ClientCommunications::createSsdsFoundServicesStorage(LibraryParameters const& parameters)
{
    return std::make_shared<SafeFileStorage>(parameters.getCacheFolder() + "/v1-service.cache", false);
}

std::shared_ptr<IFoundServicesCache>
ClientCommunications::createSsdsFoundServicesCache(LibraryParameters const& parameters)
{
    // The seed nodes from the bootstrap file are read while the cache is built, so a broken
    // bootstrap file fails construction here.
    return std::make_shared<SSDFoundServicesCache>(getSsdsSeedNodesFromBootstrapConfigFile(parameters),
                                                   createSsdsFoundServicesStorage(parameters), parameters.getLogger());
}

std::shared_ptr<IServiceGateway>
ClientCommunications::createNonSecureSsdsGateway(std::shared_ptr<IHttpClientServiceGatewayFactory> httpGatewayFactory,
                                                 std::shared_ptr<IServiceIteratePolicy> policy,
                                                 std::shared_ptr<IServiceFinder> directoryFinder)
{
    // EmptyAuthenticator keeps these directory calls free of credentials while they share the HTTP
    // factory and the iterate policy with the other gateways.
    return ServiceGatewayFactory::Create(std::move(httpGatewayFactory), std::make_shared<EmptyAuthenticator>(),
                                         std::move(policy))
        ->MakeServiceGateway(std::move(directoryFinder));
}

std::shared_ptr<SSDCacheMaintainer>
ClientCommunications::createSsdsCacheMaintainer(std::shared_ptr<IServiceGateway> const& gateway,
                                                std::shared_ptr<IFoundServicesCache> const& cache,
                                                LibraryParameters const& parameters)
{
    // This is not static because it reads m_requestFactory, so the constructor must set that
    // member before calling it. Unlike the finder of the authentication service, this one is given
    // no key-value cache.
    auto finder = std::make_shared<ServiceFinder>(gateway, m_requestFactory, nullptr, parameters.getLogger(),
                                                  "/services/services/nonsecure/name/ssds");
    return std::make_shared<SSDCacheMaintainer>(finder, cache, parameters.getLogger());
}

std::shared_ptr<IAuthenticator> ClientCommunications::createJwtAuthenticator(
    std::shared_ptr<IClientCredentials> const& credentials, std::shared_ptr<IHttpClientServiceGatewayFactory> http,
    std::shared_ptr<IServiceIteratePolicy> policy, std::shared_ptr<IServiceFinder> aaFinder,
    LibraryParameters const& parameters)
{
    // Token requests go out with Basic client credentials, through the gateway over the
    // authentication service's finder.
    auto aaGateway = ServiceGatewayFactory::Create(std::move(http), std::make_shared<ClientAuthenticator>(credentials),
                                                   std::move(policy))
                         ->MakeServiceGateway(std::move(aaFinder));
    // User mode and enrolled clients obtain tokens from different paths on the same service.
    std::string const tokenPath =
        isUserMode(parameters) ? "/v1/auth/users/servicetokens" : "/v1/auth/clients/servicetokens";
    auto client =
        std::make_shared<OAuth2ServiceGatewayClient>(aaGateway, m_requestFactory, tokenPath, parameters.getLogger());
    // Bearer tokens are as good as the credentials for their lifetime: no
    // other user may list or read them.
    std::string const tokenFolder = parameters.getCacheFolder() + "/aa_token";
    // The folder is made private before the authenticator exists, so nothing it writes lands in a
    // folder that others can read.
    FileSystemUtilities::ensurePrivateFolder(tokenFolder);
    return std::make_shared<JwtAuthenticator>(client, tokenFolder, 10s, parameters.getLogger());
}

void ClientCommunications::createLocalServiceFinderFactory(LibraryParameters const& parameters)
{
    // This wraps the public finder factory, so it may only run once that member is set.
    m_localServiceFinderFactory =
        std::make_shared<LocalServiceFinderFactory>(localServiceLookup(parameters), m_serviceFinderFactory);
}

// Each getter returns the member built in the constructor, shared with the caller rather than
// built anew.
std::shared_ptr<IServiceGatewayFactory> ClientCommunications::getServiceGatewayFactory()
{
    return m_serviceGatewayFactory;
}

std::shared_ptr<IServiceFinderFactory> ClientCommunications::getServiceFinderFactory()
{
    return m_serviceFinderFactory;
}

std::shared_ptr<ILocalServiceFinderFactory> ClientCommunications::getLocalServiceFinderFactory()
{
    // Null in user mode, where the constructor never builds it.
    return m_localServiceFinderFactory;
}

std::shared_ptr<IServiceIteratePolicyFactory> ClientCommunications::getServiceIteratePolicyFactory()
{
    return m_iteratePolicyFactory;
}

std::shared_ptr<IServiceRequestFactory> ClientCommunications::getServiceRequestFactory()
{
    return m_requestFactory;
}

std::shared_ptr<IAaSigningCertificateFinder> ClientCommunications::getAaSigningCertificateFinder()
{
    return m_aaSigningCertificateFinder;
}

} // namespace VNT::ClientCommunications
