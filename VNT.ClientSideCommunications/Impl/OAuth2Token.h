#pragma once
// The token service's answer to a client-credentials grant. Reading is
// non-strict: a missing field keeps its empty value.
#include "ObjectMapping.h"

#include <cstdint>
#include <string>

namespace VNT::ClientCommunications {

struct OAuth2Token : VNT::ObjectMapping::ObjectIf
{
    std::string token_type;
    std::string access_token;
    std::uint64_t expires_in = 0; // seconds from issue
    std::string scope;

    void ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper) override;
    void clear() override;
};

} // namespace VNT::ClientCommunications
