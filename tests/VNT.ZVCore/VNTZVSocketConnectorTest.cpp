#include "VNTZVSocketConnector.h"

#include "LoopbackListener.h"
#include "VNTResultCodes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <string>

namespace {

using namespace std::chrono_literals;
using namespace VNTZVCore;
using Clock = std::chrono::steady_clock;
using zvtest::LoopbackListener;

int openDescriptors()
{
    int count = 0;
    if (DIR* const folder = ::opendir("/proc/self/fd")) {
        while (::readdir(folder) != nullptr)
            ++count;
        ::closedir(folder);
    }
    return count;
}

// Only 127.0.0.1 listens: whatever else "localhost" gives is passed over.
TEST(VntSocketConnector, ConnectsLocalhostThroughItsIPv4AddressInBlockingMode)
{
    LoopbackListener listener;
    ZVSocketConnector connector(nullptr);
    ASSERT_EQ(connector.Connect("localhost", static_cast<unsigned short>(listener.port()), 3, nullptr, 0), eRC_Success);
    EXPECT_TRUE(connector.IsConnected());
    EXPECT_EQ(::fcntl(connector.GetConnectedSocket(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(std::string(connector.GetConnectionName()), "127.0.0.1:" + std::to_string(listener.port()));
    connector.Disconnect();
    EXPECT_EQ(connector.GetConnectedSocket(), -1);
}

TEST(VntSocketConnector, AnUnresolvableHostGives14AndOpensNoSocket)
{
    ZVSocketConnector connector(nullptr);
    int const before = openDescriptors();
    EXPECT_EQ(connector.Connect("no-such-host.invalid", 4940, 3, nullptr, 0), eRC_ResolveFailed);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_FALSE(connector.IsConnected());
}

// A listener with a backlog of 0 that never accepts holds one connection;
// the next connect stays pending until its time-out.
TEST(VntSocketConnector, FailuresKeepToTheirTimeOut)
{
    LoopbackListener full(0, 0);
    ZVSocketConnector queued(nullptr);
    ASSERT_EQ(queued.Connect("127.0.0.1", static_cast<unsigned short>(full.port()), 3, nullptr, 0), eRC_Success);
    struct Case
    {
        char const* what;
        int port;
        unsigned long timeout;
        char const* clientHost;
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
    };
    Case const cases[] = {
        {.what = "nothing listens",
         .port = LoopbackListener::closedPort(),
         .timeout = 3,
         .clientHost = nullptr,
         .atLeast = 0ms,
         .below = 1s},
        {.what = "client address not ours",
         .port = full.port(),
         .timeout = 3,
         .clientHost = "192.0.2.1",
         .atLeast = 0ms,
         .below = 1s},
        {.what = "full backlog, 1 s",
         .port = full.port(),
         .timeout = 1,
         .clientHost = nullptr,
         .atLeast = 900ms,
         .below = 2500ms},
    };
    for (Case const& c : cases) {
        ZVSocketConnector connector(nullptr);
        auto const start = Clock::now();
        EXPECT_EQ(connector.Connect("127.0.0.1", static_cast<unsigned short>(c.port), c.timeout, c.clientHost, 0),
                  eRC_Fail)
            << c.what;
        auto const spent = Clock::now() - start;
        EXPECT_GE(spent, c.atLeast) << c.what;
        EXPECT_LT(spent, c.below) << c.what;
        EXPECT_FALSE(connector.IsConnected()) << c.what;
    }
}

} // namespace
