/*
 * Maps a service record to and from JSON and builds one from any IService. ApplySerializationMap
 * names each field for the object mapper, passing the properties list through MapValue. clear
 * resets a record to its defaults so it can be filled again.
 */
#include "ServiceDto.h"

#include "IService.h"

namespace VNT::ClientCommunications {

namespace {

std::vector<ServiceDto::Property> toPropertyList(std::map<std::string, std::string> const& properties)
{
    std::vector<ServiceDto::Property> list;
    list.reserve(properties.size());
    // Iterating the std::map yields keys in ascending order, which fixes the order of the stored
    // list.
    for (auto const& [key, value] : properties)
        list.emplace_back(key, value);
    return list;
}

} // namespace

void ServiceDto::Property::ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper)
{
    mapper.Map("key", key, nullptr);
    mapper.Map("value", value, nullptr);
}

void ServiceDto::Property::clear()
{
    key.clear();
    value.clear();
}

ServiceDto::ServiceDto(IService const& service)
    : serviceHostname(service.getHostname()), serviceNamespace(service.getNamespace()), id(service.getId()),
      serviceName(service.getName()), endpointUrl(service.getEndpointUri()),
      endpointCert(service.getEndpointCertificate()), properties(toPropertyList(service.getProperties()))
{
}

void ServiceDto::ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper)
{
    mapper.Map("serviceHostname", serviceHostname, nullptr);
    mapper.Map("serviceNamespace", serviceNamespace, nullptr);
    mapper.Map("id", id, nullptr);
    mapper.Map("serviceName", serviceName, nullptr);
    mapper.Map("endpointUrl", endpointUrl, nullptr);
    mapper.Map("endpointCert", endpointCert, nullptr);
    VNT::ObjectMapping::MapValue(mapper, "properties", properties, nullptr);
}

// Assigning a fresh default record clears every field, properties included, in one step.
void ServiceDto::clear()
{
    *this = ServiceDto();
}

} // namespace VNT::ClientCommunications
