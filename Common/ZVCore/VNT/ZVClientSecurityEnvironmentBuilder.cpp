/*
 * Assembles the client security environment from the builder's settings. The setters only store
 * values and return the builder for chaining. Build reads them, prepares the library parameters
 * and joins a client selector and up to two HTTP client factories into one ZVKumiroClientFactory.
 * GroupsOfAnUnreadableEnrolment uses the same client name and rooted security folder to find the
 * credentials file without building anything.
 */
#include "ZVClientSecurityEnvironmentBuilder.h"

#include "ACLConfig.h"
#include "ClientCommunications.h"
#include "ClientCredentialsStoreComposer.h"
#include "LibraryParameters.h"
#include "VNTLibraryLoggerToZVTraceAdapter.h"
#include "ZVKumiroClientFactory.h"
#include "ZVKumiroClientSelector.h"
#include "ZVKumiroSyncConnectionPool.h"
#include "ZVKumiroSyncHttpClientFactory.h"
#include "ZVPathRoot.h"
#include "ZVServiceGatewayHttpClientFactory.h"
#include "ZVServiceGatewayPool.h"
#include "ZVServiceIdResolver.h"
#include "ZVServiceSelectionNames.h"

#include <cerrno>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using VNT::ClientCommunications::IClientCommunications;

std::shared_ptr<ZVKumiroSyncHttpClientFactoryIf> makeLegacyFactory()
{
    // Build makes a fresh legacy factory on each call. It feeds the selector's service-ID resolver
    // and, when legacy is allowed, the final factory too.
    auto pool =
        std::make_shared<ZVKumiroSyncConnectionPool>(ZVClientSecurityEnvironmentBuilder::kPoolIdleSeconds,
                                                     ZVClientSecurityEnvironmentBuilder::kPoolWakeSeconds, true);
    return std::make_shared<ZVKumiroSyncHttpClientFactory>(std::move(pool));
}

std::shared_ptr<ZVKumiroSyncHttpClientFactoryIf>
makeGatewayFactory(ZVClientSecurityEnvironmentBuilder::ServiceNameDerivation const& derivation,
                   IClientCommunications& library)
{
    // The gateway pool uses the same service-name derivation as the selector and takes its finder
    // and gateway factories from the created library.
    auto pool = std::make_shared<ZVServiceGatewayPool>(derivation, library.getServiceFinderFactory(),
                                                       library.getServiceGatewayFactory());
    return std::make_shared<ZVServiceGatewayHttpClientFactory>(std::move(pool), library.getServiceRequestFactory());
}

} // namespace

// The derivation is deriveZarvelinServiceName until setServiceNameDerivationFunction replaces it.
ZVClientSecurityEnvironmentBuilder::ZVClientSecurityEnvironmentBuilder(std::string const& clientName)
    : m_clientName(clientName), m_serviceNameDerivation(deriveZarvelinServiceName)
{
}

ZVClientSecurityEnvironmentBuilder& ZVClientSecurityEnvironmentBuilder::setCacheFolder(std::string const& folder)
{
    // An empty folder leaves the library's own cache folder in place, since Build passes only a
    // non-empty one.
    m_cacheFolder = folder;
    return *this;
}

ZVClientSecurityEnvironmentBuilder&
ZVClientSecurityEnvironmentBuilder::setEnableLowLevelCommunicationsSuccessTracing(bool enable)
{
    m_lowLevelSuccessTracing = enable;
    return *this;
}

ZVClientSecurityEnvironmentBuilder&
ZVClientSecurityEnvironmentBuilder::setServiceNameDerivationFunction(ServiceNameDerivation derivation)
{
    // Applies to both the selector and the gateway pool that later Build calls create.
    m_serviceNameDerivation = std::move(derivation);
    return *this;
}

ZVClientSecurityEnvironmentBuilder& ZVClientSecurityEnvironmentBuilder::setAllowLegacyClient(bool allow)
{
    m_allowLegacyClient = allow;
    return *this;
}

ZVClientSecurityEnvironmentBuilder& ZVClientSecurityEnvironmentBuilder::setAllowModernClient(bool allow)
{
    m_allowModernClient = allow;
    return *this;
}

std::shared_ptr<ZVClientSecurityEnvironmentIf> ZVClientSecurityEnvironmentBuilder::Build() const
{
    // Both flags false is rejected before anything is created.
    if (!m_allowLegacyClient && !m_allowModernClient)
        throw std::runtime_error("[ZVClientSecurityEnvironmentBuilder::Build] Invalid configuration -- at least one "
                                 "of the legacy and modern client has to be allowed.");
    VNT::ClientCommunications::LibraryParameters parameters(m_clientName);
    // The product's paths move with the rest of the tree (tests, demos).
    parameters.setVntSecurityRootFolder(zvRootedPath(parameters.getVntSecurityRootFolder()));
    parameters.setCommonConfigFilePath(zvRootedPath(parameters.getCommonConfigFilePath()));
    // Every library that Build creates writes its log into the trace through the adapter.
    parameters.setLogger(std::make_shared<VNTLibraryLoggerToZVTraceAdapter>());
    if (!m_cacheFolder.empty())
        parameters.setCacheFolder(m_cacheFolder);
    parameters.setEnableLowLevelCommunicationsSuccessTracing(m_lowLevelSuccessTracing);

    auto const legacyFactory = makeLegacyFactory();
    std::shared_ptr<IClientCommunications> library;
    std::shared_ptr<VNT::ClientCommunications::IConfigReader> configReader;
    std::shared_ptr<ZVKumiroClientSelectorIf> selector;
    std::shared_ptr<ZVKumiroSyncHttpClientFactoryIf> gatewayFactory;
    // Both allowed: the selector decides by derivation, service finder, DNS and service IDs.
    // Modern only: a forced selector given false. Legacy only: a forced selector given true, with
    // no library, config reader or gateway factory, so the environment's library and reader stay
    // empty.
    if (m_allowModernClient) {
        library = VNT::ClientCommunications::Create(parameters);
        if (m_allowLegacyClient)
            selector =
                std::make_shared<ZVKumiroClientSelector>(m_serviceNameDerivation, library->getServiceFinderFactory(),
                                                         DnsResolveToFQDNIfPossible, ServiceIdResolver(legacyFactory));
        else
            selector = std::make_shared<ZVKumiroClientSelectorForced>(false);
        // The config reader is built from the same parameters as the library.
        configReader = VNT::ClientCommunications::CreateConfigReader(parameters);
        gatewayFactory = makeGatewayFactory(m_serviceNameDerivation, *library);
    } else {
        selector = std::make_shared<ZVKumiroClientSelectorForced>(true);
    }
    // The legacy factory is passed only when allowed, and gatewayFactory is still null when modern
    // is not allowed.
    auto factory = std::make_shared<ZVKumiroClientFactory>(
        std::move(selector), m_allowLegacyClient ? legacyFactory : nullptr, std::move(gatewayFactory));
    return std::make_shared<ZVClientSecurityEnvironment>(std::move(library), std::move(factory),
                                                         std::move(configReader));
}

// Groups are returned only when the credentials file exists but this process gets EACCES reading
// it. A missing file, a readable file or any other access error gives nullopt.
std::optional<std::vector<std::string>> ZVClientSecurityEnvironmentBuilder::GroupsOfAnUnreadableEnrolment() const
{
    using VNT::ClientCommunications::ClientCredentialsStoreComposer;
    VNT::ClientCommunications::LibraryParameters const parameters(m_clientName);
    std::string const root = zvRootedPath(parameters.getVntSecurityRootFolder());
    // The path is the composer's prefix for the rooted folder, then the client name, then the
    // composer's suffix.
    std::string const credentials = ClientCredentialsStoreComposer::GetCredentialsStorageFilePathPrefix(root) +
                                    m_clientName +
                                    ClientCredentialsStoreComposer::GetCredentialsStorageFilePathSuffix();
    struct stat info
    {
    };
    // The || order matters: access runs only after stat succeeded, and errno is checked only right
    // after access failed.
    if (::stat(credentials.c_str(), &info) != 0 || ::access(credentials.c_str(), R_OK) == 0 || errno != EACCES)
        return std::nullopt;
    return VNTZVCoreMac::ACLConfig(credentials).GroupsAllowedToRead();
}
