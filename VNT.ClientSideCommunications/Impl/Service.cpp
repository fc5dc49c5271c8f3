/*
 * Wraps one ServiceDto and answers each IService query from its fields. A Service is made only
 * from a record, through the constructor or Create. Its accessors return copies of the record's
 * strings, and getProperties builds a fresh map on each call.
 */
#include "Service.h"

namespace VNT::ClientCommunications {

Service::Service(ServiceDto serviceRecord) : m_record(std::move(serviceRecord)) {}

std::shared_ptr<IService> Service::Create(ServiceDto const& record)
{
    return std::make_shared<Service>(record);
}

std::string Service::getEndpointUri() const
{
    return m_record.endpointUrl;
}

std::string Service::getEndpointCertificate() const
{
    return m_record.endpointCert;
}

std::string Service::getId() const
{
    return m_record.id;
}

std::string Service::getHostname() const
{
    return m_record.serviceHostname;
}

std::string Service::getNamespace() const
{
    return m_record.serviceNamespace;
}

std::string Service::getName() const
{
    return m_record.serviceName;
}

std::map<std::string, std::string> Service::getProperties() const
{
    std::map<std::string, std::string> properties;
    for (ServiceDto::Property const& property : m_record.properties)
        properties[property.key] = property.value;
    return properties;
}

bool Service::operator==(IService const& other) const
{
    // Certificate and properties are not compared, so two records that differ only in those count
    // as equal.
    return getId() == other.getId() && getEndpointUri() == other.getEndpointUri() &&
           getHostname() == other.getHostname() && getName() == other.getName() &&
           getNamespace() == other.getNamespace();
}

} // namespace VNT::ClientCommunications
