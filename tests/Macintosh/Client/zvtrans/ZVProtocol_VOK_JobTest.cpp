// The workstation-address lookup: the one direct connection to the routing
// server, whose failure must leave the caller without an address.
#include "FakeRelay.h"
#include "zvCFRef.h"

#include <gtest/gtest.h>

namespace {

struct LookupCase
{
    char const* name;
    CFStringRef server;
    bool listening;
    unsigned result;
    char const* address;
};

TEST(ZVProtocol_VOK_Job, TheAddressLookupGivesTheLocalAddressOrAFailure)
{
    zvtest::LoopbackListener const server;
    LookupCase const cases[] = {
        {"server listens", CFSTR("127.0.0.1"), true, 0, "127.0.0.1"},
        {"nothing listens", CFSTR("127.0.0.1"), false, kVOKJob_ServerConnectFailed, "(null)"},
        {"no server", nullptr, true, kVOKJob_NoServer, "(null)"},
    };
    for (LookupCase const& c : cases) {
        ZVVOKJobPorts ports;
        ports.serverPort = c.listening ? server.port() : zvtest::LoopbackListener::closedPort();
        ZVProtocol_VOK_Job job(c.server, ports);
        CFStringRef address = nullptr;
        EXPECT_EQ(job.zvConnectAndGetLocalIPAddress(address), c.result) << c.name;
        zvCFRef const owner(zvCFAssume, address);
        EXPECT_EQ(zvtest::utf8(address), c.address) << c.name;
    }
}

} // namespace
