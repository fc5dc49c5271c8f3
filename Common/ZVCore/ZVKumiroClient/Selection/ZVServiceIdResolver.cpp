/*
 * Builds a bare legacy client for the server and port, GETs the service's id path with a fixed
 * time-out into a bounded memory buffer, and keeps the body only if it is non-empty printable
 * ASCII.
 */
#include "ZVServiceIdResolver.h"

#include "ZVIOBuffer.h"
#include "ZVSyncDataSources.h"

#include <algorithm>

namespace {

// The id goes into discovery paths and trace lines: no control characters,
// no bytes outside ASCII.
bool isPrintableId(std::string const& id)
{
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

} // namespace

ServiceIdResolver::ServiceIdResolver(std::shared_ptr<ZVKumiroSyncHttpClientFactoryIf> legacyFactory)
    : m_legacyFactory(std::move(legacyFactory))
{
}

std::string ServiceIdResolver::operator()(ZVKumiroConnectionParametersIf const& settings) const
{
    // All other settings are dropped: no authentication protocols, TLS on, default certificate
    // checks off.
    ZVKumiroConnectionParameters plain(settings.Server(), settings.Port());
    plain.AuthenticationProtocols(0).EnableSSL(true).DisableDefaultCertChecks(true);
    auto const client = m_legacyFactory ? m_legacyFactory->Create(plain) : nullptr;
    if (!client)
        return {};
    ZVIOBuffer answer(kMaxIdBytes, kMaxIdBytes);
    ZVSyncMemoryWriter sink(answer, kMaxIdBytes);
    client->SetTimeoutInSecondsForNextRequest(kTimeoutSeconds).SetResponseBodyProcessor(&sink);
    // A non-zero request result, or a body longer than kMaxIdBytes, gives an empty id.
    if (client->DoRequest("GET", "/Public/service/" + settings.ServiceName() + "/id") != 0 || sink.Overflowed())
        return {};
    std::string id(reinterpret_cast<char const*>(answer.data()), answer.length());
    return isPrintableId(id) ? id : std::string();
}
