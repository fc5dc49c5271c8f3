#pragma once
// The directory cache: the directory's own endpoints, seeded from the
// bootstrap file's set whenever the file holds none of the seed URLs, or a
// seed URL with another certificate (the bootstrap file changed). A seeded
// cache is due at once, so the maintainer refreshes it as it starts.
#include "FoundServicesCache.h"

namespace VNT::ClientCommunications {

class SSDFoundServicesCache : public FoundServicesCache
{
public:
    // A failed seeding write throws.
    SSDFoundServicesCache(std::shared_ptr<IFoundServices> seed, std::shared_ptr<IStorage> storage,
                          std::shared_ptr<VNT::LibraryLogger::ILogger> logger, Clock clock = systemClock());

private:
    bool CacheContainsAtLeastOneSeedNodeAndAllSeedNodesInCacheHaveMatchingCertificate(IFoundServices& seed);
    void SeedCache(std::shared_ptr<IFoundServices> seed);
};

} // namespace VNT::ClientCommunications
