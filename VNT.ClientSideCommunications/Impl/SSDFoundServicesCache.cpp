/*
 * Opens the stored directory list and, unless it already agrees with the bootstrap seed,
 * overwrites it with the seed. The check maps each seed URI to its certificate and then walks the
 * loaded entries. URIs outside the seed are ignored, a seed URI with another certificate fails at
 * once, and at least one match is needed to pass.
 */
#include "SSDFoundServicesCache.h"

#include <map>

namespace VNT::ClientCommunications {

using VNT::LibraryLogger::ILogger;
using VNT::LibraryLogger::LogMessage;

SSDFoundServicesCache::SSDFoundServicesCache(std::shared_ptr<IFoundServices> seed, std::shared_ptr<IStorage> storage,
                                             std::shared_ptr<VNT::LibraryLogger::ILogger> logger, Clock clock)
    : FoundServicesCache(std::move(storage), std::move(logger), std::move(clock))
{
    if (CacheContainsAtLeastOneSeedNodeAndAllSeedNodesInCacheHaveMatchingCertificate(*seed))
        return;
    LogMessage(this->logger(), __FILE__, __LINE__, "SSDFoundServicesCache", ILogger::Info,
               "Either the cache doesn't exist or the existing cache doesn't contain seed nodes.  Seeding cache.");
    SeedCache(std::move(seed));
}

bool SSDFoundServicesCache::CacheContainsAtLeastOneSeedNodeAndAllSeedNodesInCacheHaveMatchingCertificate(
    IFoundServices& seed)
{
    std::map<std::string, std::string> seedCertificates;
    for (auto const& service : seed.getAllServices())
        seedCertificates[service->getEndpointUri()] = service->getEndpointCertificate();
    bool seedNodeFound = false;
    // Example: with seed {A: c1}, a cache {A: c1, B} passes, {A: c2} fails, and {B} or an empty
    // cache fails for want of a seed node.
    for (auto const& service : Load()->getAllServices()) {
        auto const seedNode = seedCertificates.find(service->getEndpointUri());
        if (seedNode == seedCertificates.end())
            continue;
        if (seedNode->second != service->getEndpointCertificate())
            return false;
        seedNodeFound = true;
    }
    return seedNodeFound;
}

void SSDFoundServicesCache::SeedCache(std::shared_ptr<IFoundServices> seed)
{
    // Due at once: the maintainer refreshes a seeded cache as it starts.
    Save(std::move(seed), std::chrono::system_clock::time_point{});
}

} // namespace VNT::ClientCommunications
