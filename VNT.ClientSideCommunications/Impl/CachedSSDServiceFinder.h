#pragma once
// SSD: the security framework's directory of services ("ssds" in its names and paths).
//
// The directory's own endpoints, as the directory cache holds them; sends
// nothing. Any thread (the cache has its own lock).
#include "IFoundServicesCache.h"
#include "IServiceFinder.h"

#include <memory>

namespace VNT::ClientCommunications {

class CachedSSDServiceFinder : public IServiceFinder
{
public:
    explicit CachedSSDServiceFinder(std::shared_ptr<IFoundServicesCache> cache);

    std::shared_ptr<IFoundServices> Find(VNT::Cancellation::Token token) override;
    std::shared_ptr<IFoundServices> Find(std::shared_ptr<IRootRequestMetaData> metaData,
                                         VNT::Cancellation::Token token) override;

private:
    std::shared_ptr<IFoundServicesCache> m_cache;
};

} // namespace VNT::ClientCommunications
