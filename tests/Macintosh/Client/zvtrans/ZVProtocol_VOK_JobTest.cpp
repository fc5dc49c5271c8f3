// The workstation-address lookup: the one direct connection to the routing
// server, whose failure must leave the caller without an address; and a
// relay that stops reading in the middle of a request.
#include "FakeRelay.h"
#include "PeerRun.h"
#include "zvCFRef.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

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
    int closed = 0;
    ZVScopedFd const held = zvtest::holdClosedPort(closed);
    LookupCase const cases[] = {
        {"server listens", CFSTR("127.0.0.1"), true, 0, "127.0.0.1"},
        {"nothing listens", CFSTR("127.0.0.1"), false, kVOKJob_ServerConnectFailed, "(null)"},
        {"no server", nullptr, true, kVOKJob_NoServer, "(null)"},
    };
    for (LookupCase const& c : cases) {
        ZVVOKJobPorts ports;
        ports.serverPort = c.listening ? server.port() : closed;
        ZVProtocol_VOK_Job job(c.server, ports);
        CFStringRef address = nullptr;
        EXPECT_EQ(job.zvConnectAndGetLocalIPAddress(address), c.result) << c.name;
        zvCFRef const owner(zvCFAssume, address);
        EXPECT_EQ(zvtest::utf8(address), c.address) << c.name;
    }
}

// A relay that stops reading mid-request holds the send no longer than the
// stall limit (the peer would leave only after 30 s): the request fails as
// stalled, not as one whose answer was lost, since it never went out whole.
// The request is larger than the sockets' buffers can hold, as a buffer of
// a job must be for the relay's stop to show before the answer's wait.
TEST(ZVProtocol_VOK_Job, ARelayThatStopsReadingEndsTheSendAtItsStallLimit)
{
    zvkumirotest::Peer const relay("shared_engine.py", "[]",
                                   {"--port", "0", "--stop-reading-after", "1024", "--stop-reading-for", "30"});
    ASSERT_TRUE(relay.ready());
    ZVVOKJobPorts ports;
    ports.relayPort = relay.port();
    ports.sendStallLimit = std::chrono::seconds(2);
    ZVProtocol_VOK_Job job(CFSTR("127.0.0.1"), ports);
    std::string const buffer(8 * 1024 * 1024, 'x');
    unsigned retVal = 0;
    CFStringRef message = nullptr;
    auto const started = std::chrono::steady_clock::now();
    EXPECT_EQ(job.WriteJob(1001, static_cast<unsigned>(buffer.size()), buffer.data(), retVal, message),
              kVOKJob_SendStalled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    zvCFRef const owner(zvCFAssume, message);
    EXPECT_EQ(zvtest::utf8(message), "The relay took no byte of the request for 2 s");
    EXPECT_FALSE(job.LastAnswerLost());
    EXPECT_EQ(relay.lines({"\"stopped_after\": 1024"}).size(), 1u);
}

} // namespace
