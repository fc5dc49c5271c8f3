// The built capture backend against a routing daemon on its fixed port,
// in a private network namespace, held by root or by another user: only
// root's or a listed service account's daemon hears from it. The daemon
// answers that the printer takes its jobs directly, so a job it accepts
// goes on to a printer on loopback.
#include "BackendTestSupport.h"
#include "ChildProcess.h"
#include "LoopbackListener.h"
#include "PeerRun.h"
#include "ZVPipe_PeerCheck.h"

#include <gtest/gtest.h>

#include <optional>
#include <pwd.h>

namespace {

using zvkumirotest::Peer;

constexpr char kProgram[] = ZVPMON_PATH;
constexpr char kPassthrough[] = R"({"tracking": {"mode": "Passthrough"}})";

// The owner the system gives for the listener; none: no single owner.
std::optional<uid_t> gListener;

bool fakeListenerOwner(unsigned, uid_t& owner)
{
    if (gListener)
        owner = *gListener;
    return gListener.has_value();
}

uid_t uidOf(char const* name)
{
    passwd const* const entry = ::getpwnam(name);
    return entry != nullptr ? entry->pw_uid : 4242;
}

class LocalServiceVerdict : public ::testing::Test
{
protected:
    void SetUp() override { zvPipeSetListenerOwnerLookup(fakeListenerOwner); }
    void TearDown() override
    {
        zvPipeSetListenerOwnerLookup(nullptr);
        zvtest::writePrefs("");
    }
};

TEST_F(LocalServiceVerdict, RootAndListedAccountsAreTrustedAnyOtherOwnerIsNamed)
{
    struct Case
    {
        char const* prefs;
        std::optional<uid_t> owner;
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
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.prefs) + std::to_string(c.owner.value_or(99999)));
        zvtest::writePrefs(c.prefs);
        gListener = c.owner;
        ZVLocalServiceVerdict const verdict = zvPipeCheckLocalService(2938);
        EXPECT_EQ(verdict.trusted, c.trusted);
        std::string const named =
            c.owner && !c.trusted ? "The local service on 127.0.0.1:2938 belongs to uid " + std::to_string(*c.owner) +
                                        ", neither root nor a service account of the shared preferences; "
                                        "nothing was sent to it"
                                  : "";
        EXPECT_EQ(verdict.refusal, named);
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
    std::string const refusal =
        "ERROR: Unable to print job to printer: The local service on 127.0.0.1:2938 belongs to uid " +
        std::to_string(nobody->pw_uid) +
        ", neither root nor a service account of the shared preferences; nothing was sent "
        "to it\n";
    OwnerCase const cases[] = {
        {"nobody", "", false},
        {"nobody", "LocalServiceAccounts = daemon\n", false},
        {"nobody", "LocalServiceAccounts = daemon, nobody\n", true},
        {"root", "", true},
    };
    for (OwnerCase const& c : cases) {
        SCOPED_TRACE(std::string(c.owner) + " / " + c.prefs);
        zvtest::writePrefs(c.prefs);
        bool const root = std::string(c.owner) == "root";
        Peer daemon("routing_daemon.py", kPassthrough, {}, root ? std::vector<std::string>{ZV_TEST_PYTHON} : asNobody);
        ASSERT_TRUE(daemon.ready());
        zvtest::LoopbackListener printer({zvtest::ListenerStep::accept(), zvtest::ListenerStep::read(64)});
        std::string const uri = "zvpmon://127.0.0.1:" + std::to_string(printer.port()) + "/P1//HP/M1/0";
        zvtest::ChildResult const result = zvtest::runChild(kProgram, {uri, "5", "jdoe", "Report", "1", ""});
        EXPECT_EQ(result.exitStatus, c.heard ? 0 : 255) << result.err;
        if (c.heard) {
            EXPECT_EQ(daemon.log("side", {"\"side\": \"rpc\""}).size(), 1u);
            EXPECT_EQ(daemon.log("input_queue").size(), 1u);
            EXPECT_EQ(result.err.find("belongs to uid"), std::string::npos) << result.err;
        } else {
            // Not even a connection: the daemon logs each one it accepts.
            EXPECT_EQ(daemon.lines({"\"connection\""}), std::vector<std::string>{});
            EXPECT_EQ(result.err, refusal);
        }
    }
}

} // namespace
