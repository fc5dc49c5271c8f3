// The built program, run as CUPS runs it: argv[0] the device URI.
#include "BackendTestSupport.h"
#include "ChildProcess.h"
#include "ScopedEnv.h"
#include "ShippedKeys.h"
#include "ZVSharedEngineKeysNotice.h"

#include <sys/stat.h>

namespace {

using zvtest::ChildResult;
using zvtest::runChild;

constexpr char kProgram[] = ZVPMON_PATH;
using zvtest::kBackendURI;

class ZVPMonProgram : public ::testing::Test
{
protected:
    void TearDown() override { zvtest::writePrefs(""); }
};

TEST_F(ZVPMonProgram, WithoutArgumentsPrintsTheDiscoveryLine)
{
    zvtest::ChildResult const result = runChild(kProgram, {"zvpmon"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "network zvpmon \"Unknown\" \"Zarvelin Document Accounting\"\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(ZVPMonProgram, WrongArgumentCountsGetTheUsageLineAndFail)
{
    for (std::size_t count : {2u, 5u, 8u}) {
        zvtest::ChildResult const result = runChild(kProgram, std::vector<std::string>(count, "x"));
        EXPECT_EQ(result.exitStatus, kZVCupsExitFailed) << count;
        EXPECT_EQ(result.err, "Usage: zvpmon job-id user title copies options [file]\n") << count;
        EXPECT_EQ(result.out, "") << count;
    }
}

TEST_F(ZVPMonProgram, AnUnparsableDeviceURIFailsAndSaysWhy)
{
    for (char const* uri : {"zvpmon://10.0.0.5:515/P1/lpq/HP/M1", "zvpmon://nonsense", "zvpmon:/"}) {
        zvtest::ChildResult const result = runChild(kProgram, {uri, "1", "jdoe", "T", "1", ""});
        EXPECT_EQ(result.exitStatus, kZVCupsExitFailed) << uri;
        EXPECT_EQ(result.err, "ERROR: The device URI does not have the form "
                              "zvpmon://address:port/printer/queue/manufacturer/model/hold-port-open\n")
            << uri;
        EXPECT_EQ(result.out, "") << uri;
    }
}

// Run by hand, no cupsd vouches for the job's user: the job is held. So is
// one whose scheduler does not answer within the wait, saying so and how to
// release it, with no advice to change the queue's policy.
TEST_F(ZVPMonProgram, AJobNoSchedulerVouchesForIsHeldSayingWhy)
{
    zvtest::ChildResult const alone = runChild(kProgram, {kBackendURI, "5", "jdoe", "Report", "1", ""});
    EXPECT_EQ(alone.exitStatus, 3);
    EXPECT_EQ(alone.err,
              "ERROR: Job held: cupsd named no destination for the job, so the job's user 'jdoe' is not believed\n");
    zvtest::writePrefs("LocalServiceWaitLimit = 1\n");
    zvtest::ScopedEnv const printer("PRINTER", "Floor_2");
    zvtest::ScopedEnv const server("CUPS_SERVER", "/nonexistent/cups.sock");
    zvtest::ChildResult const unanswered = runChild(kProgram, {kBackendURI, "5", "jdoe", "Report", "1", ""});
    EXPECT_EQ(unanswered.exitStatus, 3);
    EXPECT_TRUE(unanswered.err.starts_with("STATE: +connecting-to-device\nINFO: Waiting for the print scheduler "
                                           "(cupsd) (cannot connect to /nonexistent/cups.sock: No such file or "
                                           "directory); next try in 1 s\n"))
        << unanswered.err;
    EXPECT_TRUE(unanswered.err.ends_with(
        "STATE: -connecting-to-device\nERROR: The job's user 'jdoe' could not be checked at queue 'Floor_2': the "
        "print scheduler (cupsd) did not answer for 1 s (cannot connect to /nonexistent/cups.sock: No such file or "
        "directory). The job is held: start the service, then release it with 'lp -i 5 -H resume' (or cancel it).\n"))
        << unanswered.err;
}

// Without a routing daemon the job waits for it inside the job, saying
// so, and at the wait's limit it is held, never left to cupsd's retries.
TEST_F(ZVPMonProgram, AnOrdinaryJobWithoutARoutingDaemonWaitsForItAndIsHeldAtTheLimit)
{
    zvtest::writePrefs(std::string(zvtest::kTrustEveryDestination) + "LocalServiceWaitLimit = 1\n");
    zvtest::ChildResult const result = runChild(kProgram, {kBackendURI, "5", "jdoe", "Report", "1", ""});
    EXPECT_EQ(result.exitStatus, kZVCupsExitHoldJob);
    EXPECT_TRUE(result.err.starts_with("STATE: +connecting-to-device\nINFO: Waiting for the local print routing "
                                       "service (no connection on 127.0.0.1:2938); next try in 1 s\n"))
        << result.err;
    EXPECT_TRUE(result.err.ends_with(
        "STATE: -connecting-to-device\nERROR: Unable to print job to printer: the local print routing service did "
        "not answer for 1 s (no connection on 127.0.0.1:2938). The job is held: start the service, then release it "
        "with 'lp -i 5 -H resume' (or cancel it).\n"))
        << result.err;
}

// The shared-engine keys are root's alone: a file others may read gives
// none, and the job names it and goes on, as only the wait for a login
// controller that is not running asks the service.
TEST_F(ZVPMonProgram, EngineKeysOthersMayReadAreNamedAndTheJobGoesOn)
{
    std::string const keys = zvtest::productFile("/Library/Application Support/Zarvelin/ZVSharedEngineKeys.cfg");
    ASSERT_EQ(::chmod(keys.c_str(), 0644), 0);
    zvtest::writePrefs(std::string(zvtest::kTrustEveryDestination) + "LocalServiceWaitLimit = 1\n");
    ChildResult const result = runChild(kProgram, {kBackendURI, "5", "jdoe", "Report", "1", ""});
    ASSERT_EQ(::chmod(keys.c_str(), 0600), 0);
    EXPECT_EQ(result.exitStatus, kZVCupsExitHoldJob);
    EXPECT_TRUE(result.err.starts_with("WARNING: No keys for the shared-engine service: " + keys +
                                       " is missing, malformed, or not root's own file readable by root alone (mode "
                                       "0600)\nSTATE: +connecting-to-device\nINFO: Waiting for the local print "
                                       "routing service"))
        << result.err;
}

// Keys every local user can know are said at the start of each job, which
// goes on as before; the run keeps the set-up utility's notice to match,
// and one with the site's own keys (the fixture's, last) removes it.
TEST_F(ZVPMonProgram, EngineKeysEveryUserCanKnowAreSaidAndTheJobGoesOn)
{
    std::string const engine = zvtest::productFile("/Library/Application Support/Zarvelin/ZVSharedEngineKeys.cfg");
    std::string const protocol = zvtest::productFile("/Library/Application Support/Zarvelin/ZVProtocolKeys.cfg");
    std::string const shippedProtocolKeys = zvtest::readAll(zvtest::shippedKeysFile("ZVProtocolKeys.cfg"));
    struct Case
    {
        char const* name;
        std::string engineKeys;
        std::string protocolKeys;
        ZVSharedEngineKeysStanding standing;
    } const cases[] = {
        {"shipped", zvtest::readAll(zvtest::shippedKeysFile("ZVSharedEngineKeys.cfg")), shippedProtocolKeys,
         ZVSharedEngineKeysStanding::kShipped},
        {"the protocol keys", zvtest::kSiteEngineKeys, zvtest::kSiteEngineKeys,
         ZVSharedEngineKeysStanding::kProtocolKeys},
        {"the site's own", zvtest::kSiteEngineKeys, shippedProtocolKeys, ZVSharedEngineKeysStanding::kOwn},
    };
    zvtest::writePrefs(std::string(zvtest::kTrustEveryDestination) + "LocalServiceWaitLimit = 1\n");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::writeFile(engine, c.engineKeys);
        zvtest::writeFile(protocol, c.protocolKeys);
        ChildResult const result = runChild(kProgram, {kBackendURI, "5", "jdoe", "Report", "1", ""});
        EXPECT_EQ(result.exitStatus, kZVCupsExitHoldJob);
        std::string const warning = zvSharedEngineKeysWarning(c.standing, engine);
        EXPECT_TRUE(result.err.starts_with((warning.empty() ? "" : "WARNING: " + warning + "\n") +
                                           "STATE: +connecting-to-device\nINFO: Waiting for the local print "
                                           "routing service"))
            << result.err;
        EXPECT_EQ(zvSharedEngineKeysNoticeStands(), !warning.empty());
    }
}

TEST_F(ZVPMonProgram, APrintFileThatDoesNotOpenFailsBeforeAnyConnection)
{
    zvtest::writePrefs(zvtest::kTrustEveryDestination);
    zvtest::ChildResult const result =
        runChild(kProgram, {kBackendURI, "5", "jdoe", "Report", "1", "", "/nonexistent"});
    EXPECT_EQ(result.exitStatus, kZVCupsExitFailed);
    EXPECT_EQ(result.err,
              "ERROR: Unable to print job to printer: can't open the print file: No such file or directory\n");
}

TEST_F(ZVPMonProgram, APrinterCommandJobEndsWithZeroAndNoOutput)
{
    zvtest::writePrefs("IgnoreSuppliesLevelJob = true\n");
    zvtest::ChildResult const result =
        runChild(kProgram, {kBackendURI, "5", "jdoe", "Supplies Levels", "1", "", "/nonexistent"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
}

// CUPS may leave the user information out of argv[0]; DEVICE_URI has it
// whole, so it wins wherever it is set.
TEST_F(ZVPMonProgram, TheDeviceURIComesFromTheEnvironmentWhenCupsSetsIt)
{
    zvtest::writePrefs("IgnoreSuppliesLevelJob = true\n");
    std::vector<std::string> const supplies = {"zvpmon", "5", "jdoe", "Supplies Levels", "1", "", "/nonexistent"};
    EXPECT_EQ(runChild(kProgram, supplies).exitStatus, kZVCupsExitFailed) << "argv[0] alone is no device URI";
    zvtest::ScopedEnv const uri("DEVICE_URI", kBackendURI);
    ChildResult const result = runChild(kProgram, supplies);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

} // namespace
