// Finding the job user's login controller among the controllers listening
// on the pipe ports.
#include "CapturedStream.h"
#include "LoopbackListener.h"
#include "PipeTestSupport.h"
#include "ZVCupsReporter.h"
#include "ZVPipe_DeadlineNote.h"
#include "ZVPipe_LoginDialogue.h"
#include "ZVScopedFd.h"

#include <arpa/inet.h>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>

namespace {

using namespace zvtest;

class ZVPipeScanTest : public PipeTest
{
protected:
    // Sends one command and waits until the controller with log index has
    // it, so that what the others did not get can be checked.
    void loginAndAwait(int index)
    {
        ASSERT_TRUE(client()->SendJobInfo(CFSTR("127.0.0.1"), CFSTR("Printer"), CFSTR("App"), CFSTR("Doc")));
        ASSERT_EQ(log(index).awaitRequest("Command_Login").size(), 1u);
    }

    // A local user other than the one running the test.
    static std::string otherUser() { return ::getuid() == 0 ? "nobody" : "root"; }
};

TEST_F(ZVPipeScanTest, PassesOverAControllerThatAnswersFalseAndKeepsTheNextOne)
{
    auto const other = startController("someone-else");
    auto const mine = startController(currentUserName());
    ASSERT_EQ(other->port(), 1950u);
    ASSERT_EQ(mine->port(), 1951u);

    ASSERT_TRUE(client()->Connect());
    loginAndAwait(1);
    ASSERT_TRUE(client()->SendJobId(1, 2));
    ASSERT_EQ(log(1).awaitRequest("Command_JobID").size(), 1u);

    EXPECT_EQ(log(0).requests("Command_PortName").size(), 1u);
    EXPECT_EQ(log(0).awaitWith({"\"event\": \"closed\""}).size(), 1u) << "the refused connection was not closed";
    EXPECT_TRUE(log(0).requests("Command_Login").empty());
    EXPECT_EQ(log(1).with({"\"event\": \"connected\""}).size(), 1u) << "the kept connection was not reused";
    EXPECT_EQ(log(1).with({field("PortName", currentUserName())}).size(), 1u);
}

// A controller listening as another user is not even connected to: it can
// neither learn the job's user nor hold the client up.
TEST_F(ZVPipeScanTest, AnotherUsersListenerIsPassedOverWithoutAConnection)
{
    // Runs as the test's user but claims the other user.
    auto const impostor = startController(otherUser());
    setPortName(otherUser());

    EXPECT_FALSE(client()->Connect());

    EXPECT_TRUE(log(0).with({"\"event\": \"connected\""}).empty()) << "another user's listener was connected to";
    EXPECT_TRUE(log(0).requests("Command_PortName").empty()) << "the job's user name went to a stranger";
    EXPECT_FALSE(
        tracedStartingWith("[zvPipeListenerOwnedBy] Listener on port 1950 belongs to uid " + std::to_string(::getuid()))
            .empty());
}

uid_t gClaimedOwner = 0;

bool claimedOwner(unsigned, uid_t& owner)
{
    owner = gClaimedOwner;
    return true;
}

// The listener seen before the connect may change hands before it: the
// socket that took the connection is what must be the user's.
TEST_F(ZVPipeScanTest, AConnectionTakenByAnotherUsersSocketIsPassedOverUntold)
{
    passwd const* const nobody = ::getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == ::getuid())
        GTEST_SKIP() << "needs a user nobody that the test does not run as";
    auto const impostor = startController("nobody");
    setPortName("nobody");
    gClaimedOwner = nobody->pw_uid;
    zvPipeSetListenerOwnerLookup(claimedOwner);

    EXPECT_FALSE(client()->Connect());

    EXPECT_FALSE(log(0).awaitWith({"\"event\": \"connected\""}).empty());
    EXPECT_TRUE(log(0).requests("Command_PortName").empty()) << "the job's user name went to a stranger";
    EXPECT_TRUE(traced("[ZVPipe_Transport::IsJobUsersController] The connection is not held by the job's user; "
                       "passed over."));
}

uid_t gJobUsersPort1951Only = 0;

bool ownerByPort(unsigned port, uid_t& owner)
{
    owner = port == 1951 ? gJobUsersPort1951Only : gJobUsersPort1951Only + 1;
    return true;
}

bool ownerUnknown(unsigned, uid_t&)
{
    return false;
}

TEST_F(ZVPipeScanTest, TheListenerOwnerDecidesBetweenControllersThatBothSayTrue)
{
    auto const first = startController(currentUserName());
    auto const second = startController(currentUserName());
    gJobUsersPort1951Only = ::getuid();
    zvPipeSetListenerOwnerLookup(ownerByPort);

    ASSERT_TRUE(client()->Connect());
    loginAndAwait(1);
    EXPECT_TRUE(log(0).requests("Command_Login").empty());

    client()->Disconnect();
    zvPipeSetListenerOwnerLookup(ownerUnknown);
    EXPECT_FALSE(client()->Connect()) << "a controller whose owner cannot be found must not be trusted";
}

// The real owner check end to end: needs root to run a peer as another user.
TEST_F(ZVPipeScanTest, KeepsTheControllerRunningAsTheJobsUserPastARootOneClaimingIt)
{
    if (::getuid() != 0 || ::access("/usr/bin/python3", X_OK) != 0 || ::getpwnam("nobody") == nullptr)
        GTEST_SKIP() << "needs root, /usr/bin/python3 and the user nobody";
    ::chmod(peerDir.path().c_str(), 0777);
    auto const impostor = startController("nobody");
    auto const nobodys = startController(
        "nobody", {}, {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/python3"});
    ASSERT_EQ(nobodys->port(), 1951u);
    setPortName("nobody");

    ASSERT_TRUE(client()->Connect());
    loginAndAwait(1);
    EXPECT_TRUE(log(0).requests("Command_PortName").empty());
}

// A listening socket that never accepts: the kernel completes connects
// into its queue (while the backlog has room) and nothing ever answers.
class Listener
{
public:
    Listener(int family, unsigned port, bool v6Only, int backlog = 4)
    {
        m_fd.reset(::socket(family, SOCK_STREAM, 0));
        int const yes = 1;
        ::setsockopt(m_fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (family == AF_INET6) {
            int const only = v6Only ? 1 : 0;
            ::setsockopt(m_fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
            sockaddr_in6 address = {};
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_any;
            address.sin6_port = htons(static_cast<std::uint16_t>(port));
            m_listening = ::bind(m_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        } else {
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            m_listening = ::bind(m_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        }
        m_listening = m_listening && ::listen(m_fd.get(), backlog) == 0;
    }
    Listener(Listener const&) = delete;
    Listener& operator=(Listener const&) = delete;
    bool listening() const { return m_listening; }
    // Whether a connection waits in the queue.
    bool connected() const
    {
        pollfd ready = {m_fd.get(), POLLIN, 0};
        return ::poll(&ready, 1, 0) == 1;
    }

private:
    ZVScopedFd m_fd;
    bool m_listening = false;
};

TEST_F(ZVPipeScanTest, ListenerOwnerComesFromTheSocketsThatCanTakeALoopbackConnection)
{
    Listener const loopback(AF_INET, 1955, false);
    Listener const dualStack(AF_INET6, 1956, false);
    Listener const v6Only(AF_INET6, 1957, true);
    ASSERT_TRUE(loopback.listening());
    bool const haveIPv6 = dualStack.listening() && v6Only.listening();

    uid_t owner = 12345;
    ASSERT_TRUE(zvPipeFindListenerOwner(1955, owner));
    EXPECT_EQ(owner, ::getuid());
    EXPECT_FALSE(zvPipeFindListenerOwner(1958, owner)) << "nothing listens there";
    if (!haveIPv6)
        GTEST_SKIP() << "no IPv6 in this namespace";
    owner = 12345;
    EXPECT_TRUE(zvPipeFindListenerOwner(1956, owner));
    EXPECT_EQ(owner, ::getuid());
    EXPECT_FALSE(zvPipeFindListenerOwner(1957, owner)) << "an IPv6-only socket cannot take 127.0.0.1";
}

uid_t gJobUsersEvenPorts = 0;

bool ownerByParity(unsigned port, uid_t& owner)
{
    owner = port % 2 == 0 ? gJobUsersEvenPorts : gJobUsersEvenPorts + 1;
    return true;
}

// A port that stalls the search: its listener takes the connection and
// never answers, or its queue is full and the connect itself never ends.
struct StallCase
{
    char const* name;
    int backlog;
    bool filled;
    std::string reason; // of the held line after the user's name, a pattern
};

// Ports of the job's user that stall cost the job one deadline in all,
// however many there are and however many scans there would be, and the
// job is held for its user as any job without a controller. The ports of
// another user are neither connected to nor waited on.
TEST_F(ZVPipeScanTest, StallingPortsOfTheJobsUserCostOneDeadlineAcrossAllScans)
{
    using namespace std::chrono_literals;
    StallCase const cases[] = {
        // The port the deadline met: the second, unless the first took all of it.
        {"silent", 16, false,
         ": a program of that user took the connection on port 195[02] and did not answer in time\\. The job is "
         "held: "},
        {"queue full", 0, true, "\\. The job is held: start the Login Controller, then "},
    };
    for (StallCase const& c : cases) {
        ZVPipe_Timing timing = zvPipeTiming();
        timing.scanInterval = 50ms;
        timing.maxScans = 6;
        timing.connectLimit = 400ms;
        timing.answerLimit = 400ms;
        zvPipeSetTiming(timing);
        gJobUsersEvenPorts = ::getuid();
        zvPipeSetListenerOwnerLookup(ownerByParity);
        std::vector<std::unique_ptr<Listener>> listeners;
        std::vector<ZVScopedFd> fillers;
        for (unsigned port = 1950; port < 1956; ++port) {
            listeners.push_back(std::make_unique<Listener>(AF_INET, port, false, c.backlog));
            ASSERT_TRUE(listeners.back()->listening()) << c.name;
            if (c.filled && port % 2 == 0)
                fillers.push_back(connectTo(static_cast<int>(port)));
        }
        CapturedStream status;
        CapturedStream discovery;
        ZVCupsReporter const reporter(status.file(), discovery.file());
        zvCFRef const user(zvCFAssume, newString(currentUserName().c_str()));
        ZVPipe_JobRequest const request{user.get(), CFSTR("127.0.0.1"), CFSTR("P1"), CFSTR(""), CFSTR("Doc"), 9};
        ZVPipe_LoginAnswer answer;
        std::string held;

        auto const start = std::chrono::steady_clock::now();
        EXPECT_EQ(
            zvPipeAskLoginController(zvPipeLoginDialogue(), reporter, request, ZVPipe_DeadlineNote(), answer, held),
            ZVPipe_LoginOutcome::kHeld)
            << c.name;
        auto const waited = std::chrono::steady_clock::now() - start;

        // Each of the 3 ports of the user given 400 ms in each of the 6 scans: over 7 s.
        EXPECT_LT(waited, zvPipeSearchLimit() + 2s) << c.name << ": not one deadline for the whole search";
        EXPECT_TRUE(std::regex_match(held, std::regex("Unable to connect to Login Controller of user '" +
                                                      currentUserName() + "'" + c.reason +
                                                      "release it with 'lp -i 9 -H resume' \\(or cancel it\\)\\.")))
            << c.name << ": " << held;
        EXPECT_EQ(client()->RunOutLimit(), zvPipeSearchLimit()) << c.name;
        for (unsigned port = 1951; port < 1956; port += 2)
            EXPECT_FALSE(listeners[port - 1950]->connected()) << c.name << ": another user's port " << port;
        auto const again = std::chrono::steady_clock::now();
        EXPECT_FALSE(client()->SendJobDone(0)) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - again, 1s) << c.name << ": the job's search began anew";
        client()->Disconnect();
    }
}

} // namespace
