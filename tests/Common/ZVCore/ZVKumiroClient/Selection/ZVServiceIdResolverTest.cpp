/*
 * Checks ServiceIdResolver, which asks a server for a service's id over a scripted HTTP client.
 * Each Exchange scripts a result code and a body, and records the settings, method, path and
 * timeout it was asked with. An answer counts only with result 0 and a body of 1 to 1024 printable
 * ASCII bytes; anything else gives an empty id.
 */
#include "ZVServiceIdResolver.h"

#include "ScriptedHttpClient.h"

#include <gtest/gtest.h>

namespace {

using selectiontest::Exchange;
using selectiontest::ScriptedFactory;

// The size limit is exact: 1024 bytes pass and 1025 do not. A non-zero result, 108 for an error
// status or 11 for a transport failure, rejects even a valid body.
TEST(ServiceIdResolver, TrustsOnlyAShortPrintableAnswer)
{
    struct
    {
        char const* name;
        unsigned long result;
        std::string body;
        std::string id;
    } const cases[] = {
        {"a plain id", 0, "3f2a9c1e-77b0-4d2e-9a51-0c6b1d2e4f80", "3f2a9c1e-77b0-4d2e-9a51-0c6b1d2e4f80"},
        {"an id of the largest size", 0, std::string(1024, 'a'), std::string(1024, 'a')},
        {"one byte too many", 0, std::string(1025, 'a'), ""},
        {"ten mebibytes", 0, std::string(10 * 1024 * 1024, 'a'), ""},
        {"a line break that could forge a trace line", 0, "svc-1\r\nERROR forged", ""},
        {"a control character", 0, std::string("svc\x01", 4), ""},
        {"a NUL byte", 0, std::string("svc\0x", 5), ""},
        {"bytes outside ASCII", 0, "svc-\xc3\xa9", ""},
        {"an empty answer", 0, "", ""},
        {"an error status with a body", 108, "svc-1", ""},
        {"a transport failure", 11, "", ""},
    };
    for (auto const& c : cases) {
        Exchange exchange{.result = c.result, .body = c.body};
        ServiceIdResolver const resolver(std::make_shared<ScriptedFactory>(exchange));
        ZVKumiroConnectionParameters settings("yal.example.com", 2910);
        // Logon name and password are set so the next test can show the query drops them.
        settings.ServiceName("v1-zvyal").LogonUserName(L"alice").LogonPassword(L"secret");
        EXPECT_EQ(resolver(settings), c.id) << c.name;
    }
}

TEST(ServiceIdResolver, AsksTheServerWithoutLogonOverTls)
{
    Exchange exchange{.body = "svc-1"};
    ServiceIdResolver const resolver(std::make_shared<ScriptedFactory>(exchange));
    ZVKumiroConnectionParameters settings("yal.example.com", 2910);
    settings.ServiceName("v1-zvyal").LogonUserName(L"alice").LogonPassword(L"secret").UseTLSProtocolUpgrade(true);
    ASSERT_EQ(resolver(settings), "svc-1");

    // The scripted factory stores a copy of the settings the resolver built for the query, which
    // the checks below read.
    ASSERT_TRUE(exchange.settings.has_value());
    ZVKumiroConnectionParameters const& asked = *exchange.settings;
    EXPECT_STREQ(asked.Server(), "yal.example.com");
    EXPECT_EQ(asked.Port(), 2910);
    EXPECT_EQ(asked.AuthenticationProtocols(), 0UL);
    EXPECT_TRUE(asked.EnableSSL());
    EXPECT_FALSE(asked.UseTLSProtocolUpgrade());
    EXPECT_TRUE(asked.DisableDefaultCertChecks());
    EXPECT_EQ(asked.LogonUserName(), nullptr);
    EXPECT_EQ(asked.LogonPassword(), nullptr);
    EXPECT_EQ(exchange.method, "GET");
    EXPECT_EQ(exchange.path, "/Public/service/v1-zvyal/id");
    EXPECT_EQ(exchange.timeout, 15UL);
}

TEST(ServiceIdResolver, GivesNoIdWithoutAClient)
{
    ZVKumiroConnectionParameters settings("yal.example.com", 2910);
    // A null factory must give an empty id instead of failing.
    EXPECT_EQ(ServiceIdResolver(nullptr)(settings), "");
}

} // namespace
