// The records the client library reads from the security root and its
// caches come from files that other programs wrote (the enrolment tool, an
// earlier version, a damaged disk), and the token service's answers from
// the network: each reader either takes the text or throws
// std::runtime_error, never anything else, and no time read overflows.
#include "ClientCredentialsDto.h"
#include "FoundServices.h"
#include "FoundServicesDto.h"
#include "JwtCachedToken.h"
#include "OAuth2Exception.h"
#include "SecurityRootConfiguration.h"
#include "VNTSecurityConfig.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

using namespace VNT::ClientCommunications;

template <typename Record>
void read(std::string const& text, bool strict)
{
    try {
        Record record;
        VNT::ObjectMapping::DeserializeFromJSON(record, text, nullptr, strict);
    } catch (std::runtime_error const&) {
    }
}

void readFoundServices(std::string const& text)
{
    try {
        FoundServicesDto record([] { return std::chrono::system_clock::time_point{}; });
        VNT::ObjectMapping::DeserializeFromJSON(record, text);
        record.getStaleLimit();
        FoundServices(record, [] { return 7u; }).getAllServices();
    } catch (std::runtime_error const&) {
    }
}

void readCachedToken(std::string const& text)
{
    try {
        JwtCachedToken entry;
        VNT::ObjectMapping::DeserializeFromJSON(entry, text);
        entry.getExpiry();
    } catch (std::runtime_error const&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const text(reinterpret_cast<char const*>(data), size);
    read<VNTSecurityConfig>(text, false);
    read<LocalServiceStorageDto>(text, true);
    read<ClientCredentialsDto>(text, true);
    readFoundServices(text);
    readCachedToken(text);
    read<OAuth2Token>(text, false);
    read<OAuth2Exception>(text, false);
    extractDatacenterId(text);
    return 0;
}
