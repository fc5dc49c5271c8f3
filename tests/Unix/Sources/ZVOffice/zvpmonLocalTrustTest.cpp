// The guard of the local services' connections, and the built capture
// backend against a routing daemon on its fixed port, in a private network
// namespace, held by root or by another user: only root's or a listed
// service account's daemon hears from it. The daemon
// answers that the printer takes its jobs directly, so a job it accepts
// goes on to a printer on loopback.
#include "BackendTestSupport.h"
#include "ChildProcess.h"
#include "LoopbackListener.h"
#include "PeerRun.h"
#include "ZVConnect.h"
#include "ZVLoopbackGuard.h"
#include "ZVPipe_PeerCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <netdb.h>
#include <optional>
#include <pwd.h>
#include <vector>

namespace {

using zvkumirotest::Peer;

constexpr char kProgram[] = ZVPMON_PATH;
constexpr char kPassthrough[] = R"({"tracking": {"mode": "Passthrough"}})";

// The owner the system gives for the far end; none: it cannot tell.
std::optional<uid_t> gHolder;

bool fakeServerOwner(int, sockaddr const*, uid_t& owner)
{
    if (gHolder)
        owner = *gHolder;
    return gHolder.has_value();
}

uid_t uidOf(char const* name)
{
    passwd const* const entry = ::getpwnam(name);
    return entry != nullptr ? entry->pw_uid : 4242;
}

std::string accountText(uid_t uid)
{
    passwd const* const entry = ::getpwuid(uid);
    return "uid " + std::to_string(uid) + (entry != nullptr ? std::string(" (") + entry->pw_name + ")" : "");
}

class NoAttemptsOfNote final : public ZVConnectAttemptsIf
{
public:
    std::chrono::milliseconds waitLimit() override { return std::chrono::seconds(5); }
    bool prepare(int, addrinfo const&) override { return true; }
    void failed(addrinfo const&, ZVConnectStep step, int) override { steps.push_back(step); }
    std::vector<ZVConnectStep> steps;
};

class LocalServiceGuard : public ::testing::Test
{
protected:
    void SetUp() override { zvPipeSetServerOwnerLookup(fakeServerOwner); }
    void TearDown() override
    {
        zvPipeSetServerOwnerLookup(nullptr);
        zvUnguardLoopbackPorts();
        zvtest::writePrefs("");
    }
};

// Each connection to the guarded port is checked as it is made, whoever
// made the listener: a holder that is neither root nor listed gets no
// socket back, and the refusal names it.
TEST_F(LocalServiceGuard, RootAndListedAccountsAreTrustedAnyOtherHolderIsNamed)
{
    zvtest::LoopbackListener listener;
    zvPipeGuardLocalService(static_cast<unsigned>(listener.port()));
    ZVAddressList address;
    ASSERT_EQ(zvResolveStream("127.0.0.1", static_cast<unsigned short>(listener.port()), AF_INET, 0, 0, address), 0);
    struct Case
    {
        char const* prefs;
        std::optional<uid_t> holder;
        bool trusted;
    } const cases[] = {
        {"", 0, true},
        {"", uidOf("daemon"), false},
        {"LocalServiceAccounts = daemon\n", uidOf("daemon"), true},
        {"LocalServiceAccounts = bin , daemon\n", uidOf("daemon"), true},
        {"LocalServiceAccounts = daemon\n", uidOf("nobody"), false},
        // An account that does not exist stands for nobody.
        {"LocalServiceAccounts = no-such-account\n", 4242, false},
        {"LocalServiceAccounts = daemon\n", std::nullopt, false},
    };
    std::string const where = "127.0.0.1:" + std::to_string(listener.port());
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.prefs) + std::to_string(c.holder.value_or(99999)));
        zvtest::writePrefs(c.prefs);
        gHolder = c.holder;
        NoAttemptsOfNote attempts;
        ZVConnectOutcome const outcome = zvConnectEach(address.get(), attempts, ZVOnTimeOut::kNextAddress);
        EXPECT_EQ(static_cast<bool>(outcome.socket), c.trusted);
        EXPECT_EQ(attempts.steps,
                  c.trusted ? std::vector<ZVConnectStep>{} : std::vector<ZVConnectStep>{ZVConnectStep::kUntrusted});
        std::string const named =
            c.trusted  ? ""
            : c.holder ? "The local service at " + where + " is held by " + accountText(*c.holder) +
                             ", neither root nor a service account of the shared preferences; nothing was sent to it"
                       : "Can't tell who holds the local service at " + where + "; nothing was sent to it";
        EXPECT_EQ(zvTakeLoopbackRefusal(), named);
        EXPECT_EQ(zvTakeLoopbackRefusal(), "") << "a refusal is told once";
        if (outcome.socket)
            listener.accept();
    }
}

class ZVPMonLocalTrust : public ::testing::Test
{
protected:
    void TearDown() override { zvtest::writePrefs(""); }
};

struct OwnerCase
{
    char const* owner;
    char const* prefs;
    bool heard;
};

TEST_F(ZVPMonLocalTrust, OnlyADaemonOfRootOrAListedAccountHearsFromTheBackend)
{
    passwd const* const nobody = ::getpwnam("nobody");
    std::vector<std::string> const asNobody = zvtest::pythonAsUser("nobody", ZV_TEST_PYTHON);
    if (asNobody.empty() || nobody == nullptr)
        GTEST_SKIP() << "needs root, the user nobody and a Python it can run";
    // The job waits for the daemon as for one that is down, naming the
    // holder, and is held at the wait's limit.
    std::string const holder = "The local service at 127.0.0.1:2938 is held by " + accountText(nobody->pw_uid) +
                               ", neither root nor a service account of the shared preferences; nothing was sent "
                               "to it";
    std::string const refusal =
        "STATE: +connecting-to-device\nINFO: Waiting for the local print routing service (" + holder +
        "); next try in 1 s\nSTATE: -connecting-to-device\nERROR: Unable to print job to printer: the local print "
        "routing service did not answer for 1 s (" +
        holder + "). The job is held: start the service, then release it with 'lp -i 5 -H resume' (or cancel it).\n";
    OwnerCase const cases[] = {
        {"nobody", "", false},
        {"nobody", "LocalServiceAccounts = daemon\n", false},
        {"nobody", "LocalServiceAccounts = daemon, nobody\n", true},
        {"root", "", true},
    };
    for (OwnerCase const& c : cases) {
        SCOPED_TRACE(std::string(c.owner) + " / " + c.prefs);
        zvtest::writePrefs(std::string(c.prefs) + zvtest::kTrustEveryDestination + "LocalServiceWaitLimit = 1\n");
        bool const root = std::string(c.owner) == "root";
        Peer daemon("routing_daemon.py", kPassthrough, {}, root ? std::vector<std::string>{ZV_TEST_PYTHON} : asNobody);
        ASSERT_TRUE(daemon.ready());
        zvtest::LoopbackListener printer({zvtest::ListenerStep::accept(), zvtest::ListenerStep::read(64)});
        std::string const uri = "zvpmon://127.0.0.1:" + std::to_string(printer.port()) + "/P1//HP/M1/0";
        zvtest::ChildResult const result = zvtest::runChild(kProgram, {uri, "5", "jdoe", "Report", "1", ""});
        EXPECT_EQ(result.exitStatus, c.heard ? 0 : kZVCupsExitHoldJob) << result.err;
        if (c.heard) {
            EXPECT_EQ(daemon.log("side", {"\"side\": \"rpc\""}).size(), 1u);
            EXPECT_EQ(daemon.log("input_queue").size(), 1u);
            EXPECT_EQ(result.err.find("belongs to uid"), std::string::npos) << result.err;
        } else {
            // Connected, checked and closed: not a byte reached the daemon
            // (it logs a client once its first bytes come).
            EXPECT_EQ(daemon.lines({"\"event\": \"client\""}), std::vector<std::string>{});
            EXPECT_EQ(result.err, refusal);
        }
    }
}

} // namespace
