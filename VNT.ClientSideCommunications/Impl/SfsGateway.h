#pragma once
// The enrolment operations on the security framework service: register,
// update and delete clients and services. Each call sends exactly one
// request through the handle (discovery, failover and authentication are
// the gateway's) and throws when the final answer's status is not one the
// operation accepts. Stateless: any thread.
#include "IClientCommunications.h"
#include "ObjectMapping.h"

#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace VNT::ClientCommunications::SfsGateway {

// One optional JSON member of a record: its name is fixed by the owning
// record, an unset one is written as null, and reading fills the presence
// flag. The owning record splices it into its own field list through
// ApplySerializationMap.
template <typename T>
class Property : public VNT::ObjectMapping::ObjectIf
{
public:
    explicit Property(std::string name) : m_name(std::move(name)) {}

    T get() const
    {
        if (!m_isSet)
            throw std::runtime_error(m_name + " is not set.");
        return m_value;
    }
    void set(T value)
    {
        m_value = std::move(value);
        m_isSet = true;
    }
    bool isSet() const { return m_isSet; }
    std::string const& name() const { return m_name; }
    void unset() { clear(); }

    void ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper) override
    {
        VNT::ObjectMapping::MapValue(mapper, m_name.c_str(), m_value, &m_isSet);
    }
    void clear() override
    {
        m_value = T{};
        m_isSet = false;
    }

private:
    std::string m_name;
    T m_value{};
    bool m_isSet = false;
};

// Written as {}.
struct EmptyDictionary : VNT::ObjectMapping::ObjectIf
{
    void ApplySerializationMap(VNT::ObjectMapping::MapperIf&) override {}
    void clear() override {}
};

struct ServicePropsInner : VNT::ObjectMapping::ObjectIf
{
    Property<std::string> key{"key"};
    Property<std::string> value{"value"};

    void ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper) override;
    void clear() override;
};

// The body of EnrollClient.
struct LocationAwareClient : VNT::ObjectMapping::ObjectIf
{
    Property<std::string> id{"id"};
    Property<std::string> clientSecretId{"clientSecretId"};
    Property<std::string> publicCertPem{"publicCertPem"};
    Property<std::list<std::string>> groups{"groups"};
    Property<std::string> description{"description"};
    Property<std::string> datacenterId{"datacenterId"};
    Property<EmptyDictionary> rolesPerService{"rolesPerService"};

    void ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper) override;
    void clear() override;
};

// The body of EnrollService. The datacenter key is spelt "datacenterID"
// here, unlike the client record's "datacenterId": the service wants both.
struct ServiceEnrollment : VNT::ObjectMapping::ObjectIf
{
    Property<std::string> serviceId{"serviceId"};
    Property<std::string> serviceName{"serviceName"};
    Property<std::string> clientId{"clientId"};
    Property<std::string> directUrl{"directUrl"};
    Property<std::string> directCert{"directCert"};
    Property<std::string> endpointUrl{"endpointUrl"};
    Property<std::string> endpointCert{"endpointCert"};
    Property<std::string> serviceHostname{"serviceHostname"};
    Property<std::string> serviceNamespace{"serviceNamespace"};
    Property<std::string> datacenterID{"datacenterID"};
    Property<EmptyDictionary> links{"links"};
    Property<std::list<std::string>> roles{"roles"};
    Property<int> ttlSeconds{"ttlSeconds"};
    Property<std::string> status{"status"};
    Property<std::list<ServicePropsInner>> serviceProps{"serviceProps"};

    void ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper) override;
    void clear() override;
};

// The body of UpdateClient: what a registered client may change.
struct ClientUpdate : VNT::ObjectMapping::ObjectIf
{
    Property<std::string> publicCertPem{"publicCertPem"};
    Property<std::list<std::string>> groups{"groups"};
    Property<std::string> description{"description"};
    Property<EmptyDictionary> rolesPerService{"rolesPerService"};

    void ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper) override;
    void clear() override;
};

// The body of UpdateService: a registered service's endpoints and lifetime.
struct ServiceUpdate : VNT::ObjectMapping::ObjectIf
{
    Property<std::string> directUrl{"directUrl"};
    Property<std::string> directCert{"directCert"};
    Property<std::string> endpointUrl{"endpointUrl"};
    Property<std::string> endpointCert{"endpointCert"};
    Property<int> ttlSeconds{"ttlSeconds"};
    Property<std::string> status{"status"};

    void ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper) override;
    void clear() override;
};

using Communications = std::shared_ptr<IClientCommunications>;

// Failures: std::runtime_error "<operation>: unexpected http status <n>
// body = '<body>'" for an answer outside the accepted statuses, and the
// discovery and gateway errors unchanged. An id that is empty, "." or ".."
// (it would name the collection or its parent once in the path) is refused
// with std::invalid_argument, and a service name that could step out of a
// folder (FileSystemUtilities::requireSafeName, the check every client,
// owner and service name passes) with its std::runtime_error, before
// anything is sent. Other ids are percent-encoded into the path.
void EnrollClient(Communications const& communications, LocationAwareClient client);
void UpdateClient(Communications const& communications, std::string const& id, ClientUpdate update);
void EnrollService(Communications const& communications, ServiceEnrollment service);
void UpdateService(Communications const& communications, std::string const& id, ServiceUpdate update);
void UpdateServiceProps(Communications const& communications, std::string const& id,
                        std::list<ServicePropsInner> properties);
void UpdateServiceClientId(Communications const& communications, std::string const& id, std::string clientId);
// Deletes the client the handle is authenticated as. The deletes take 404
// (already gone) as success.
void DeleteClient(Communications const& communications);
void DeleteClientById(Communications const& communications, std::string const& id);
void DeleteServiceById(Communications const& communications, std::string const& id);

} // namespace VNT::ClientCommunications::SfsGateway
