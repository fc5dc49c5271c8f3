/*
 * Carries out enrolment and unenrolment of clients and services. Each Registrar operation checks
 * names, reads local state under the security root, removes earlier registrations through the
 * gateway, sends the new one and only then writes or deletes the local record. The anonymous
 * helpers turn the command-line Property values into gateway objects, copying optional fields only
 * when set and reading required ones through get, so a missing field throws before anything is
 * deleted.
 */
#include "Enrollment.h"

#include "ClientCredentialsStoreComposer.h"
#include "FileSystemUtilities.h"
#include "Guid.h"
#include "LibraryParameters.h"
#include "LocalServiceLookup.h"
#include "SecurityRootConfiguration.h"
#include "SfsGateway.h"
#include "VNTSecurityConfig.h"

namespace VNT::ClientCommunications::Enrollment {

namespace {

// Throws when the name is unset or cannot serve as a path part; kind only names the field in the
// error text.
std::string requiredName(Property<std::string> const& property, char const* kind)
{
    std::string name = property.get();
    FileSystemUtilities::requireSafeName(name, kind);
    return name;
}

// An unset source leaves the gateway field unset rather than sending a default value.
template <typename T, typename U>
void copyWhenSet(Property<T> const& from, SfsGateway::Property<U>& to)
{
    if (from.isSet)
        to.set(from.value);
}

// rolesPerService is always sent as an empty value, whatever the enrolment held; the description
// goes only when given.
SfsGateway::LocationAwareClient wireClient(IClientCredentials& credentials, std::string const& datacenterId,
                                           Property<std::string> const& description)
{
    SfsGateway::LocationAwareClient client;
    client.id.set(credentials.getId());
    client.clientSecretId.set(credentials.getSecret());
    client.datacenterId.set(datacenterId);
    copyWhenSet(description, client.description);
    client.rolesPerService.set({});
    return client;
}

std::list<SfsGateway::ServicePropsInner> wireProperties(std::map<std::string, std::string> const& properties)
{
    std::list<SfsGateway::ServicePropsInner> wire;
    for (auto const& [key, value] : properties) {
        wire.emplace_back();
        wire.back().key.set(key);
        wire.back().value.set(value);
    }
    return wire;
}

// Everything but the two ids; reading the required fields here is what
// makes an incomplete record fail before any registration is deleted.
SfsGateway::ServiceEnrollment wireService(ServiceEnrollment const& enrollment, std::string const& datacenterId)
{
    SfsGateway::ServiceEnrollment service;
    // get throws on a missing required field: name, both URLs, host name and namespace are
    // required, while certificates, roles, properties and time to live are optional.
    service.serviceName.set(enrollment.serviceName.get());
    service.directUrl.set(enrollment.directUrl.get());
    copyWhenSet(enrollment.directCert, service.directCert);
    service.endpointUrl.set(enrollment.endpointUrl.get());
    copyWhenSet(enrollment.endpointCert, service.endpointCert);
    service.serviceHostname.set(enrollment.serviceHostname.get());
    service.serviceNamespace.set(enrollment.serviceNamespace.get());
    service.datacenterID.set(datacenterId);
    copyWhenSet(enrollment.serviceRoles, service.roles);
    if (enrollment.servicePropertyMap.isSet)
        service.serviceProps.set(wireProperties(enrollment.servicePropertyMap.value));
    copyWhenSet(enrollment.timeToLiveSeconds, service.ttlSeconds);
    return service;
}

} // namespace

NewCredentials::NewCredentials(std::string name, std::string id, std::string secret)
    : m_name(std::move(name)), m_id(std::move(id)), m_secret(std::move(secret))
{
}

std::string NewCredentials::getName()
{
    return m_name;
}

std::string NewCredentials::getId()
{
    return m_id;
}

std::string NewCredentials::getSecret()
{
    return m_secret;
}

// Delegates with the security root folder that LibraryParameters gives for an empty client name.
Registrar::Registrar(std::shared_ptr<IClientCommunications> communications)
    : Registrar(std::move(communications), LibraryParameters("").getVntSecurityRootFolder())
{
}

Registrar::Registrar(std::shared_ptr<IClientCommunications> communications, std::string securityRoot)
    : m_communications(std::move(communications)), m_root(std::move(securityRoot))
{
}

void Registrar::EnrollClient(ClientEnrollment const& enrollment)
{
    std::string const name = requiredName(enrollment.name, "client");
    // Read before the earlier registration goes: a machine without a
    // datacenter id keeps the client it has.
    std::string const datacenterId = datacenterIdFor(name);
    auto const store = ClientCredentialsStoreComposer::Compose(m_root, enrollment.fileAccessControl);
    removeEarlierClient(*store, name);
    // Both are drawn from the random generator: the secret is the client's
    // password.
    auto const credentials = std::make_shared<NewCredentials>(name, VNT::Guid::generate(), VNT::Guid::generate());
    // If the server refuses, this throws and nothing is saved, while the earlier client is already
    // gone.
    SfsGateway::EnrollClient(m_communications, wireClient(*credentials, datacenterId, enrollment.description));
    store->Save(credentials);
}

void Registrar::EnrollService(ServiceEnrollment const& enrollment)
{
    std::string const owner = requiredName(enrollment.ownerName, "owner");
    std::string const serviceName = requiredName(enrollment.serviceName, "service");
    // Everything here that can throw, wireService and enrolledClientId included, runs before
    // replaceEarlierServices deletes anything.
    SfsGateway::ServiceEnrollment service = wireService(enrollment, datacenterIdFor(owner));
    service.clientId.set(enrolledClientId(owner));
    // The id is that of the last matching registration, or a new one when none matched, so
    // enrolling again keeps the service's id.
    service.serviceId.set(
        replaceEarlierServices(serviceName, service.serviceHostname.get(), service.serviceNamespace.get()));
    std::string const serviceId = service.serviceId.get();
    SfsGateway::EnrollService(m_communications, std::move(service));
    // The local id file is written only after the server accepted the enrolment.
    recordService(owner, serviceName, serviceId);
}

// The server deletes whichever client the handle is authenticated as; clientName only picks the
// local file deleted afterwards.
void Registrar::UnenrollClientSelf(std::string const& clientName)
{
    FileSystemUtilities::requireSafeName(clientName, "client");
    auto const store = ClientCredentialsStoreComposer::Compose(m_root);
    SfsGateway::DeleteClient(m_communications);
    store->Delete(clientName);
}

void Registrar::UnenrollClient(std::string const& clientName)
{
    FileSystemUtilities::requireSafeName(clientName, "client");
    auto const store = ClientCredentialsStoreComposer::Compose(m_root);
    std::shared_ptr<IClientCredentials> credentials;
    // A load that throws, for whatever reason, ends the call with nothing sent or deleted.
    try {
        credentials = store->Load(clientName);
    } catch (std::exception const&) {
        return;
    }
    // An empty record names no client at the server: only the file goes.
    if (credentials)
        SfsGateway::DeleteClientById(m_communications, credentials->getId());
    store->Delete(clientName);
}

void Registrar::UnenrollService(std::string const& ownerName, std::string const& serviceName)
{
    FileSystemUtilities::requireSafeName(ownerName, "owner");
    FileSystemUtilities::requireSafeName(serviceName, "service");
    auto const records = LocalServiceLookup::ServiceRecordsOf(m_root, ownerName);
    std::string text;
    // A load that throws ends the call with nothing sent or deleted.
    try {
        text = records->Get(serviceName)->Load();
    } catch (std::exception const&) {
        return;
    }
    LocalServiceStorageDto record;
    VNT::ObjectMapping::DeserializeFromJSON(record, text);
    SfsGateway::DeleteServiceById(m_communications, record.Guid);
    // Reached only when the server deletion returned; if it throws, the record stays.
    records->Delete(serviceName);
}

// The root is set before either path is read, so the configuration path is asked for with this
// Registrar's root in place.
std::string Registrar::datacenterIdFor(std::string const& clientName) const
{
    LibraryParameters parameters(clientName);
    parameters.setVntSecurityRootFolder(m_root);
    return loadDatacenterId(parameters.getVntSecurityRootFolder(), parameters.getCommonConfigFilePath());
}

// The server deletion comes first; if it throws, the catch also skips the local Delete and the
// record stays.
void Registrar::removeEarlierClient(IClientCredentialsStore& store, std::string const& name)
{
    try {
        auto const earlier = store.Load(name);
        if (earlier)
            SfsGateway::DeleteClientById(m_communications, earlier->getId());
        store.Delete(name);
    } catch (std::exception const&) {
        // Ignored: whatever stops the removal (nothing stored, the server
        // refusing or unreachable) must not stop the new enrolment.
    }
}

std::string Registrar::enrolledClientId(std::string const& ownerName) const
{
    auto const credentials = ClientCredentialsStoreComposer::Compose(m_root)->Load(ownerName);
    if (!credentials)
        throw std::runtime_error("The owner '" + ownerName + "' has no enrolled credentials on this machine.");
    return credentials->getId();
}

// Deletes each registration the finder returns, one request each; a failed deletion throws and
// leaves the later ones. Example: matches with ids a and b delete both and return b; no match
// returns a new Guid.
std::string Registrar::replaceEarlierServices(std::string const& name, std::string const& hostname,
                                              std::string const& nameSpace)
{
    auto const finder = m_communications->getServiceFinderFactory()->MakeServiceFinderByNameHostnameAndNamespace(
        name, hostname, nameSpace);
    std::string serviceId;
    for (auto const& service : finder->Find(VNT::Cancellation::Token::none())->getAllServices()) {
        serviceId = service->getId();
        SfsGateway::DeleteServiceById(m_communications, serviceId);
    }
    return serviceId.empty() ? VNT::Guid::generate() : serviceId;
}

// Writes a JSON record holding only the id into the owner's service records under the service
// name.
void Registrar::recordService(std::string const& ownerName, std::string const& serviceName, std::string const& id) const
{
    LocalServiceStorageDto record;
    record.Guid = id;
    LocalServiceLookup::ServiceRecordsOf(m_root, ownerName)->Get(serviceName)->Save(SerializeToJSON(record));
}

} // namespace VNT::ClientCommunications::Enrollment
