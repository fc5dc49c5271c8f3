/*
 * Tests the interface helpers in zvNetUtils against a fake interface list. SetUp installs
 * FakeInterfaces as the list source through zvSetInterfaceListSource, and TearDown removes it and
 * checks that every list handed out was freed once. The fake can fail with an errno, give a null
 * list, and count how often it was read. taken() runs the core zvGetLocalIPAddress and checks its
 * invariant: success exactly when the list is nonempty, with first being the list's front or
 * empty.
 */
#include "zvNetUtils.h"
#include "FakeInterfaces.h"
#include "MacUtilTestSupport.h"
#include "zvCFRef.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <deque>
#include <ifaddrs.h>
#include <initializer_list>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>

namespace {

using namespace zvtest;

class zvNetUtilsTest : public zvtest::MacTraceTest
{
protected:
    void SetUp() override
    {
        MacTraceTest::SetUp();
        // g_fake is set before the source is installed and cleared only after it is removed, so it
        // is valid whenever the source is in place.
        g_fake = &fake;
        zvSetInterfaceListSource(fakeGet, fakeFree);
    }
    void TearDown() override
    {
        zvSetInterfaceListSource(nullptr, nullptr);
        g_fake = nullptr;
        // The comparison runs after the source is removed, once every call of the test is done.
        EXPECT_EQ(fake.frees, fake.handedOut); // every list given back, once
        MacTraceTest::TearDown();
    }

    // The addresses the core form takes, in order.
    std::vector<std::string> taken(std::string const& names, bool skipLinkLocal, int family)
    {
        std::string first = "stale";
        std::vector<std::string> all;
        bool const found = zvGetLocalIPAddress(first, names, skipLinkLocal, static_cast<unsigned char>(family), &all);
        EXPECT_EQ(found, !all.empty());
        EXPECT_EQ(first, all.empty() ? "" : all.front());
        return all;
    }

    FakeInterfaces fake;
};

using Addresses = std::vector<std::string>;

TEST_F(zvNetUtilsTest, TakesOnlyUpNonLoopbackInterfacesOfTheFamily)
{
    // kUp marks an interface as up. Loopback, down, addressless, other-family and link-layer
    // entries are all passed over, and the result keeps list order.
    fake.add("lo", kUp | IFF_LOOPBACK, "127.0.0.1");
    fake.add("en0", kUp, "10.0.0.5");
    fake.add("en1", 0, "10.0.0.6");
    fake.add("en2", kUp, "");
    fake.add("en3", kUp, "2001:db8::1");
    fake.add("en4", kUp, mac({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
    fake.add("en5", kUp, "10.0.0.7");
    EXPECT_EQ(taken("", false, AF_INET), (Addresses{"10.0.0.5", "10.0.0.7"}));
    EXPECT_EQ(taken("", false, AF_INET6), (Addresses{"2001:db8::1"}));
    // The first address is traced, and each later one is traced as an extra IPv4 address with its
    // index.
    EXPECT_TRUE(traced("strLocalIPAddress = '10.0.0.5'."));
    EXPECT_TRUE(traced("Machine has more than one IPv4 Address. IPAddr[1] = '10.0.0.7'."));
}

TEST_F(zvNetUtilsTest, LinkLocalAddressesAreSkippedOnlyWhenAsked)
{
    // 169.254 and fe80:: are the IPv4 and IPv6 link-local ranges.
    fake.add("en0", kUp, "169.254.1.1");
    fake.add("en0", kUp, "FE80::1");
    fake.add("en1", kUp, "10.1.1.1");
    fake.add("en1", kUp, "2001:db8::2");
    EXPECT_EQ(taken("", true, AF_INET), (Addresses{"10.1.1.1"}));
    EXPECT_EQ(taken("", true, AF_INET6), (Addresses{"2001:db8::2"}));
    EXPECT_EQ(taken("", false, AF_INET), (Addresses{"169.254.1.1", "10.1.1.1"}));
    // Unskipped, the link-local addresses come first in list order, and the upper-case FE80::1
    // comes back in lower case.
    EXPECT_EQ(taken("", false, AF_INET6), (Addresses{"fe80::1", "2001:db8::2"}));
}

TEST_F(zvNetUtilsTest, TheInterfaceFilterMatchesWholeNamesOnly)
{
    fake.add("en1", kUp, "10.0.0.1");
    fake.add("en10", kUp, "10.0.0.10");
    fake.add("en2", kUp, "10.0.0.2");
    // A null-named entry is skipped, and the skip is traced.
    fake.add(nullptr, kUp, "10.0.0.3");
    struct
    {
        char const* names;
        Addresses expected;
    } const cases[] = {
        {"en1", {"10.0.0.1"}},
        {"en10", {"10.0.0.10"}},
        {"en1, en2", {"10.0.0.1", "10.0.0.2"}},
        {"en10;", {"10.0.0.10"}},
        {"en1;en2;", {"10.0.0.1", "10.0.0.2"}},
        {" en2\ten10 ", {"10.0.0.10", "10.0.0.2"}},
        {"n1", {}},
        {"en", {}},
        {",", {}},
    };
    // The filter splits on commas, semicolons, spaces and tabs, and each piece must equal a whole
    // name: "en1" never picks en10, while "n1", "en" or a lone comma match nothing. The result
    // follows list order, not filter order, as the " en2\ten10 " case shows.
    for (auto const& c : cases)
        EXPECT_EQ(taken(c.names, false, AF_INET), c.expected) << "'" << c.names << "'";
    EXPECT_TRUE(traced("Skipping interface 'en10' - not in list."));
    EXPECT_TRUE(traced("pCurInterfaceAddr->ifa_name is NULL - skipping interface."));
}

TEST_F(zvNetUtilsTest, WideFormAppendsToItsList)
{
    fake.add("en0", kUp, "10.0.0.5");
    fake.add("en1", kUp, "10.0.0.6");
    std::wstring first = L"stale";
    std::vector<std::wstring> all{L"earlier"};
    // The wide form appends after the entries already there, and sets first to the first new
    // address.
    EXPECT_TRUE(zvGetLocalIPAddress(first, "", false, AF_INET, &all));
    EXPECT_EQ(first, L"10.0.0.5");
    EXPECT_EQ(all, (std::vector<std::wstring>{L"earlier", L"10.0.0.5", L"10.0.0.6"}));
    // With no IPv6 address it fails and sets first to empty, and the exit trace is filed under
    // "zvGetLocalIPAddress(wstr)".
    EXPECT_FALSE(zvGetLocalIPAddress(first, "", false, AF_INET6, nullptr));
    EXPECT_EQ(first, L"");
    auto const exit = lineWith(" function exit with return value: false");
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->function, "zvGetLocalIPAddress(wstr)");
}

TEST_F(zvNetUtilsTest, MacFormGivesTheFirstAddressAndTheCount)
{
    fake.add("en0", kUp, "169.254.3.3");
    fake.add("en0", kUp, "10.0.0.5");
    fake.add("en1", kUp, "10.0.0.6");
    CFStringRef address = nullptr;
    unsigned long count = 99;
    ASSERT_TRUE(zvGetLocalIPAddress_Mac(address, true, AF_INET, &count));
    zvCFRef owner(zvCFAssume, address);
    EXPECT_EQ(CFStringCompare(address, CFSTR("10.0.0.5"), 0), kCFCompareEqualTo);
    EXPECT_EQ(count, 2U);
    EXPECT_TRUE(traced("[zvGetLocalIPAddress_Mac] strLocalIPAddress = '10.0.0.5'."));

    CFStringRef untouched = CFSTR("x");
    // On failure the string argument is left as it was, but the count is set to 0.
    EXPECT_FALSE(zvGetLocalIPAddress_Mac(untouched, true, AF_INET6, &count));
    EXPECT_EQ(untouched, CFSTR("x"));
    EXPECT_EQ(count, 0U);
}

TEST_F(zvNetUtilsTest, AFailingOrEmptyListCallIsTraced)
{
    // The fake fails with ENOMEM; the core form reports the errno at FATAL level, and the Mac form
    // prefixes its own name.
    fake.failWith = ENOMEM;
    std::string first;
    EXPECT_FALSE(zvGetLocalIPAddress(first, "", false, AF_INET, nullptr));
    auto const core = lineWith("getifaddrs() failed. errno = 12.");
    ASSERT_TRUE(core.has_value());
    EXPECT_EQ(core->level, "FATAL");
    CFStringRef address = nullptr;
    EXPECT_FALSE(zvGetLocalIPAddress_Mac(address, false, AF_INET, nullptr));
    EXPECT_TRUE(traced("[zvGetLocalIPAddress_Mac] getifaddrs() failed. errno = 12."));

    fake.failWith = 0;
    // A null list without a reported failure is still a failure. It is traced with whatever errno
    // holds, so only the prefix is matched.
    fake.giveNull = true;
    EXPECT_FALSE(zvGetLocalIPAddress(first, "", false, AF_INET, nullptr));
    bool nullTraced = false;
    for (std::string const& message : messages())
        nullTraced = nullTraced || message.starts_with("pInterfaceAddressList == NULL. errno = ");
    EXPECT_TRUE(nullTraced);
}

TEST_F(zvNetUtilsTest, TakingNothingTracesTheWholeList)
{
    // When nothing qualifies, every entry is dumped at FATAL level: a 45-dash rule before each
    // entry and one after the last. The down en0 has no address, so it gets no family, length or
    // IP lines.
    fake.add("lo", kUp | IFF_LOOPBACK, "127.0.0.1");
    fake.add("en0", 0, "");
    std::string first;
    EXPECT_FALSE(zvGetLocalIPAddress(first, "", false, AF_INET, nullptr));
    std::string const separator(45, '-');
    Addresses const expected = {
        separator,
        "Name:                'lo'",
        "ifa_flags:           " + std::to_string(kUp | IFF_LOOPBACK),
        "Is up:               yes",
        "Is loopback:         yes",
        "ifa_addr:             not NULL",
        "ifa_addr->sa_family:  " + std::to_string(AF_INET),
        "ifa_addr->sa_len:     " + std::to_string(sizeof(sockaddr_in)),
        "IP address:          '127.0.0.1'",
        separator,
        "Name:                'en0'",
        "ifa_flags:           0",
        "Is up:               no",
        "Is loopback:         no",
        "ifa_addr:            NULL",
        separator,
    };
    Addresses listed;
    for (zvtest::TraceLine const& line : lines())
        if (line.function == "zvTraceInterfaceAddrList" && line.level == "FATAL")
            listed.push_back(line.message);
    EXPECT_EQ(listed, expected);

    CFStringRef address = nullptr;
    EXPECT_FALSE(zvGetLocalIPAddress_Mac(address, false, AF_INET, nullptr));
    EXPECT_TRUE(traced("[zvTraceInterfaceAddrList_Mac] Name:                'en0'"));
    // Called directly with null, the dump traces just that.
    zvTraceInterfaceAddrList(nullptr);
    EXPECT_TRUE(traced("pInterfaceAddressList == NULL."));
}

TEST_F(zvNetUtilsTest, MacAddressOfTheInterfaceNamedExactly)
{
    std::string address = "untouched";
    // An empty name returns -1 before the list is read.
    EXPECT_EQ(zvGetInterfaceMACAddr("", address, nullptr), -1);
    EXPECT_EQ(fake.gets, 0); // an empty name never reads the list

    fake.add("en0", kUp, "10.0.0.5");
    fake.add("en01", kUp, mac({0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
    // en0 appears twice. Its IPv4 entry is passed over and its link-layer entry gives the MAC as
    // twelve lower-case hex digits, while en01 is not taken for en0.
    fake.add("en0", kUp, mac({0x00, 0x1b, 0x63, 0xaa, 0xbb, 0xcc}));
    int error = 0;
    EXPECT_EQ(zvGetInterfaceMACAddr("en0", address, &error), 0);
    EXPECT_EQ(address, "001b63aabbcc");
    EXPECT_TRUE(traced("[zvGetInterfaceMACAddr] MAC address found. ifa_name = 'en0' MACaddr = '001b63aabbcc'."));

    address = "untouched";
    // A prefix of a name matches nothing: the call returns -1 and the address is left unchanged.
    EXPECT_EQ(zvGetInterfaceMACAddr("en", address, &error), -1);
    EXPECT_EQ(address, "untouched");

    fake.failWith = EACCES;
    // A failing list read returns -1 and reports its errno through the error pointer.
    EXPECT_EQ(zvGetInterfaceMACAddr("en0", address, &error), -1);
    EXPECT_EQ(error, EACCES);
}

TEST_F(zvNetUtilsTest, InterfaceNamesAreTheUpNonLoopbackOnesOnceInListOrder)
{
    fake.add("lo", kUp | IFF_LOOPBACK, "127.0.0.1");
    fake.add("eth1", kUp, mac({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
    fake.add("wlan0", 0, "10.0.0.6");
    fake.add("eth0", kUp, "");
    fake.add("eth1", kUp, "10.0.0.5");
    fake.add(nullptr, kUp, "10.0.0.7");
    // Up, non-loopback names are listed once each, in first-seen order, whether or not they carry
    // an address. The down wlan0, the loopback lo and the null name are left out.
    EXPECT_EQ(zvGetInterfaceNames(), (Addresses{"eth1", "eth0"}));

    fake.failWith = EACCES;
    // A failing list read gives an empty name list.
    EXPECT_TRUE(zvGetInterfaceNames().empty());
}

TEST(zvNetUtils, TheRealInterfaceListCanBeWalked)
{
    // No fake: whatever the machine has, the walk answers consistently.
    std::string first;
    std::vector<std::string> all;
    // This call uses the real interface list, since no fake source is installed.
    bool const found = zvGetLocalIPAddress(first, "", false, AF_INET, &all);
    EXPECT_EQ(found, !all.empty());
    EXPECT_EQ(first, all.empty() ? "" : all.front());
}

} // namespace
