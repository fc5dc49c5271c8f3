/*
 * Unit tests for the SFS gateway operations, run against in-memory fakes instead of a network.
 * FakeCommunications hands out one FakeFactories object as the finder, gateway and request
 * factory. Looking a service up by name records the name in the shared Script. The FakeGateway
 * then records each request's service name, verb, URL, header fields and body as an Exchange, and
 * answers with the Script's status and body. The operations() table gives, per operation, the
 * exact request expected and the statuses accepted. The tests drive every operation with every id
 * and status, check the id and service-name refusals, and check the presence flags of the record
 * types.
 */
#include "SfsGateway.h"

#include "ServiceRequest.h"
#include "StringServiceResponse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace VNT::ClientCommunications;
namespace Sfs = VNT::ClientCommunications::SfsGateway;

namespace {

// What one operation sent.
struct Exchange
{
    // The name passed to MakeServiceFinderByName just before this call, which shows which service
    // the operation addressed.
    std::string serviceName;
    std::string verb;
    std::string url;
    std::map<std::string, std::string> headers;
    // Separates a request with no body reader from one whose body is empty.
    bool hasBody = false;
    std::string body;
};

// The canned answer and every exchange so far, shared by the fakes.
struct Script
{
    // Every call gets this status and body. The tests set both before each call.
    int status = 200;
    std::string body;
    std::vector<Exchange> exchanges;
    // Set by MakeServiceFinderByName and copied into the next Exchange by CallForString.
    std::string pendingServiceName;
};

// Resets first so the text is read from the start even if the reader was already consumed. It
// reads 256 bytes at a time until read returns 0.
std::string readAll(ISyncReader& reader)
{
    std::string text;
    unsigned char buffer[256];
    reader.reset();
    while (unsigned long got = reader.read(buffer, sizeof buffer))
        text.append(reinterpret_cast<char const*>(buffer), got);
    return text;
}

class FakeGateway : public IServiceGateway
{
public:
    explicit FakeGateway(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

    std::shared_ptr<IStringServiceResponse> CallForString(std::shared_ptr<IServiceRequest> request,
                                                          VNT::Cancellation::Token) override
    {
        Exchange exchange;
        exchange.serviceName = m_script->pendingServiceName;
        exchange.verb = request->getHttpVerb();
        exchange.url = request->getRelativeUrl();
        request->getAllHeaderFields([&](std::string const& n, std::string const& v) { exchange.headers[n] = v; });
        // A null body reader means the request has no body, so hasBody stays false and body stays
        // empty.
        if (auto reader = request->getBodyReader()) {
            exchange.hasBody = true;
            exchange.body = readAll(*reader);
        }
        m_script->exchanges.push_back(exchange);
        // The response has no header fields. Its body is the script's body, so error messages can
        // be checked for the quoted text.
        return std::make_shared<StringServiceResponse>(ServiceResponse(m_script->status, nullptr, {}), m_script->body);
    }
    std::shared_ptr<IStreamServiceResponse>
    CallForStream(std::shared_ptr<IServiceRequest>, std::shared_ptr<ISyncWriter>, VNT::Cancellation::Token) override
    {
        // Throws std::logic_error, which the std::runtime_error catch in the tests does not catch,
        // so any use of streaming fails the test.
        throw std::logic_error("the operations read whole answers");
    }

private:
    std::shared_ptr<Script> m_script;
};

class FakeFactories : public IServiceFinderFactory, public IServiceGatewayFactory, public IServiceRequestFactory
{
public:
    explicit FakeFactories(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

    std::shared_ptr<IServiceFinder> MakeServiceFinderByName(std::string const& name) override
    {
        // Only the name matters to the fakes, so the finder is null; MakeServiceGateway ignores
        // it.
        m_script->pendingServiceName = name;
        return nullptr;
    }
    std::shared_ptr<IServiceGateway> MakeServiceGateway(std::shared_ptr<IServiceFinder>) override
    {
        return std::make_shared<FakeGateway>(m_script);
    }
    std::shared_ptr<IServiceRequest> Create(std::string const& verb, std::string const& relativeUrl,
                                            std::string const& contractVersion) override
    {
        return ServiceRequest::Create(verb, relativeUrl, contractVersion);
    }

    // The operations find services by name only, under the default policy
    // and without root metadata.
    std::shared_ptr<IServiceFinder> MakeServiceFinderByUrl(std::string const&) override { return unexpected(); }
    std::shared_ptr<IServiceFinder> MakeServiceFinderById(std::string const&) override { return unexpected(); }
    std::shared_ptr<IServiceFinder> MakeServiceFinderByNameAndParentId(std::string const&, std::string const&) override
    {
        return unexpected();
    }
    std::shared_ptr<IServiceFinder> MakeServiceFinderByNameAndRole(std::string const&, std::string const&) override
    {
        return unexpected();
    }
    std::shared_ptr<IServiceFinder> MakeServiceFinderByNameHostnameAndNamespace(std::string const&, std::string const&,
                                                                                std::string const&) override
    {
        return unexpected();
    }
    std::shared_ptr<IServiceGateway> MakeServiceGateway(std::shared_ptr<IServiceFinder>,
                                                        std::shared_ptr<IServiceIteratePolicy>) override
    {
        throw std::logic_error("unexpected policy");
    }
    std::shared_ptr<IServiceRequest> Create(std::string const&, std::string const&, std::string const&,
                                            std::shared_ptr<IRootRequestMetaData>) override
    {
        throw std::logic_error("unexpected metadata");
    }

private:
    // Throws std::logic_error instead of returning; the return type only lets the call sit in the
    // finders' return statements.
    static std::shared_ptr<IServiceFinder> unexpected() { throw std::logic_error("unexpected finder"); }

    std::shared_ptr<Script> m_script;
};

class FakeCommunications : public IClientCommunications
{
public:
    // All three factory getters share this one object, so finder lookups and gateway calls see the
    // same Script.
    explicit FakeCommunications(std::shared_ptr<Script> script) : m_factories(std::make_shared<FakeFactories>(script))
    {
    }
    std::shared_ptr<IServiceGatewayFactory> getServiceGatewayFactory() override { return m_factories; }
    std::shared_ptr<IServiceFinderFactory> getServiceFinderFactory() override { return m_factories; }
    std::shared_ptr<ILocalServiceFinderFactory> getLocalServiceFinderFactory() override { return nullptr; }
    std::shared_ptr<IServiceIteratePolicyFactory> getServiceIteratePolicyFactory() override { return nullptr; }
    std::shared_ptr<IServiceRequestFactory> getServiceRequestFactory() override { return m_factories; }
    std::shared_ptr<IAaSigningCertificateFinder> getAaSigningCertificateFinder() override { return nullptr; }

private:
    std::shared_ptr<FakeFactories> m_factories;
};

// The client as the enrolment tool fills it: no certificate, no groups.
Sfs::LocationAwareClient toolClient()
{
    Sfs::LocationAwareClient client;
    client.id.set("0b6c2d9e-1f7a-4c3b-9d8e-5a4f3e2d1c0b");
    client.clientSecretId.set("secret-guid");
    client.datacenterId.set("dc-7");
    client.rolesPerService.set({});
    return client;
}

// The body EnrollClient must send byte for byte: unset properties appear as null, with four-space
// indentation and keys in this order.
char const kToolClientJson[] = R"({
    "id": "0b6c2d9e-1f7a-4c3b-9d8e-5a4f3e2d1c0b",
    "clientSecretId": "secret-guid",
    "publicCertPem": null,
    "groups": null,
    "description": null,
    "datacenterId": "dc-7",
    "rolesPerService": {}
})";

// The service as the tool fills it without a keychain.
Sfs::ServiceEnrollment toolService()
{
    Sfs::ServiceEnrollment service;
    service.serviceId.set("svc-id");
    service.serviceName.set("v1-print");
    service.clientId.set("owner-id");
    service.directUrl.set("https://h:1/d");
    service.endpointUrl.set("https://h:1/e");
    service.serviceHostname.set("h");
    service.serviceNamespace.set("ns");
    service.datacenterID.set("dc-7");
    service.ttlSeconds.set(0);
    return service;
}

// The expected EnrollService body. Every unset field, such as directCert or links, appears as
// null.
char const kToolServiceJson[] = R"({
    "serviceId": "svc-id",
    "serviceName": "v1-print",
    "clientId": "owner-id",
    "directUrl": "https://h:1/d",
    "directCert": null,
    "endpointUrl": "https://h:1/e",
    "endpointCert": null,
    "serviceHostname": "h",
    "serviceNamespace": "ns",
    "datacenterID": "dc-7",
    "links": null,
    "roles": null,
    "ttlSeconds": 0,
    "status": null,
    "serviceProps": null
})";

std::list<Sfs::ServicePropsInner> oneProperty()
{
    Sfs::ServicePropsInner property;
    property.key.set("colour");
    property.value.set("red");
    return {property};
}

char const kOnePropertyJson[] = R"([
    {
        "key": "colour",
        "value": "red"
    }
])";

using Call = std::function<void(Sfs::Communications, std::string const& id)>;

// One row of the expectations table: how to call an operation and what its single request must
// look like.
struct Operation
{
    char const* name;
    Call call;
    char const* serviceName;
    char const* verb;
    // The path is prefix + encoded id + suffix; no id when idPrefix is null.
    char const* idPrefix;
    char const* suffix;
    char const* contractVersion;
    // When this is null, no body reader may be set and the expected body is "".
    char const* contentType; // null: no body
    std::string body;
    // Statuses the operation returns on. Any other status must raise std::runtime_error.
    std::vector<int> accepted;
};

std::vector<Operation> const& operations()
{
    // Built once on first use. For example, UpdateService with id "svc" expects "PUT
    // /v1/services/services/svc/enrollment". UpdateServiceClientId sends its text raw, with the
    // quotes unescaped, as application/text.
    static std::vector<Operation> const table = {
        {"EnrollClient",
         [](auto c, auto&) { Sfs::EnrollClient(c, toolClient()); },
         "v1-auth",
         "POST",
         nullptr,
         "/v1/auth/locationawareclients",
         "1",
         "application/json",
         kToolClientJson,
         {201}},
        {"UpdateClient",
         [](auto c, auto& id) { Sfs::UpdateClient(c, id, {}); },
         "v1-auth",
         "PUT",
         "/v1/auth/locationawareclients/",
         "",
         "1",
         "application/json",
         "{\n    \"publicCertPem\": null,\n    \"groups\": null,\n    \"description\": null,\n"
         "    \"rolesPerService\": null\n}",
         {204}},
        {"EnrollService",
         [](auto c, auto&) { Sfs::EnrollService(c, toolService()); },
         "v1-service",
         "POST",
         nullptr,
         "/v1/services/services",
         "1.0.0.0",
         "application/json",
         kToolServiceJson,
         {201}},
        {"UpdateService",
         [](auto c, auto& id) { Sfs::UpdateService(c, id, {}); },
         "v1-service",
         "PUT",
         "/v1/services/services/",
         "/enrollment",
         "1.0.0.0",
         "application/json",
         "{\n    \"directUrl\": null,\n    \"directCert\": null,\n    \"endpointUrl\": null,\n"
         "    \"endpointCert\": null,\n    \"ttlSeconds\": null,\n    \"status\": null\n}",
         {201}},
        {"UpdateServiceProps",
         [](auto c, auto& id) { Sfs::UpdateServiceProps(c, id, oneProperty()); },
         "v1-service",
         "PUT",
         "/v1/services/services/",
         "/properties",
         "1.0.0.0",
         "application/json",
         kOnePropertyJson,
         {201}},
        {"UpdateServiceClientId",
         [](auto c, auto& id) { Sfs::UpdateServiceClientId(c, id, "client \"7\""); },
         "v1-service",
         "PUT",
         "/v1/services/services/",
         "/clientId",
         "1.0.0.0",
         "application/text",
         "client \"7\"",
         {204}},
        {"DeleteClient",
         [](auto c, auto&) { Sfs::DeleteClient(c); },
         "v1-auth",
         "DELETE",
         nullptr,
         "/v1/auth/clients",
         "1",
         nullptr,
         "",
         {204, 404}},
        {"DeleteClientById",
         [](auto c, auto& id) { Sfs::DeleteClientById(c, id); },
         "v1-auth",
         "DELETE",
         "/v1/auth/clients/",
         "",
         "1",
         nullptr,
         "",
         {204, 404}},
        {"DeleteServiceById",
         [](auto c, auto& id) { Sfs::DeleteServiceById(c, id); },
         "v1-service",
         "DELETE",
         "/v1/services/services/",
         "",
         "1.0.0.0",
         nullptr,
         "",
         {200, 404}},
    };
    return table;
}

struct Id
{
    // The id as passed in, and the encoded form expected in the request path.
    std::string given;
    std::string inPath;
};

// A GUID passes unchanged; anything that could end or add a path segment,
// a query or a fragment is encoded.
std::vector<Id> const kIds = {{"6f1e2d3c-4b5a-6978-8a9b-0c1d2e3f4a5b", "6f1e2d3c-4b5a-6978-8a9b-0c1d2e3f4a5b"},
                              {"a b/../c?d#e%f", "a%20b%2F..%2Fc%3Fd%23e%25f"}};

class SfsGatewayTest : public testing::Test
{
protected:
    // The fixture gives each test a fresh Script, and the fake communications share it.
    std::shared_ptr<Script> m_script = std::make_shared<Script>();
    Sfs::Communications m_communications = std::make_shared<FakeCommunications>(m_script);
};

TEST_F(SfsGatewayTest, EachOperationSendsOneRequestAndJudgesTheStatus)
{
    for (Operation const& op : operations()) {
        for (Id const& id : kIds) {
            // Trace: UpdateService with the second id gives
            // "/v1/services/services/a%20b%2F..%2Fc%3Fd%23e%25f/enrollment". Operations without an
            // id use the suffix alone, for example "/v1/auth/clients".
            std::string const path =
                op.idPrefix ? std::string(op.idPrefix) + id.inPath + op.suffix : std::string(op.suffix);
            // The list covers, for every operation, both statuses it accepts and statuses it
            // refuses.
            for (int status : {200, 201, 204, 404, 500}) {
                SCOPED_TRACE(std::string(op.name) + " id " + id.given + " status " + std::to_string(status));
                // Clearing before each call makes the size check below count only this call's
                // requests.
                m_script->exchanges.clear();
                m_script->status = status;
                // The body changes with the status, so the error text must quote the body of this
                // very answer.
                m_script->body = "why: " + std::to_string(status);
                bool const accepted = std::find(op.accepted.begin(), op.accepted.end(), status) != op.accepted.end();
                if (accepted) {
                    EXPECT_NO_THROW(op.call(m_communications, id.given));
                } else {
                    try {
                        op.call(m_communications, id.given);
                        ADD_FAILURE() << "accepted an unexpected status";
                    } catch (std::runtime_error const& error) {
                        // The expected message is the operation name, then the status, then the
                        // body in single quotes.
                        EXPECT_EQ(error.what(), std::string(op.name) + ": unexpected http status " +
                                                    std::to_string(status) + " body = 'why: " + std::to_string(status) +
                                                    "'");
                    }
                }
                // Exactly one request is sent, whether the status is accepted or refused.
                ASSERT_EQ(m_script->exchanges.size(), 1u);
                Exchange const& sent = m_script->exchanges.front();
                EXPECT_EQ(sent.serviceName, op.serviceName);
                EXPECT_EQ(sent.verb, op.verb);
                EXPECT_EQ(sent.url, path);
                EXPECT_EQ(sent.headers.at("Contract-Version"), op.contractVersion);
                EXPECT_EQ(sent.headers.count("Content-Type") ? sent.headers.at("Content-Type") : "<none>",
                          op.contentType ? op.contentType : "<none>");
                // A body reader is present exactly when the table gives a content type.
                EXPECT_EQ(sent.hasBody, op.contentType != nullptr);
                EXPECT_EQ(sent.body, op.body);
            }
        }
    }
}

TEST_F(SfsGatewayTest, IdsThatWouldNameAnotherResourceAreRefusedBeforeAnything)
{
    for (Operation const& op : operations()) {
        // Operations without an id ignore the id argument, so there is nothing to refuse.
        if (!op.idPrefix)
            continue;
        // Each of these would make prefix + id + suffix address another resource: the empty id
        // leaves the collection path, and "." and ".." are dot segments.
        for (char const* id : {"", ".", ".."}) {
            SCOPED_TRACE(std::string(op.name) + " id '" + id + "'");
            EXPECT_THROW(op.call(m_communications, id), std::invalid_argument);
        }
    }
    // The refusal comes before any request, so no exchange was recorded.
    EXPECT_TRUE(m_script->exchanges.empty());
}

TEST_F(SfsGatewayTest, ServiceNamesThatCouldLeaveAFolderAreRefusedBeforeAnything)
{
    for (std::string const& name :
         {std::string(""), std::string("a/b"), std::string(".."), std::string("x..y"), std::string("x\0y", 3)}) {
        Sfs::ServiceEnrollment service = toolService();
        service.serviceName.set(name);
        // Bad service names raise std::runtime_error, unlike bad ids, which raise
        // std::invalid_argument.
        EXPECT_THROW(Sfs::EnrollService(m_communications, service), std::runtime_error) << name;
    }
    EXPECT_TRUE(m_script->exchanges.empty());
}

TEST(SfsRecordsTest, ReadingFillsThePresenceFlagsAndClearUnsetsThem)
{
    Sfs::ServiceEnrollment service;
    // The input mixes a set field, an explicit null, an absent field, a list, a number and a
    // nested record with a null value.
    VNT::ObjectMapping::DeserializeFromJSON(
        service, R"({"serviceId": "s", "directCert": null, "roles": ["a", "b"], "ttlSeconds": 30,
                     "serviceProps": [{"key": "k", "value": null}]})");
    EXPECT_EQ(service.serviceId.get(), "s");
    // An explicit null leaves the property unset, just like an absent key such as serviceName.
    EXPECT_FALSE(service.directCert.isSet());
    EXPECT_FALSE(service.serviceName.isSet());
    EXPECT_EQ(service.roles.get(), (std::list<std::string>{"a", "b"}));
    EXPECT_EQ(service.ttlSeconds.get(), 30);
    ASSERT_EQ(service.serviceProps.get().size(), 1u);
    EXPECT_EQ(service.serviceProps.get().front().key.get(), "k");
    // A null value in a nested record also stays unset.
    EXPECT_FALSE(service.serviceProps.get().front().value.isSet());

    // The copy is taken before clear and must keep its values afterwards.
    Sfs::ServiceEnrollment const copy = service;
    service.clear();
    EXPECT_FALSE(service.ttlSeconds.isSet());
    Sfs::ServiceEnrollment fresh;
    // A cleared record serialises exactly like a newly constructed one.
    EXPECT_EQ(VNT::ObjectMapping::SerializeToJSON(service), VNT::ObjectMapping::SerializeToJSON(fresh));
    EXPECT_EQ(copy.ttlSeconds.get(), 30);
    // name() returns the property's JSON key.
    EXPECT_EQ(copy.ttlSeconds.name(), "ttlSeconds");
}

TEST(SfsRecordsTest, AnUnsetPropertyNamesItselfWhenRead)
{
    Sfs::LocationAwareClient client;
    client.description.set("printer room");
    // unset after set must clear the presence flag again.
    client.description.unset();
    try {
        client.description.get();
        FAIL() << "an unset property gave a value";
    } catch (std::runtime_error const& error) {
        // Reading an unset property throws std::runtime_error whose message starts with the
        // property's name.
        EXPECT_STREQ(error.what(), "description is not set.");
    }
}

} // namespace
