/*
 * Serves the directory's own endpoints straight from the directory cache, with no network call.
 */
#include "CachedSSDServiceFinder.h"

namespace VNT::ClientCommunications {

CachedSSDServiceFinder::CachedSSDServiceFinder(std::shared_ptr<IFoundServicesCache> cache) : m_cache(std::move(cache))
{
}

std::shared_ptr<IFoundServices> CachedSSDServiceFinder::Find(VNT::Cancellation::Token)
{
    return m_cache->Load();
}

std::shared_ptr<IFoundServices> CachedSSDServiceFinder::Find(std::shared_ptr<IRootRequestMetaData>,
                                                             VNT::Cancellation::Token)
{
    // Load takes neither metadata nor a token, so both overloads return the same cached answer.
    return Find(VNT::Cancellation::Token::none());
}

} // namespace VNT::ClientCommunications
