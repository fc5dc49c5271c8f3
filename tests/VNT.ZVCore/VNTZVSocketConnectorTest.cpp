/*
 * Tests the blocking Connect of ZVSocketConnector and how failures are classified. Connect
 * resolves the host, tries its addresses within a time-out, and afterwards reports its result code
 * and a ZVConnectFailure through Failure(). ZVConnectorAttempts folds the failures of separate
 * address attempts into that single value; the last test drives it directly with made-up attempts.
 */
#include "VNTZVSocketConnector.h"

#include "Internal/VNTZVConnectorSteps.h"
#include "LoopbackListener.h"
#include "VNTResultCodes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace VNTZVCore;
using Clock = std::chrono::steady_clock;
using zvtest::LoopbackListener;

// Counts the entries in /proc/self/fd. The directory's own descriptor and its dot entries count on
// every call alike, so any difference between two calls means a descriptor was opened or closed in
// between.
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
    // A blocking Connect leaves the socket in blocking mode, unlike AsyncConnect.
    EXPECT_EQ(::fcntl(connector.GetConnectedSocket(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(std::string(connector.GetConnectionName()), "127.0.0.1:" + std::to_string(listener.port()));
    connector.Disconnect();
    EXPECT_EQ(connector.GetConnectedSocket(), -1);
}

TEST(VntSocketConnector, AnUnresolvableHostGives14AndOpensNoSocket)
{
    ZVSocketConnector connector(nullptr);
    int const before = openDescriptors();
    // A failed name lookup opens no socket at all, so the descriptor count stays the same.
    EXPECT_EQ(connector.Connect("no-such-host.invalid", 4940, 3, nullptr, 0), eRC_ResolveFailed);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_FALSE(connector.IsConnected());
}

// A listener with a backlog of 0 that never accepts holds one connection;
// the next connect stays pending until its time-out. Each failure says how
// it failed, for its user's words.
TEST(VntSocketConnector, FailuresKeepToTheirTimeOut)
{
    // The backlog of 0 is filled by queued, so a later connect to this port waits until its
    // time-out.
    LoopbackListener full(0, 0);
    ZVSocketConnector queued(nullptr);
    ASSERT_EQ(queued.Connect("127.0.0.1", static_cast<unsigned short>(full.port()), 3, nullptr, 0), eRC_Success);
    int closed = 0;
    ZVScopedFd const held = zvtest::holdClosedPort(closed);
    struct Case
    {
        char const* what;
        int port;
        unsigned long timeout;
        char const* clientHost;
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
        ZVConnectFailure failure;
    };
    Case const cases[] = {
        {.what = "nothing listens",
         .port = closed,
         .timeout = 3,
         .clientHost = nullptr,
         .atLeast = 0ms,
         .below = 1s,
         .failure = ZVConnectFailure::kRefused},
        {.what = "client address not ours",
         .port = full.port(),
         .timeout = 3,
         .clientHost = "192.0.2.1",
         .atLeast = 0ms,
         .below = 1s,
         .failure = ZVConnectFailure::kOther},
        {.what = "full backlog, 1 s",
         .port = full.port(),
         .timeout = 1,
         .clientHost = nullptr,
         .atLeast = 900ms,
         .below = 2500ms,
         .failure = ZVConnectFailure::kTimedOut},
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
        EXPECT_EQ(connector.Failure(), c.failure) << c.what;
    }
}

// An address without a route fails at once, whichever family: one such
// address beside one that refused is still a refusal (the host answered),
// and a name that did not resolve made no attempt to fail.
TEST(VntSocketConnector, AnAddressWithoutARouteIsToldApart)
{
    // Only the address family matters to the attempt records, so the address is otherwise left
    // empty.
    addrinfo v4{};
    v4.ai_family = AF_INET;
    addrinfo v6{};
    v6.ai_family = AF_INET6;
    struct Attempt
    {
        addrinfo const& address;
        ZVConnectStep step;
        int error;
    };
    struct Case
    {
        char const* what;
        std::vector<Attempt> attempts;
        ZVConnectFailure failure;
    } const cases[] = {
        {"none failed", {}, ZVConnectFailure::kNone},
        {"offline",
         {{v4, ZVConnectStep::kConnect, ENETUNREACH}, {v6, ZVConnectStep::kConnect, ENETUNREACH}},
         ZVConnectFailure::kNoRoute},
        {"no host answers for the address", {{v4, ZVConnectStep::kRefused, EHOSTUNREACH}}, ZVConnectFailure::kNoRoute},
        {"refused where a route is",
         {{v6, ZVConnectStep::kConnect, ENETUNREACH}, {v4, ZVConnectStep::kRefused, ECONNREFUSED}},
         ZVConnectFailure::kRefused},
        {"one timed out",
         {{v4, ZVConnectStep::kWait, ETIMEDOUT}, {v6, ZVConnectStep::kConnect, ENETUNREACH}},
         ZVConnectFailure::kTimedOut},
        {"no socket", {{v4, ZVConnectStep::kSocket, EMFILE}}, ZVConnectFailure::kOther},
    };
    std::shared_ptr<VNT::LibraryLogger::ILogger> const logger;
    for (Case const& c : cases) {
        // Each case feeds its attempts in order and reads the folded result. A refusal beside an
        // unreachable network wins, a timed-out attempt beats an unreachable one, EHOSTUNREACH
        // counts as no route even at the refused step, a failure to open a socket is kOther, and
        // no attempts at all give kNone.
        ZVConnectorAttempts attempts(logger, 3, nullptr, 0);
        for (Attempt const& attempt : c.attempts)
            attempts.failed(attempt.address, attempt.step, attempt.error);
        EXPECT_EQ(attempts.failure(), c.failure) << c.what;
    }
}

} // namespace
