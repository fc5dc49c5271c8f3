#pragma once
// Enrols this machine's clients and services with the security framework
// service and keeps their local records under the security root: the
// protected credentials of each client and one id file per service.
//
// Each operation is a straight sequence of requests and file writes with no
// retries of its own and nothing rolled back; failures throw
// std::runtime_error (or the gateway's errors) and print nothing. Names
// become parts of paths: an empty one, or one holding "/", ".." or NUL, is
// refused before anything is sent or touched, and every other local check
// (required fields, the datacenter id, the owner's enrolment) runs before
// anything is deleted. Client secrets go only to the credential store.
#include "ClientCredentials.h"
#include "ClientCredentialsStore.h"
#include "FileAccessControl.h"
#include "IClientCommunications.h"

#include <list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace VNT::ClientCommunications::Enrollment {

// A value the command line may or may not have given.
template <typename T>
struct Property
{
    T value{};
    bool isSet = false;

    // std::runtime_error "property is not set" when unset.
    T get() const
    {
        if (!isSet)
            throw std::runtime_error("property is not set");
        return value;
    }
};

struct ServiceDependency
{
    std::string text;
};

struct ClientEnrollment
{
    Property<std::string> name;
    Property<std::string> description;
    // Owner, group, mode and ACL of the credentials file; may be empty.
    std::shared_ptr<FileAccessControl> fileAccessControl;
    // Kept for the command line; the service is sent an empty object.
    Property<std::map<std::string, std::list<std::string>>> rolesPerService;
};

struct ServiceEnrollment
{
    Property<std::string> ownerName;
    Property<std::string> serviceName;
    Property<std::string> directUrl;
    Property<std::string> directCert;
    Property<std::string> endpointUrl;
    Property<std::string> endpointCert;
    Property<std::string> serviceHostname;
    Property<std::string> serviceNamespace;
    Property<std::map<std::string, ServiceDependency>> serviceLinks;
    Property<std::list<std::string>> serviceRoles;
    Property<int> timeToLiveSeconds;
    Property<std::string> serviceStatus;
    Property<std::map<std::string, std::string>> servicePropertyMap;
};

// The credentials of a client just enrolled, held plain until the store
// protects them.
class NewCredentials : public IClientCredentials
{
public:
    NewCredentials(std::string name, std::string id, std::string secret);

    std::string getName() override;
    std::string getId() override;
    std::string getSecret() override;

private:
    std::string m_name;
    std::string m_id;
    std::string m_secret;
};

// Made per command; holds only the handle and the root. Calls block on the
// network through the handle's gateways.
class Registrar
{
public:
    // The default security root.
    explicit Registrar(std::shared_ptr<IClientCommunications> communications);
    Registrar(std::shared_ptr<IClientCommunications> communications, std::string securityRoot);

    // A client of the same name is first removed at the server and locally,
    // as far as that works; the new credentials are stored only once the
    // service has accepted the client.
    void EnrollClient(ClientEnrollment const& enrollment);
    // Replaces every registration of the same name, host name and
    // namespace, reusing the last one's id, then records the id locally.
    void EnrollService(ServiceEnrollment const& enrollment);
    // The handle must be authenticated as that client; the credentials stay
    // when the server refuses.
    void UnenrollClientSelf(std::string const& clientName);
    // A client without stored credentials is left alone: nothing is sent.
    void UnenrollClient(std::string const& clientName);
    // A service without a local record is left alone: nothing is sent.
    void UnenrollService(std::string const& ownerName, std::string const& serviceName);

private:
    std::string datacenterIdFor(std::string const& clientName) const;
    void removeEarlierClient(IClientCredentialsStore& store, std::string const& name);
    std::string enrolledClientId(std::string const& ownerName) const;
    std::string replaceEarlierServices(std::string const& name, std::string const& hostname,
                                       std::string const& nameSpace);
    void recordService(std::string const& ownerName, std::string const& serviceName, std::string const& id) const;

    std::shared_ptr<IClientCommunications> m_communications;
    std::string m_root;
};

} // namespace VNT::ClientCommunications::Enrollment
