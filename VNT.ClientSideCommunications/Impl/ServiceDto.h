#pragma once
// The JSON record of one service, as the directory answers and the caches
// store it. Plain copyable values.
#include "ObjectMapping.h"

#include <string>
#include <vector>

namespace VNT::ClientCommunications {

class IService;

struct ServiceDto : VNT::ObjectMapping::ObjectIf
{
    struct Property : VNT::ObjectMapping::ObjectIf
    {
        std::string key;
        std::string value;

        Property() = default;
        Property(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
        void ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper) override;
        void clear() override;
    };

    std::string serviceHostname;
    std::string serviceNamespace;
    std::string id;
    std::string serviceName;
    std::string endpointUrl;
    std::string endpointCert;
    std::vector<Property> properties;

    ServiceDto() = default;
    // Properties in key order.
    explicit ServiceDto(IService const& service);

    void ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper) override;
    void clear() override;
};

} // namespace VNT::ClientCommunications
