/*
 * Memory getters are built from the given settings, passed first through the rewrite when one is
 * set, and each is counted in made once it initialises. Every other kind of client throws
 * std::runtime_error.
 */
#include "ZVTestKumiroClientFactory.h"

#include "ZVKumiroSyncGetToMemory.h"

#include <stdexcept>

namespace zvtest {

ZVKumiroClientIf* ZVTestKumiroClientFactory::makeKumiroClient(ZVKumiroConnectionParametersIf const&)
{
    throw std::runtime_error("the test factory makes memory getters only");
}

ZVKumiroSyncGetToMemoryIf* ZVTestKumiroClientFactory::makeMemoryGetter(ZVKumiroConnectionParametersIf const& settings)
{
    // Without a rewrite, the settings are taken as given.
    ZVKumiroConnectionParameters const used = m_rewrite ? m_rewrite(settings) : ZVKumiroConnectionParameters(settings);
    auto client = std::make_unique<ZVKumiroSyncGetToMemory>();
    if (client->Initialize(used, nullptr) != 0)
        throw std::runtime_error("the memory getter cannot be initialised");
    // Only a getter whose Initialize returned 0 is counted. If Initialize fails, the unique_ptr
    // frees the client, and release hands ownership to the caller.
    ++made;
    return client.release();
}

ZVKumiroSyncGetFileIf* ZVTestKumiroClientFactory::makeFileGetter(ZVKumiroConnectionParametersIf const&)
{
    throw std::runtime_error("the test factory makes memory getters only");
}

std::unique_ptr<ZVKumiroSyncHttpClientIf>
ZVTestKumiroClientFactory::makeHttpClient(ZVKumiroConnectionParametersIf const&)
{
    throw std::runtime_error("the test factory makes memory getters only");
}

} // namespace zvtest
