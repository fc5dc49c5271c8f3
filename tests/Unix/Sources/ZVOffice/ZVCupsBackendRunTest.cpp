#include "BackendTestSupport.h"
#include "ScopedEnv.h"
#include "TraceFileFixture.h"
#include "ZVCupsSignals.h"
#include "ZVSignalWait.h"
#include "ZVStringConv.h"

#include <algorithm>
#include <csignal>

namespace {

using zvtest::checkArgs;
using zvtest::TestBackend;

using zvtest::kBackendURI;
// No routing daemon answers in these tests, whose wait for it ends at
// once: an ordinary job is held, naming the cause and the release.
constexpr char kNoDaemon[] = "ERROR: Unable to print job to printer: the local print routing service did not answer "
                             "for 0 s (no connection on 127.0.0.1:2938). The job is held: start the service, then "
                             "release it with 'lp -i 12 -H resume' (or cancel it).\n";

bool failedForNoDaemon(std::string const& status)
{
    return status == kNoDaemon;
}

// The line for a title whose "@user:" alice may not use, else nothing.
std::string ignoredTagLine(std::string_view title)
{
    if (!title.starts_with("@user:"))
        return {};
    return "WARNING: @user: in the title is ignored and the job prints as 'alice': only root and the submitters "
           "listed in TitleUserSubmitters may name the job's user\n";
}

class BackendRunTest : public zvtest::TraceFileTest
{
protected:
    void TearDown() override
    {
        zvtest::writePrefs("");
        zvtest::writeControlJobNames("");
        gError = 0;
        // A SIGTERM of a test also marked the self-pipe, which would end
        // the next test's waits at once.
        zvSignalWakeClear();
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGPIPE, SIG_DFL);
        zvtest::TraceFileTest::TearDown();
    }

    long runJob(TestBackend& backend, char const* title)
    {
        EXPECT_TRUE(checkArgs(backend, {kBackendURI, "12", "alice", title, "1", ""}));
        return backend.Run();
    }
};

TEST_F(BackendRunTest, DiscoveryWritesOneLineToStdoutAndNothingElse)
{
    TestBackend backend;
    ASSERT_TRUE(checkArgs(backend, {"zvpmon"}));
    EXPECT_EQ(backend.Run(), 0);
    EXPECT_EQ(backend.discovery.text(), "network zvpmon \"Unknown\" \"Zarvelin Document Accounting\"\n");
    EXPECT_EQ(backend.status.text(), "");
}

TEST_F(BackendRunTest, PrinterCommandJobsAreDroppedOnlyWhenThePreferenceIsOn)
{
    struct Case
    {
        char const* prefs;
        char const* names; // the control-job names file; empty: none
        char const* title;
        bool dropped;
    } const cases[] = {
        {"IgnoreSuppliesLevelJob = true\n", "", "Supplies Levels", true},
        {"IgnoreSuppliesLevelJob = true\n", "", "Printer Status Page 2", true},
        {"IgnoreSuppliesLevelJob = true\n", "", "supplies levels", false},
        // The command behind "@user:" counts where the submitter may use it.
        {"IgnoreSuppliesLevelJob = true\nTitleUserSubmitters = alice\n", "", "@user:jdoe Command_EFIPrefs", true},
        {"IgnoreSuppliesLevelJob = true\n", "", "@user:jdoe Command_EFIPrefs", false},
        {"IgnoreSuppliesLevelJob = TRUE\n", "", "Supplies Levels", false},
        {"", "", "Supplies Levels", false},
        // A names file replaces the built-in names.
        {"IgnoreSuppliesLevelJob = true\n", "Calibrate\r\nNozzle Check\n", "Nozzle Check 2", true},
        {"IgnoreSuppliesLevelJob = true\n", "Calibrate\r\nNozzle Check\n", "Supplies Levels", false},
        {"IgnoreSuppliesLevelJob = true\n", "Calibrate\r\nNozzle Check\n", "Report", false},
    };
    for (Case const& c : cases) {
        zvtest::writePrefs(c.prefs);
        zvtest::writeControlJobNames(c.names);
        TestBackend backend;
        EXPECT_EQ(runJob(backend, c.title), c.dropped ? 0 : kZVCupsExitHoldJob) << c.title << " / " << c.prefs;
        if (c.dropped)
            EXPECT_EQ(backend.status.text(), "") << c.title;
        else
            EXPECT_EQ(backend.status.text(), ignoredTagLine(c.title) + kNoDaemon) << c.title;
        EXPECT_EQ(backend.discovery.text(), "");
    }
}

TEST_F(BackendRunTest, FilterTracesHowItDecided)
{
    // A fixed workstation name: no host-name command writes into the trace.
    zvtest::writePrefs("IgnoreSuppliesLevelJob = true\nTEBSysNameMode = 3\nDNSMachineID = ws-042.example\n");
    TestBackend exact;
    EXPECT_EQ(runJob(exact, "Supplies Levels"), 0);
    TestBackend prefix;
    EXPECT_EQ(runJob(prefix, "Report Status - 16 (copy)"), 0);
    TestBackend ordinary;
    EXPECT_EQ(runJob(ordinary, "Report"), kZVCupsExitHoldJob);

    std::vector<std::string> messages;
    for (zvtest::TraceLine const& line : lines())
        messages.push_back(line.message);
    auto count = [&](std::string const& text) { return std::count(messages.begin(), messages.end(), text); };
    EXPECT_EQ(count("Need to check Printer Command print job."), 3);
    EXPECT_EQ(count("setCtrlJobNames.size() = 9 bLoadedFromFile = false"), 3);
    EXPECT_EQ(count("Ignoring Printer Command print job."), 1);
    EXPECT_EQ(count("Trying pattern match for command print job."), 2);
    EXPECT_EQ(count("Matched by StartsWith - ignoring Printer Command print job."), 1);
    EXPECT_EQ(count("ZVCupsBackend::Run returns : " + std::to_string(kZVCupsExitHoldJob)), 1);
}

TEST_F(BackendRunTest, AJobSetsUpTheSignalsSigtermOnlySetsTheCancelCode)
{
    TestBackend backend;
    runJob(backend, "Report");
    struct sigaction pipeAction = {};
    ::sigaction(SIGPIPE, nullptr, &pipeAction);
    EXPECT_EQ(pipeAction.sa_handler, SIG_IGN);

    EXPECT_EQ(gError, 0);
    std::raise(SIGTERM);
    EXPECT_EQ(gError, 9999);
}

// CUPS cancels with SIGTERM, which also cuts the step in progress short:
// that step's failure is the cancel's, and CUPS hears of a cancel.
TEST_F(BackendRunTest, AStepThatFailsAfterSigtermEndsAsACancel)
{
    // A fixed workstation name: no host-name command writes into the trace.
    zvtest::writePrefs("TEBSysNameMode = 3\nDNSMachineID = ws-042.example\n");
    TestBackend backend;
    ASSERT_TRUE(checkArgs(backend, {kBackendURI, "12", "alice", "Report", "1", ""}));
    gError = kZVCupsJobCancelled;
    EXPECT_EQ(backend.Run(), 0);
    EXPECT_EQ(backend.status.text(), "INFO: Print job cancelled\n");
    // The wait for the daemon ends before its first try.
    EXPECT_FALSE(zvtest::traceHas(lines(), "Can't connect to TEB."));
}

// Each failed try reaches the trace with the code of the failed connection
// (the administrator's), and the job's status says what it waits for.
TEST_F(BackendRunTest, EveryTryOfTheWaitForTheDaemonIsTracedAndAnnounced)
{
    zvtest::writePrefs("TEBSysNameMode = 3\nDNSMachineID = ws-042.example\n");
    TestBackend backend;
    backend.waitTiming = {.firstDelay = std::chrono::milliseconds(20), .limit = std::chrono::seconds(1)};
    EXPECT_EQ(runJob(backend, "Report"), kZVCupsExitHoldJob);
    std::string const status = backend.status.text();
    EXPECT_TRUE(status.starts_with("STATE: +connecting-to-device\nINFO: Waiting for the local print routing service "
                                   "(no connection on 127.0.0.1:2938); next try in 1 s\n"))
        << status;
    EXPECT_TRUE(status.ends_with("STATE: -connecting-to-device\nERROR: Unable to print job to printer: the local print "
                                 "routing service did not answer for 1 s (no connection on 127.0.0.1:2938). The job "
                                 "is held: start the service, then release it with 'lp -i 12 -H resume' (or cancel "
                                 "it).\n"))
        << status;
    std::vector<std::string> messages;
    for (zvtest::TraceLine const& line : lines())
        messages.push_back(line.message);
    auto const count = [&](std::string const& text) { return std::count(messages.begin(), messages.end(), text); };
    long const tries = count("Can't connect to TEB.");
    EXPECT_GE(tries, 4);
    EXPECT_EQ(count("Attempt 1: Waiting for the local print routing service (no connection on 127.0.0.1:2938); next "
                    "try in 1 s"),
              1);
    EXPECT_TRUE(zvtest::traceHas(lines(), "m_ulLastErrorCode = "));
}

// Root is given up before the daemon is asked anything: the reserved
// ports stay only for a queue that LPR may serve, and a job that cannot
// give root up ends before it talks to anyone.
// Where cupsd did not check who submitted the job, the job is held before
// anything else happens, with one line that names the destination the job
// was sent to (its class, when it went to one) and the command that mends
// it; only a key of root's own preferences lets it go on as before. Where
// cupsd named no policy, or did not answer within the wait, the line says
// so and how to release the job, and gives no advice to change a policy;
// a cancel during the wait ends the job and nothing else.
TEST_F(BackendRunTest, AJobWhereCupsdDidNotCheckTheSubmitterIsHeldWithTheMend)
{
    auto const held = [](std::string const& kind, std::string const& name, std::string const& policy) {
        return "ERROR: Job held: " + kind + " '" + name + "' " + policy +
               ", so the job's user 'alice' is not believed; mend it with 'lpadmin -p " + name +
               " -o printer-op-policy=authenticated' and print again"
               " (cancel its jobs, never move them: cupsd cannot show where a moved job came from)\n";
    };
    std::string const notChecking = "does not authenticate who submits (printer-op-policy 'default')";
    std::string const waitLine = "the print scheduler (cupsd) did not answer for 1 d (no whole answer in time). The "
                                 "job is held: start the service, then release it with 'lp -i 12 -H resume' (or "
                                 "cancel it).";
    ZVQueuePolicyAnswer const noAnswer{ZVPolicyReply::kNoAnswer, {}, waitLine};
    ZVQueuePolicyAnswer const cancelled{ZVPolicyReply::kCancelled, {}, {}};
    struct Case
    {
        char const* prefs;
        ZVQueuePolicyAnswer answer;
        char const* className; // null: the job did not go to a class
        std::string status;
        long result;
    } const cases[] = {
        {"", zvtest::named("authenticated"), nullptr, kNoDaemon, kZVCupsExitHoldJob},
        {"", zvtest::named("authenticated"), "Floors", kNoDaemon, kZVCupsExitHoldJob},
        {"", zvtest::named("default"), nullptr, held("queue", "Floor_2", notChecking), kZVCupsExitHoldJob},
        {"", zvtest::named("default"), "Floors", held("class", "Floors", notChecking), kZVCupsExitHoldJob},
        {"", zvtest::named("default"), "", held("queue", "Floor_2", notChecking), kZVCupsExitHoldJob},
        {"", zvtest::named(""), "Floors",
         "ERROR: Job held: cupsd named no printer-op-policy for class 'Floors' (cupsd refused the question with IPP "
         "status 0x0406), so the job's user 'alice' is not believed; release it with 'lp -i 12 -H resume' (or "
         "cancel it).\n",
         kZVCupsExitHoldJob},
        {"", noAnswer, nullptr,
         "ERROR: The job's user 'alice' could not be checked at queue 'Floor_2': " + waitLine + "\n",
         kZVCupsExitHoldJob},
        {"", cancelled, nullptr, "", kZVCupsExitOK},
        {"TrustUnauthenticatedQueues = true\n", zvtest::named("default"), "Floors", kNoDaemon, kZVCupsExitHoldJob},
        {"TrustUnauthenticatedQueues = true\n", zvtest::named(""), nullptr, kNoDaemon, kZVCupsExitHoldJob},
        {"TrustUnauthenticatedQueues = true\n", noAnswer, nullptr, kNoDaemon, kZVCupsExitHoldJob},
        {"TrustUnauthenticatedQueues = true\n", cancelled, nullptr, "", kZVCupsExitOK},
        {"TrustUnauthenticatedQueues = yes\n", zvtest::named("default"), nullptr, held("queue", "Floor_2", notChecking),
         kZVCupsExitHoldJob},
    };
    zvtest::ScopedEnv const printer("PRINTER", "Floor_2");
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.prefs) + " / " + c.answer.policy + c.answer.text + " / " +
                     (c.className != nullptr ? c.className : "-"));
        zvtest::writePrefs(c.prefs);
        zvtest::ScopedEnv const className("CLASS", c.className);
        TestBackend backend;
        backend.policyAnswer = c.answer;
        EXPECT_EQ(runJob(backend, "Report"), c.result);
        EXPECT_EQ(backend.status.text(), c.status);
        bool const toClass = c.className != nullptr && *c.className != '\0';
        EXPECT_EQ(backend.askedDestination.name, toClass ? c.className : "Floor_2");
        EXPECT_EQ(backend.askedDestination.kind, toClass ? ZVDestinationKind::kClass : ZVDestinationKind::kPrinter);
        // A job held for its user or cancelled never started: root was never
        // given up for it.
        EXPECT_EQ(backend.limits.empty(), c.status != kNoDaemon);
    }
}

TEST_F(BackendRunTest, AJobGivesUpRootBeforeTheDaemonKeepingThePortsOnlyForLpr)
{
    zvtest::writePrefs("TEBSysNameMode = 3\nDNSMachineID = ws-042.example\n");
    struct Case
    {
        char const* uri;
        bool limitFails;
        ZVBackendRights kept;
        char const* status;
    } const cases[] = {
        {kBackendURI, false, ZVBackendRights::kNone, nullptr},
        {"zvpmon://10.0.0.5:515/P1/lpq/HP/M1/0", false, ZVBackendRights::kReservedPorts, nullptr},
        {kBackendURI, true, ZVBackendRights::kNone,
         "ERROR: Unable to print job to printer: can't give up the rights of root\n"},
    };
    for (Case const& c : cases) {
        TestBackend backend;
        backend.limitFails = c.limitFails;
        ASSERT_TRUE(checkArgs(backend, {c.uri, "12", "alice", "Report", "1", ""}));
        EXPECT_EQ(backend.Run(), c.status != nullptr ? kZVCupsExitFailed : kZVCupsExitHoldJob) << c.uri;
        EXPECT_EQ(backend.limits, std::vector<ZVBackendRights>{c.kept}) << c.uri;
        if (c.status != nullptr)
            EXPECT_EQ(backend.status.text(), c.status);
        else
            EXPECT_TRUE(failedForNoDaemon(backend.status.text())) << backend.status.text();
    }
}

TEST_F(BackendRunTest, LocalHostnameIsTheSystemNameOfThePreferences)
{
    zvtest::writePrefs("TEBSysNameMode = 3\nDNSMachineID = ws-042.example\n");
    std::wstring name = L"unchanged";
    LookupLocalHostname(name);
    EXPECT_EQ(name, L"ws-042.example");
    EXPECT_TRUE(zvtest::traceHas(lines(), "strLocalHostName = 'ws-042.example'."));
}

} // namespace
