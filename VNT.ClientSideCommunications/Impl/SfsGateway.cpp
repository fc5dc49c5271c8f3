/*
 * Carries out each enrolment operation as one Target (operation name, service to find, verb, path,
 * contract version, accepted statuses) plus an optional Body, both handed to send. send finds the
 * named service, makes a gateway for it, builds the request through the handle's request factory,
 * attaches the body and checks the status against the target's list. The record types map and
 * clear their Property members in a fixed order through the variadic mapAll and clearAll helpers.
 * Ids enter a path only through pathSegment.
 */
#include "SfsGateway.h"

#include "Cancellation.h"
#include "FileSystemUtilities.h"
#include "OutsideText.h"
#include "PercentEncoding.h"

#include <stdexcept>
#include <vector>

namespace VNT::ClientCommunications::SfsGateway {

namespace {

using VNT::ObjectMapping::MapperIf;

// The two service names the operations look up by name; the auth and service contracts below use
// different version forms.
char const* const kAuthService = "v1-auth";
char const* const kServiceService = "v1-service";
char const* const kAuthContract = "1";
char const* const kServiceContract = "1.0.0.0";
char const* const kJson = "application/json";

// Where one operation goes and what it takes as success.
struct Target
{
    char const* operation;
    char const* serviceName;
    char const* verb;
    std::string path;
    char const* contractVersion;
    // Statuses taken as success; any other makes send throw.
    std::vector<int> accepted;
};

struct Body
{
    char const* contentType;
    std::string text;
};

// A dot segment would survive the encoding and be folded by the server
// into the collection or its parent; an empty one names the collection.
std::string pathSegment(std::string const& id)
{
    // Checked on the raw id before encoding, so a refused id stops the operation before any
    // finder, gateway or request is made.
    if (id.empty() || id == "." || id == "..")
        throw std::invalid_argument("Refused id '" + id + "': empty or a dot segment.");
    return percentEncode(id);
}

template <typename T>
Body jsonBody(T& record)
{
    // Every Property of the record is serialised, including unset ones.
    return {kJson, VNT::ObjectMapping::SerializeToJSON(record)};
}

// body is null for the deletes, which then send neither a Content-Type nor a body.
void send(Communications const& communications, Target const& target, Body const* body)
{
    // A fresh finder and gateway are made on every call; nothing is kept between operations.
    auto finder = communications->getServiceFinderFactory()->MakeServiceFinderByName(target.serviceName);
    auto gateway = communications->getServiceGatewayFactory()->MakeServiceGateway(finder);
    auto request = communications->getServiceRequestFactory()->Create(target.verb, target.path, target.contractVersion);
    if (body != nullptr) {
        request->addHeader("Content-Type", body->contentType);
        request->setBody(body->text);
    }
    // Called with Token::none(), so this call cannot be cancelled from here.
    auto response = gateway->CallForString(request, VNT::Cancellation::Token::none());
    int status = response->getHttpStatus();
    // Example: DeleteServiceById accepts {200, 404}, so a 204 from it still throws below.
    for (int accepted : target.accepted)
        if (status == accepted)
            return;
    // The answer's body is escaped before it goes into the exception message.
    throw std::runtime_error(std::string(target.operation) + ": unexpected http status " + std::to_string(status) +
                             " body = '" + VNT::LibraryLogger::EscapedOutsideText(response->getBody()) + "'");
}

// Fold expression calling ApplySerializationMap on each argument left to right, so the argument
// order is the member order the mapper sees.
template <typename... Properties>
void mapAll(MapperIf& mapper, Properties&... properties)
{
    (properties.ApplySerializationMap(mapper), ...);
}

// Same fold as mapAll, clearing each property, which resets its value and its presence flag.
template <typename... Properties>
void clearAll(Properties&... properties)
{
    (properties.clear(), ...);
}

} // namespace

void ServicePropsInner::ApplySerializationMap(MapperIf& mapper)
{
    mapAll(mapper, key, value);
}

void ServicePropsInner::clear()
{
    clearAll(key, value);
}

void LocationAwareClient::ApplySerializationMap(MapperIf& mapper)
{
    mapAll(mapper, id, clientSecretId, publicCertPem, groups, description, datacenterId, rolesPerService);
}

void LocationAwareClient::clear()
{
    clearAll(id, clientSecretId, publicCertPem, groups, description, datacenterId, rolesPerService);
}

void ServiceEnrollment::ApplySerializationMap(MapperIf& mapper)
{
    // The JSON key for datacenterID comes from its Property's name, not from the member name.
    mapAll(mapper, serviceId, serviceName, clientId, directUrl, directCert, endpointUrl, endpointCert, serviceHostname,
           serviceNamespace, datacenterID, links, roles, ttlSeconds, status, serviceProps);
}

void ServiceEnrollment::clear()
{
    clearAll(serviceId, serviceName, clientId, directUrl, directCert, endpointUrl, endpointCert, serviceHostname,
             serviceNamespace, datacenterID, links, roles, ttlSeconds, status, serviceProps);
}

void ClientUpdate::ApplySerializationMap(MapperIf& mapper)
{
    mapAll(mapper, publicCertPem, groups, description, rolesPerService);
}

void ClientUpdate::clear()
{
    clearAll(publicCertPem, groups, description, rolesPerService);
}

void ServiceUpdate::ApplySerializationMap(MapperIf& mapper)
{
    mapAll(mapper, directUrl, directCert, endpointUrl, endpointCert, ttlSeconds, status);
}

void ServiceUpdate::clear()
{
    clearAll(directUrl, directCert, endpointUrl, endpointCert, ttlSeconds, status);
}

void EnrollClient(Communications const& communications, LocationAwareClient client)
{
    Body body = jsonBody(client);
    // 201 is the only success for enrolment; any other status, 200 included, throws.
    send(communications, {"EnrollClient", kAuthService, "POST", "/v1/auth/locationawareclients", kAuthContract, {201}},
         &body);
}

void UpdateClient(Communications const& communications, std::string const& id, ClientUpdate update)
{
    std::string path = "/v1/auth/locationawareclients/" + pathSegment(id);
    Body body = jsonBody(update);
    send(communications, {"UpdateClient", kAuthService, "PUT", path, kAuthContract, {204}}, &body);
}

void EnrollService(Communications const& communications, ServiceEnrollment service)
{
    // Only a set name is checked; an unset one is sent unchecked.
    if (service.serviceName.isSet())
        VNT::FileSystemUtilities::requireSafeName(service.serviceName.get(), "service");
    Body body = jsonBody(service);
    send(communications, {"EnrollService", kServiceService, "POST", "/v1/services/services", kServiceContract, {201}},
         &body);
}

void UpdateService(Communications const& communications, std::string const& id, ServiceUpdate update)
{
    std::string path = "/v1/services/services/" + pathSegment(id) + "/enrollment";
    Body body = jsonBody(update);
    // Both service updates take 201 as success, while UpdateClient takes 204.
    send(communications, {"UpdateService", kServiceService, "PUT", path, kServiceContract, {201}}, &body);
}

void UpdateServiceProps(Communications const& communications, std::string const& id,
                        std::list<ServicePropsInner> properties)
{
    std::string path = "/v1/services/services/" + pathSegment(id) + "/properties";
    // The list itself is the body, not wrapped in another record.
    Body body = jsonBody(properties);
    send(communications, {"UpdateServiceProps", kServiceService, "PUT", path, kServiceContract, {201}}, &body);
}

void UpdateServiceClientId(Communications const& communications, std::string const& id, std::string clientId)
{
    std::string path = "/v1/services/services/" + pathSegment(id) + "/clientId";
    // Sent as text rather than JSON; the client id is moved into the body unchecked, so an empty
    // one goes out as an empty body.
    Body body{"application/text", std::move(clientId)};
    send(communications, {"UpdateServiceClientId", kServiceService, "PUT", path, kServiceContract, {204}}, &body);
}

void DeleteClient(Communications const& communications)
{
    // The path has no id, so which client is deleted depends on the identity the handle
    // authenticates as.
    send(communications, {"DeleteClient", kAuthService, "DELETE", "/v1/auth/clients", kAuthContract, {204, 404}},
         nullptr);
}

void DeleteClientById(Communications const& communications, std::string const& id)
{
    std::string path = "/v1/auth/clients/" + pathSegment(id);
    send(communications, {"DeleteClientById", kAuthService, "DELETE", path, kAuthContract, {204, 404}}, nullptr);
}

void DeleteServiceById(Communications const& communications, std::string const& id)
{
    std::string path = "/v1/services/services/" + pathSegment(id);
    // Service deletion takes 200 as success where the client deletions take 204.
    send(communications, {"DeleteServiceById", kServiceService, "DELETE", path, kServiceContract, {200, 404}}, nullptr);
}

} // namespace VNT::ClientCommunications::SfsGateway
