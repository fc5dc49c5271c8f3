#pragma once
// The stored record of one client's credentials; both values protected.
#include "ObjectMapping.h"

#include <string>

namespace VNT::ClientCommunications {

struct ClientCredentialsDto : VNT::ObjectMapping::ObjectIf
{
    std::string clientIdBytes;
    std::string clientSecretBytes;

    void ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper) override
    {
        mapper.Map("ClientIdBytes", clientIdBytes, nullptr);
        mapper.Map("ClientSecretBytes", clientSecretBytes, nullptr);
    }
    void clear() override
    {
        clientIdBytes.clear();
        clientSecretBytes.clear();
    }
};

} // namespace VNT::ClientCommunications
