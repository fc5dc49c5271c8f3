/*
 * Checks how a service record becomes connection parameters and how the HTTP gateway formats
 * timeouts and correlation text. The endpoint tests build a record from a URL and an optional
 * certificate, convert it under a trust setting, and compare server, port, TLS, base path and
 * certificate validation mode. URLs that cannot be used as written must raise CommunicationsError.
 * The gateway tests call two static helpers directly.
 */
#include "ServiceEndpoint.h"
#include "CommunicationsError.h"
#include "HttpClientServiceGateway.h"
#include "Service.h"
#include "ServiceRequest.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace VNT::ClientCommunications;
using namespace std::chrono_literals;

// Only id, URL and certificate are set; every other field keeps its ServiceDto default.
std::shared_ptr<IService> endpointService(std::string const& url, std::string const& certificate = "")
{
    ServiceDto record;
    record.id = "svc";
    record.endpointUrl = url;
    record.endpointCert = certificate;
    return Service::Create(record);
}

// The scheme matches regardless of case, the default port follows the scheme, the query is dropped
// from the base path, and IPv6 brackets are stripped from the server. A given certificate always
// yields mode 2. Without one, SystemTrust gives mode 1 and Unchecked gives mode 0.
TEST(ServiceEndpoint, ConnectionFollowsTheEndpointUriAndItsCertificate)
{
    struct Case
    {
        char const* url;
        char const* certificate;
        UnregisteredCertificateTrust trust;
        char const* server;
        unsigned short port;
        bool tls;
        char const* basePath;
        int mode;
    } const cases[] = {
        {"https://h:8443/sf", "", UnregisteredCertificateTrust::SystemTrust, "h", 8443, true, "/sf", 1},
        {"HTTPS://h/sf?q=1", "", UnregisteredCertificateTrust::SystemTrust, "h", 443, true, "/sf", 1},
        {"Http://h", "", UnregisteredCertificateTrust::SystemTrust, "h", 80, false, "", 1},
        {"https://h:1", "MIIBcert", UnregisteredCertificateTrust::SystemTrust, "h", 1, true, "", 2},
        {"https://h:65535/a/b", "MIIBcert", UnregisteredCertificateTrust::Unchecked, "h", 65535, true, "/a/b", 2},
        {"https://[::1]:9/x", "", UnregisteredCertificateTrust::Unchecked, "::1", 9, true, "/x", 0},
    };
    for (auto const& c : cases) {
        auto const endpoint = ServiceEndpoint::FromService(*endpointService(c.url, c.certificate), c.trust);
        EXPECT_EQ(endpoint.parameters.Server(), c.server) << c.url;
        EXPECT_EQ(endpoint.parameters.Port(), c.port) << c.url;
        EXPECT_EQ(endpoint.parameters.EnableSSL(), c.tls) << c.url;
        EXPECT_EQ(endpoint.basePath, c.basePath) << c.url;
        EXPECT_EQ(endpoint.parameters.CertificateValidationPolicy().mode, c.mode) << c.url;
        // The record's certificate is carried only in mode 2; in every other mode it is empty.
        EXPECT_EQ(endpoint.parameters.CertificateValidationPolicy().certificate, c.mode == 2 ? c.certificate : "")
            << c.url;
    }
}

// Never a port cut to 16 bits, a default port or a cleartext call for an
// endpoint that cannot be reached as written.
TEST(ServiceEndpoint, AnEndpointThatCannotBeReachedAsWrittenIsACommunicationsError)
{
    // The list covers an out-of-range port, port 0, a non-numeric port, a negative port, another
    // scheme, a missing scheme, an empty URL, and a URL with userinfo.
    char const* const urls[] = {
        "https://h:70000/sf",        "https://h:0/", "https://h:44x3/", "https://h:-1/", "ftp://h:21/", "h:443", "",
        "https://user:pw-secret@h/",
    };
    for (char const* url : urls) {
        try {
            ServiceEndpoint::FromService(*endpointService(url), UnregisteredCertificateTrust::SystemTrust);
            ADD_FAILURE() << url;
        } catch (CommunicationsError const& error) {
            // The message must not repeat the password part of the URL.
            EXPECT_EQ(std::string(error.what()).find("pw-secret"), std::string::npos) << error.what();
        }
    }
}

// Rounded up: neither "no limit" nor a wait that ends before its time.
TEST(HttpClientServiceGateway, CommunicationsTimeoutInWholeSecondsNeverEndsEarlyNorBecomesNoLimit)
{
    // Traced values: 999999 us gives 1 and 1000001 us gives 2, while zero stays 0 and negatives
    // clamp to 0. microseconds::max(), 9223372036854775807 us or about 9223372036854.78 s, rounds
    // up to 9223372036855.
    struct Case
    {
        std::chrono::microseconds timeout;
        unsigned long seconds;
    } const cases[] = {
        {0us, 0},
        {1us, 1},
        {999999us, 1},
        {1000000us, 1},
        {1000001us, 2},
        {1500000us, 2},
        {2000000us, 2},
        {-5000000us, 0},
        {100s, 100},
        {300s, 300},
        {std::chrono::microseconds::max(), 9223372036855},
    };
    for (auto const& c : cases)
        EXPECT_EQ(HttpClientServiceGateway::timeoutInSeconds(c.timeout), c.seconds) << c.timeout.count();
}

// Only headers whose names start with uppercase "SF-" are kept, sorted by name, joined with ", "
// and bracketed after a leading space. Authorization and lowercase "sf-" are dropped, and no
// matching header gives an empty string.
TEST(HttpClientServiceGateway, CorrelationStringHoldsOnlyTheSfFields)
{
    struct Case
    {
        std::vector<std::pair<char const*, char const*>> fields;
        char const* expected;
    } const cases[] = {
        {.fields = {{"Contract-Version", "1"}}, .expected = ""},
        {.fields = {{"SF-B", "2"}, {"Authorization", "Bearer secret"}, {"SF-A", "1"}, {"sf-lower", "x"}},
         .expected = " [SF-A: 1, SF-B: 2]"},
        {.fields = {{"SF-Request-Id", "r"}}, .expected = " [SF-Request-Id: r]"},
    };
    for (auto const& c : cases) {
        ServiceRequest request("GET", "/");
        for (auto const& [name, value] : c.fields)
            request.addHeader(name, value);
        EXPECT_EQ(HttpClientServiceGateway::makeCorrelationString(request), c.expected);
    }
}

} // namespace
