// The printer connection: connect loops that end after their bound or at
// once on a cancel, the hold-port-open thread, and waits that a cancel ends.
#include "ZVNetworkInfo.h"
#include "LoopbackListener.h"
#include "PortMonitorTiming.h"
#include "RawPortMonitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;
using zvportmontest::loopbackAddress;
using zvportmontest::pauses;

namespace {

TEST(ZVNetworkInfoTest, AConnectToAPrinterThatIsOffEndsAfterItsBoundOrAtOnceOnACancel)
{
    struct BoundCase
    {
        char const* name;
        bool cancelled;
        unsigned attempts;
        std::vector<std::chrono::milliseconds> pauses;
    };
    for (BoundCase const& c : {BoundCase{"three attempts", false, 3, {15ms, 15ms}},
                               BoundCase{"one attempt", false, 1, {}}, BoundCase{"cancelled", true, 3, {}}}) {
        zvportmontest::ShortTimings timings;
        ZVPortMonitorTiming timing = zvPortMonitorTiming();
        timing.connectAttempts = c.attempts;
        zvPortMonitorSetTiming(timing);
        if (c.cancelled)
            gError = kZVCupsJobCancelled;
        ZVNetworkInfo network;
        network.SetSocketAddress(loopbackAddress(), static_cast<unsigned short>(zvtest::LoopbackListener::closedPort()),
                                 0);
        EXPECT_FALSE(network.ConnectSocket()) << c.name;
        EXPECT_FALSE(network.connected()) << c.name;
        EXPECT_EQ(network.lastError(), ECONNREFUSED) << c.name;
        EXPECT_EQ(pauses(), c.pauses) << c.name;
    }
}

TEST(ZVNetworkInfoTest, TheHoldPortOpenThreadMakesTheConnectionTheJobThenUses)
{
    zvportmontest::ShortTimings timings;
    zvtest::LoopbackListener listener({zvtest::ListenerStep::accept(), zvtest::ListenerStep::read(5)});
    RawPortMonitor monitor(static_cast<unsigned long>(listener.port()), true);
    ASSERT_TRUE(monitor.openPort(loopbackAddress()));
    ASSERT_TRUE(monitor.startDocPort("alice", "a"));
    unsigned char const job[] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(monitor.writeDocPort(job, 5), 5);
    EXPECT_TRUE(monitor.endDocPort());
    EXPECT_TRUE(monitor.closePort());
    EXPECT_EQ(listener.received(), "hello");
}

TEST(ZVNetworkInfoTest, ACancelEndsASendThatThePrinterDoesNotRead)
{
    zvportmontest::ShortTimings timings;
    std::string const job(64 << 20, 'x');
    zvtest::LoopbackListener listener;
    ZVNetworkInfo network;
    network.SetSocketAddress(loopbackAddress(), static_cast<unsigned short>(listener.port()), 0);
    ASSERT_TRUE(network.ConnectSocket());
    ZVScopedFd const printer = listener.accept(); // held, never read
    timings.cancelAfter(100ms);
    int const sent = network.PrinterSend(job.data(), static_cast<int>(job.size()), 0);
    EXPECT_LT(sent, static_cast<int>(job.size()));
    EXPECT_EQ(gError, kZVCupsJobCancelled);
}

TEST(ZVNetworkInfoTest, AReadFromASilentPrinterGivesUpAfterItsBound)
{
    zvportmontest::ShortTimings timings;
    zvtest::LoopbackListener listener;
    ZVNetworkInfo network;
    network.SetSocketAddress(loopbackAddress(), static_cast<unsigned short>(listener.port()), 0);
    ASSERT_TRUE(network.ConnectSocket());
    ZVScopedFd const printer = listener.accept(); // held, never written
    char answer = 0;
    int received = 7;
    auto const start = std::chrono::steady_clock::now();
    EXPECT_FALSE(network.GetInput(&answer, 1, received, 0));
    EXPECT_EQ(received, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
}

TEST(ZVNetworkInfoTest, WithoutAConnectionNothingIsSentOrRead)
{
    zvportmontest::ShortTimings timings;
    ZVNetworkInfo network;
    char buffer[4] = {};
    int received = 7;
    EXPECT_EQ(network.PrinterSend("abc", 3, 0), 0);
    EXPECT_FALSE(network.GetInput(buffer, sizeof buffer, received, 0));
    EXPECT_EQ(received, 0);
    EXPECT_TRUE(network.CloseSocket());
}

} // namespace
