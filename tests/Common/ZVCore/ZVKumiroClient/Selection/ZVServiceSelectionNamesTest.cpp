/*
 * Checks the name helpers used by selection. deriveZarvelinServiceName maps product ports to
 * service names when the logon methods include bit 16, and a given name wins over any port.
 * DnsResolveToFQDNIfPossible keeps dotted names and maps local ones to this machine.
 */
#include "ZVServiceSelectionNames.h"

#include "ZVStringConv.h"
#include "zvHostNames.h"

#include <gtest/gtest.h>

namespace {

TEST(deriveZarvelinServiceName, NamesTheProductPortsForGatewaySettings)
{
    struct
    {
        unsigned short port;
        unsigned long protocols;
        char const* given;
        char const* expected;
    } const cases[] = {
        {2064, 16, "", "v1-zvnax"},
        {2910, 16, "", "v1-zvyal"},
        {2938, 16, "", "v1-zvvok"},
        {2939, 16, "", "v1-zvruf"},
        {2941, 16, "", "v1-zvlut"},
        {2942, 16, "", "v1-zvgib"},
        {2943, 16, "", "v1-zvhov"},
        {4940, 0x13, "", "v1-zvjq"},
        {2940, 16, "", ""},
        {443, 16, "", ""},
        {2910, 1, "", ""},
        {2910, 0, "", ""},
        {2910, 16, "v1-other", "v1-other"},
        {8080, 0, "v1-other", "v1-other"},
    };
    for (auto const& c : cases) {
        ZVKumiroConnectionParameters settings("yal", c.port);
        settings.AuthenticationProtocols(c.protocols).ServiceName(c.given);
        EXPECT_EQ(deriveZarvelinServiceName(settings), c.expected) << c.port << " " << c.protocols << " " << c.given;
    }
}

TEST(DnsResolveToFQDNIfPossible, LeavesQualifiedNamesAndResolvesTheRest)
{
    // A dotted name comes back untouched, case included, whereas the unresolved name below comes
    // back lowercased.
    EXPECT_EQ(DnsResolveToFQDNIfPossible("Yal.Example.COM"), "Yal.Example.COM");
    std::string const thisMachine = W2Astring(GetFQDNHostnameFailOverToHost(L"", 0, true));
    ASSERT_FALSE(thisMachine.empty());
    for (char const* local : {"localhost", "LocalHost", "127.0.0.1", "::1"})
        EXPECT_EQ(DnsResolveToFQDNIfPossible(local), thisMachine) << local;
    // Longer than any DNS name: the resolver refuses it without a query.
    std::string const unknown = "Unresolvable-" + std::string(300, 'X');
    EXPECT_EQ(DnsResolveToFQDNIfPossible(unknown), "unresolvable-" + std::string(300, 'x'));
}

} // namespace
