/*
 * Tests the wrappers that put a configured server name in place of the registered host of a
 * service endpoint. Uri::Parse splits an address into five parts, and constructEndpointUri either
 * rebuilds the address around the new host or returns it unchanged when the name is refused. The
 * Service wrapper changes only the hostname and the endpoint. The FoundServices and ServiceFinder
 * wrappers hand out wrapped services but pass what is added to them through to the inner object
 * unwrapped. Recording fakes show what reached that inner object and in what order.
 */
#include "SubstituteServerName.h"

#include "RootRequestMetaData.h"
#include "Service.h"
#include "ServiceDto.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace VNT::ClientCommunications;
using SubstituteServerName::Uri;

struct UriCase
{
    std::wstring text;
    std::wstring protocol, host, port, path, query;
};

// IPv6 brackets are stripped from the host, a missing scheme gives an empty protocol, and a slash
// after "?" belongs to the query, which leaves the path empty. Empty text gives five empty parts.
TEST(SubstituteServerNameUri, SplitsIntoFiveParts)
{
    std::vector<UriCase> const cases = {
        {L"https://reg.internal:8443/svc/api?x=1", L"https", L"reg.internal", L"8443", L"/svc/api", L"?x=1"},
        {L"https://[fe80::1]:443/p", L"https", L"fe80::1", L"443", L"/p", L""},
        {L"http://[2001:db8::5]/p", L"http", L"2001:db8::5", L"", L"/p", L""},
        {L"reg.internal:80/p", L"", L"reg.internal", L"80", L"/p", L""},
        {L"http://h?q=/x", L"http", L"h", L"", L"", L"?q=/x"},
        {L"https://h", L"https", L"h", L"", L"", L""},
        {L"", L"", L"", L"", L"", L""},
    };
    for (auto const& c : cases) {
        Uri const uri = Uri::Parse(c.text);
        // Copying each wide character into a char is enough for these ASCII cases and is used only
        // in failure messages.
        std::string const at(c.text.begin(), c.text.end());
        EXPECT_EQ(uri.Protocol, c.protocol) << at;
        EXPECT_EQ(uri.Host, c.host) << at;
        EXPECT_EQ(uri.Port, c.port) << at;
        EXPECT_EQ(uri.Path, c.path) << at;
        EXPECT_EQ(uri.QueryString, c.query) << at;
    }
}

struct EndpointCase
{
    std::string endpoint;
    std::string serverName;
    std::string expected;
};

// Port, path and query survive. An IPv6 server name gets brackets, and a bracketed registered host
// is replaced like any other.
TEST(SubstituteServerNameService, PutsServerNameInPlaceOfTheRegisteredHost)
{
    std::vector<EndpointCase> const cases = {
        {"https://reg.internal:8443/svc/api", "print.example.com", "https://print.example.com:8443/svc/api"},
        {"https://reg.internal/svc", "print.example.com", "https://print.example.com/svc"},
        {"https://reg.internal:8443/svc", "2001:db8::5", "https://[2001:db8::5]:8443/svc"},
        {"https://[fe80::1]:8443/svc", "srv", "https://srv:8443/svc"},
        {"https://reg/x?a=1&b=2", "10.1.2.3", "https://10.1.2.3/x?a=1&b=2"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(SubstituteServerName::Service::constructEndpointUri(c.endpoint, c.serverName), c.expected)
            << c.endpoint << " / " << c.serverName;
}

// A bad setting or a record without a scheme must not produce a URL that
// points somewhere nobody configured.
TEST(SubstituteServerNameService, KeepsTheEndpointWhenSubstitutionWouldBeUnsafe)
{
    // Each case is refused and returns the endpoint unchanged: a record without a scheme, an empty
    // name, and names containing "/", "@", ":" or a space, starting with "-", or with an empty
    // label ("a..b").
    std::vector<EndpointCase> const cases = {
        {"reg.internal:8443/svc", "srv", "reg.internal:8443/svc"},
        {"https://reg/x", "", "https://reg/x"},
        {"https://reg/x", "evil.example/path", "https://reg/x"},
        {"https://reg/x", "user@evil.example", "https://reg/x"},
        {"https://reg/x", "srv:99", "https://reg/x"},
        {"https://reg/x", "two words", "https://reg/x"},
        {"https://reg/x", "-lead.example", "https://reg/x"},
        {"https://reg/x", "a..b", "https://reg/x"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(SubstituteServerName::Service::constructEndpointUri(c.endpoint, c.serverName), c.expected)
            << c.endpoint << " / " << c.serverName;
}

// All fields are fixed except the one property value, which lets the equality test make two
// otherwise equal records differ.
std::shared_ptr<IService> makeService(std::string const& endpoint, std::string const& value = "v")
{
    ServiceDto record;
    record.serviceHostname = "reg.internal";
    record.serviceNamespace = "ns";
    record.id = "id-1";
    record.serviceName = "print";
    record.endpointUrl = endpoint;
    record.endpointCert = "CERT";
    record.properties = {ServiceDto::Property("k", value)};
    return Service::Create(record);
}

// Only the endpoint and the hostname change; every other getter returns the record's value.
TEST(SubstituteServerNameService, ChangesOnlyHostNameAndEndpoint)
{
    SubstituteServerName::Service const service(makeService("https://reg.internal:8443/svc"), "srv.example");
    EXPECT_EQ(service.getEndpointUri(), "https://srv.example:8443/svc");
    EXPECT_EQ(service.getHostname(), "srv.example");
    EXPECT_EQ(service.getEndpointCertificate(), "CERT");
    EXPECT_EQ(service.getId(), "id-1");
    EXPECT_EQ(service.getNamespace(), "ns");
    EXPECT_EQ(service.getName(), "print");
    EXPECT_EQ(service.getProperties(), (std::map<std::string, std::string>{{"k", "v"}}));
}

TEST(SubstituteServerNameService, RefusedServerNameLeavesTheServiceAsFound)
{
    // "bad/name" is refused, so the endpoint and the hostname both keep the registered values.
    SubstituteServerName::Service const service(makeService("https://reg.internal/svc"), "bad/name");
    EXPECT_EQ(service.getEndpointUri(), "https://reg.internal/svc");
    EXPECT_EQ(service.getHostname(), "reg.internal");
}

// Compared as the interface does, with both sides as services.
bool equal(VNT::ClientCommunications::IService const& a, VNT::ClientCommunications::IService const& b)
{
    // Both arguments are IService references, so the comparison goes through the interface's
    // operator== and not a wrapper-specific one.
    return a == b;
}

// Services compare equal only when the record, the property values and the server name all match,
// and a wrapper never equals the bare service it wraps.
TEST(SubstituteServerNameService, EqualityComparesPropertiesToo)
{
    SubstituteServerName::Service const service(makeService("https://reg/svc"), "srv");
    EXPECT_TRUE(equal(service, SubstituteServerName::Service(makeService("https://reg/svc"), "srv")));
    EXPECT_FALSE(equal(service, SubstituteServerName::Service(makeService("https://reg/svc", "other"), "srv")));
    EXPECT_FALSE(equal(service, SubstituteServerName::Service(makeService("https://reg/svc"), "srv2")));
    EXPECT_FALSE(equal(service, *makeService("https://reg/svc")));
}

// Keeps lists in the order given, so that the wrapper's order is visible.
class RecordingFoundServices final : public IFoundServices
{
public:
    // Local services come before remote ones, so the wrapper's ordering can be checked.
    ServiceList getAllServices() override
    {
        ServiceList all = local;
        all.insert(all.end(), remote.begin(), remote.end());
        return all;
    }
    ServiceList getLocalServices() override { return local; }
    void AddLocalService(std::shared_ptr<IService> service) override { local.push_back(service); }
    void AddLocalServices(ServiceList const& services) override
    {
        local.insert(local.end(), services.begin(), services.end());
    }
    ServiceList getRemoteServices() override { return remote; }
    void AddRemoteService(std::shared_ptr<IService> service) override { remote.push_back(service); }
    void AddRemoteServices(ServiceList const& services) override
    {
        remote.insert(remote.end(), services.begin(), services.end());
    }
    // Only the last merged object is kept, enough to show that it was passed through.
    void AddFoundServices(std::shared_ptr<IFoundServices> other) override { merged = other; }

    ServiceList local;
    ServiceList remote;
    std::shared_ptr<IFoundServices> merged;
};

std::vector<std::string> endpointsOf(ServiceList const& services)
{
    std::vector<std::string> endpoints;
    for (auto const& service : services)
        endpoints.push_back(service->getEndpointUri());
    return endpoints;
}

TEST(SubstituteServerNameFoundServices, WrapsEveryServiceInOrderAndStoresAddedOnesUnwrapped)
{
    auto const inner = std::make_shared<RecordingFoundServices>();
    SubstituteServerName::FoundServices found(inner, "srv");
    auto const first = makeService("https://a/1");
    found.AddLocalServices({first, makeService("https://b:2/2")});
    found.AddRemoteService(makeService("https://c/3"));
    auto const other = std::make_shared<RecordingFoundServices>();
    found.AddFoundServices(other);

    EXPECT_EQ(inner->local.front(), first);
    EXPECT_EQ(inner->merged, other);
    EXPECT_EQ(endpointsOf(found.getLocalServices()), (std::vector<std::string>{"https://srv/1", "https://srv:2/2"}));
    EXPECT_EQ(endpointsOf(found.getRemoteServices()), (std::vector<std::string>{"https://srv/3"}));
    EXPECT_EQ(endpointsOf(found.getAllServices()),
              (std::vector<std::string>{"https://srv/1", "https://srv:2/2", "https://srv/3"}));
}

// Both Find overloads answer with one remote service at "reg.internal:9"; the overload taking
// metadata also records what it received.
class RecordingFinder final : public IServiceFinder
{
public:
    std::shared_ptr<IFoundServices> Find(VNT::Cancellation::Token) override { return answer(); }
    std::shared_ptr<IFoundServices> Find(std::shared_ptr<IRootRequestMetaData> meta, VNT::Cancellation::Token) override
    {
        metaSeen = meta;
        return answer();
    }
    std::shared_ptr<IFoundServices> answer()
    {
        auto const found = std::make_shared<RecordingFoundServices>();
        found->AddRemoteService(makeService("https://reg.internal:9/x"));
        return found;
    }

    std::shared_ptr<IRootRequestMetaData> metaSeen;
};

// Both overloads come back wrapped ("reg.internal:9" becomes "srv:9"), and the metadata reaches
// the inner finder unchanged.
TEST(SubstituteServerNameFinder, BothFindsAnswerUnderTheServerName)
{
    auto const inner = std::make_shared<RecordingFinder>();
    SubstituteServerName::ServiceFinder finder(inner, "srv");
    auto const meta = RootRequestMetaData::getInfrastructureMetaData("find");
    EXPECT_EQ(endpointsOf(finder.Find(meta, VNT::Cancellation::Token::none())->getRemoteServices()),
              (std::vector<std::string>{"https://srv:9/x"}));
    EXPECT_EQ(inner->metaSeen, meta);
    EXPECT_EQ(endpointsOf(finder.Find(VNT::Cancellation::Token::none())->getAllServices()),
              (std::vector<std::string>{"https://srv:9/x"}));
}

} // namespace
