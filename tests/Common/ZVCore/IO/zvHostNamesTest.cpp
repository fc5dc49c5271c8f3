/*
 * Tests the host name helpers: classifying a name as local, IPv6 or fully qualified, looking a
 * name up through the resolver, and the fallback that returns the given name when the lookup
 * fails. The fallback test runs under a trace file fixture and searches its lines for the
 * messages, levels and function signatures the code traces.
 */
#include "zvHostNames.h"
#include "TraceFileFixture.h"

#include <gtest/gtest.h>

#include <netdb.h>
#include <optional>

namespace {

TEST(zvHostNames, HostKindTests)
{
    struct
    {
        char const* host;
        bool local, ipv6, fqdn;
    } const cases[] = {
        {"127.0.0.1", true, false, false},  {"::1", true, true, false},
        {"LOCALHOST", true, false, false},  {"localhost.", false, false, true},
        {"127.0.0.2", false, false, false}, {"10.1.2.3", false, false, false},
        {"fe80::1", false, true, false},    {"2001:db8::7", false, true, false},
        {"printsrv", false, false, false},  {"printsrv.example.com", false, false, true},
        {"", false, false, false},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(IsLocalHost(std::string(c.host)), c.local) << c.host;
        EXPECT_EQ(IsHostIPV6(c.host), c.ipv6) << c.host;
        EXPECT_EQ(IsHostFQDN(c.host), c.fqdn) << c.host;
    }
    EXPECT_TRUE(IsLocalHost(std::wstring(L"LocalHost")));
    // The case-insensitive match does not stretch to non-ASCII letters.
    EXPECT_FALSE(IsLocalHost(std::wstring(L"l\u00f6calhost")));
}

class zvHostNamesTraceTest : public zvtest::TraceFileTest
{
protected:
    // Returns the first trace line whose message matches exactly, or nullopt when none does.
    std::optional<zvtest::TraceLine> lineWith(std::string const& message) const
    {
        for (zvtest::TraceLine const& line : lines())
            if (line.message == message)
                return line;
        return std::nullopt;
    }
};

TEST_F(zvHostNamesTraceTest, LooksUpTheNameOfTheFirstAddress)
{
    std::string const numeric = zvGetHostName("localhost", NI_NUMERICHOST);
    // localhost may resolve to either family first, so both numeric forms are accepted.
    EXPECT_TRUE(numeric == "127.0.0.1" || numeric == "::1") << numeric;
    EXPECT_FALSE(zvGetHostName(L"", 0).empty()); // this machine
    EXPECT_EQ(GetFQDNHostnameFailOverToHost(L"127.0.0.1", NI_NUMERICHOST, false), L"127.0.0.1");
}

TEST_F(zvHostNamesTraceTest, FallsBackToTheGivenNameLowerCased)
{
    // Longer than any DNS name: refused by the resolver without a query.
    // Appended, not prepended to a temporary: g++ 12 at -O3 with checked
    // functions takes the latter's copy for an overflow.
    std::wstring const host = std::wstring(L"Unresolvable-").append(300, L'X');
    std::wstring lowered = std::wstring(L"unresolvable-").append(300, L'x');
    // The third argument chooses between lower-casing the given name and returning it exactly as
    // passed.
    EXPECT_EQ(GetFQDNHostnameFailOverToHost(host, 0, true), lowered);
    EXPECT_EQ(GetFQDNHostnameFailOverToHost(host, 0, false), host);

    auto const fallback = lineWith("GetFQDNHostnameFailOverToHost: zvGetHostName() failed, defaulting to hostName='" +
                                   W2Astring(host) + "'");
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(fallback->level, "FATAL");
    EXPECT_EQ(fallback->function, "std::wstring GetFQDNHostnameFailOverToHost(const std::wstring &, DWORD, bool)");
    bool lookupTraced = false;
    // Also requires that the lookup's own failure was traced from zvGetHostName, matched by
    // function signature and message prefix.
    for (zvtest::TraceLine const& line : lines())
        lookupTraced = lookupTraced || (line.function == "std::string zvGetHostName(const char *, DWORD)" &&
                                        line.message.starts_with("zvGetHostName: getaddrinfo() failed iErr="));
    EXPECT_TRUE(lookupTraced);
}

} // namespace
