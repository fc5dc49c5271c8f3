/*
 * Checks the host, URL and transport-policy helpers only through their observable results: which
 * host strings count as local, how addresses are appended to lists the caller supplies, the fixed
 * answers of the domain and suffix helpers, how resource URLs are joined and split, and which
 * ports the TLS predicates accept. Lookups use a numeric address, and a name under the reserved
 * .invalid domain that must yield nothing. No state is shared between the tests.
 */
#include "ZVException.h"
#include "ZVHostUtil.h"
#include "ZVResourceURL.h"
#include "ZVTransportPolicy.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(Hosts, LocalHostNames)
{
    for (char const* host : {"127.0.0.1", "::1", "localhost", "LOCALHOST", "LocalHost"})
        EXPECT_TRUE(IsLocalHost(std::string(host))) << host;
    // Matching is exact apart from letter case, so a trailing dot, a neighbouring loopback address
    // or an empty string is not local.
    for (char const* host : {"127.0.0.2", "localhost.", "::2", ""})
        EXPECT_FALSE(IsLocalHost(std::string(host))) << host;
    // The wide-string overload applies the same case-insensitive match.
    EXPECT_TRUE(IsLocalHost(std::wstring(L"LOCALHOST")));
}

TEST(Hosts, NumericAddressesResolveWithoutTheNetwork)
{
    // The list is appended to, not replaced: the entry already present must stay first, and the
    // resolved address follows it.
    std::vector<std::wstring> list{L"kept"};
    GetAllIPAddresses("127.0.0.1", list);
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[0], L"kept");
    EXPECT_EQ(list[1], L"127.0.0.1");

    std::vector<std::wstring> named;
    GetAllAddresses("127.0.0.1", named);
    ASSERT_GE(named.size(), 2u); // the address, then its name
    EXPECT_EQ(named[0], L"127.0.0.1");

    // A name that cannot resolve leaves the list exactly as it was given rather than clearing it.
    std::vector<std::wstring> none{L"kept"};
    GetAllIPAddresses("no-such-host.invalid", none);
    EXPECT_EQ(none, std::vector<std::wstring>{L"kept"});
}

TEST(Hosts, FixedAnswers)
{
    std::wstring name = L"WORKGROUP";
    bool isDomain = true;
    // Starting from a non-empty name and a true flag, the call must return 0, empty the name and
    // end with the flag still true.
    EXPECT_EQ(getComputerDomainOrWorkgroup(name, &isDomain), 0);
    EXPECT_EQ(name, L"");
    EXPECT_TRUE(isDomain);
    std::string host = "printer.example.com";
    // A fully qualified name comes back unchanged, with no suffix stripped.
    zvRemoveHostNameSuffix(host);
    EXPECT_EQ(host, "printer.example.com");
}

TEST(ResourceURL, JoinsWithoutDoubledSlashes)
{
    // Exactly one slash joins each pair of parts, whether a part brings its own slash or none. An
    // empty server leaves the path leading, and an empty middle part is skipped, so "h" plus "b"
    // gives "h/b".
    EXPECT_EQ(make_resource_url("https://h:2910", "/a", "b"), "https://h:2910/a/b");
    EXPECT_EQ(make_resource_url("https://h:2910/", "/a", "/b"), "https://h:2910/a/b");
    EXPECT_EQ(make_resource_url("", "/a", "b"), "/a/b");
    EXPECT_EQ(make_resource_url("h/", "a/", "b"), "h/a/b");
    EXPECT_EQ(make_resource_url("h", "", "b"), "h/b");
}

TEST(ResourceURL, SplitFindsThePathWithoutRegardToCase)
{
    std::string server, id;
    // Matching ignores case and the outputs come back lowercased. The server is everything before
    // the path, and the id is the next path segment after it: ID42 becomes id42 and "extra" is
    // dropped.
    split_resource_url("HTTPS://Host:2910/Api/Jobs/ID42/extra", "/api/JOBS", server, id);
    EXPECT_EQ(server, "https://host:2910");
    EXPECT_EQ(id, "id42");
    // A path that ends the URL yields an empty id rather than an error.
    split_resource_url("h/p", "/p", server, id);
    EXPECT_EQ(id, "");
}

TEST(ResourceURL, SplitErrorsThrowTheirCodes)
{
    struct Case
    {
        char const* url;
        char const* path;
        unsigned long code;
        char const* message;
    };
    // An empty URL or path raises code 16, and a path missing from the URL raises 15, both fatal.
    // The message quotes the lowercased inputs, so "H/Q" appears as 'h/q'.
    Case const cases[] = {
        {"", "/p", 16, "split_resource_url: full_url_lower is empty"},
        {"h/p", "", 16, "split_resource_url: path_lower empty"},
        {"H/Q", "/P", 15, "split_resource_url: full_url 'h/q' does not contain path '/p'"},
    };
    for (Case const& c : cases) {
        std::string server, id;
        try {
            split_resource_url(c.url, c.path, server, id);
            ADD_FAILURE() << "no exception for " << c.url;
        } catch (ZVException& error) {
            EXPECT_EQ(error.zvGetErrorCode(), c.code);
            EXPECT_EQ(error.zvGetSeverity(), eZVSeverityFatal);
            std::wstring const message = error.zvGetErrorMessage();
            // The wide message is narrowed one character at a time, so each wide character must
            // map to one byte; the expected texts are plain ASCII.
            EXPECT_EQ(std::string(message.begin(), message.end()), c.message);
        }
    }
}

TEST(TransportPolicy, TLSPorts)
{
    // The port checks below assume that both SSL switches report on.
    EXPECT_TRUE(zv_use_ssl() && zv_use_ssl_enable_legacy_fallback());
    // With 4940 as the second argument, these four ports count as TLS-enabled and 2938 does not.
    for (unsigned long port : {2064ul, 2939ul, 2941ul, 4940ul})
        EXPECT_TRUE(getTLSIsEnabled(port, 4940)) << port;
    EXPECT_FALSE(getTLSIsEnabled(2938, 4940));
    // On these samples an upgrade is tried only for ports that are not TLS-enabled: 2938 and 2942
    // try one, while 2939 does not.
    EXPECT_TRUE(getTryTLSProtocolUpgrade(2938));
    EXPECT_TRUE(getTryTLSProtocolUpgrade(2942));
    EXPECT_FALSE(getTryTLSProtocolUpgrade(2939));
}

} // namespace
