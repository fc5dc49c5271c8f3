// The capture backend against the routing daemon and the login controller
// peers on their fixed ports, in a private network namespace: how each end
// of a job leaves the daemon (a registration that no whole upload completed
// is ended there, one that never came needs no end) and which exit status
// CUPS hears for it; and, in process with a scripted controller, the one
// end the login controller hears.
#include "BackendTestSupport.h"
#include "ChildProcess.h"
#include "FakeLoginDialogue.h"
#include "LoopbackListener.h"
#include "PeerRun.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVBackendAttempt.h"
#include "ZVCupsSignals.h"
#include "ZVDeliveredJobNote.h"
#include "ZVPipeConstants.h"
#include "ZVResultCodes.h"
#include "ZVSignalWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <pthread.h>
#include <pwd.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using zvkumirotest::Peer;

constexpr char kProgram[] = ZVPMON_PATH;
constexpr char kNamed[] = "TEBSysNameMode = 3\nDNSMachineID = ws-042.example\n";
// The address of an interface that does not exist: no name at all.
constexpr char kNameless[] = "TEBSysNameMode = 1\nIPAddrInterfaceName = zvnone0\n";
constexpr char kOptions[] = "job-uuid=urn:uuid:6e780197-817b-3336-5e5a-2e6df525cc04";

struct EndCase
{
    char const* name;
    char const* prefs;
    char const* daemon; // the routing daemon's script
    int status;
    char const* error; // held by the one ERROR line; none for a job that printed
    bool registered;
    bool ended; // EndJob for the registration, as abandoned
};

// The notes in the folder, each with whether it holds anything; a verdict
// on the job's user without its time, which goes by the job's admission.
std::vector<std::pair<std::string, bool>> notesIn(std::string const& folder)
{
    std::vector<std::pair<std::string, bool>> found;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_directory())
            continue;
        std::string name = entry.path().filename().string();
        if (name.starts_with("believed-"))
            name.erase(name.rfind('-'));
        found.emplace_back(std::move(name), entry.file_size() != 0);
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(ZVPMonJobEnd, EveryEndLeavesOneRecordAtTheDaemonAndACupsStatus)
{
    passwd const* const lp = ::getpwnam("lp");
    if (::geteuid() != 0 || lp == nullptr)
        GTEST_SKIP() << "needs root and the user lp";
    EndCase const cases[] = {
        {"printed whole", kNamed, "{}", 0, nullptr, true, false},
        {"the daemon refuses the job information", kNamed,
         R"({"rpc": {"AddJobInfo": {"values": {"RetVal": 9, "Message": "No info"}}}})", 5,
         "can't set Additional Job Info for print job. errCode = 9 errMsg = 'No info'.", true, true},
        // Held after its registration ended: a release sends it again whole.
        {"the daemon stops taking the data", kNamed,
         R"({"faults": [{"on": "content", "action": "refuse", "status": 500}]})", 3,
         "Unable to print job to printer: the local print routing service stopped taking the job (Error when "
         "submitting job data.). The job is held with all its data, to be sent again from the start: release it "
         "with 'lp -i 5 -H resume' (or cancel it).",
         true, true},
        // No answer at all: the daemon went away after it took the printer.
        {"the daemon never answers the registration", kNamed,
         R"({"faults": [{"on": "RegisterJob", "times": 100, "action": "drop"}]})", 3,
         "can't register print job. The local print routing service does not answer. The job is held: start the "
         "service, then release it with 'lp -i 5 -H resume' (or cancel it).",
         false, false},
        // An answer a byte a second is no answer: held at the request's
        // limit, not cancelled as a refusal.
        {"the daemon dribbles its answer to the registration", kNamed,
         R"({"faults": [{"on": "RegisterJob", "action": "dribble", "seconds": 1}]})", 3,
         "can't register print job. The local print routing service did not answer within 15 s. The job is held: "
         "start the service, then release it with 'lp -i 5 -H resume' (or cancel it).",
         true, false},
        {"the daemon never answers the job information", kNamed,
         R"({"faults": [{"on": "AddJobInfo", "times": 100, "action": "drop"}]})", 3,
         "can't set Additional Job Info for print job. The local print routing service does not answer.", true, true},
        {"the daemon refuses the registration", kNamed,
         R"({"rpc": {"RegisterJob": {"values": {"RetVal": 7, "Message": "Quota spent"}}}})", 5,
         "can't register print job. errCode = 7 errMsg = 'Quota spent'.", false, false},
        {"a tracked job without a workstation name", kNameless, "{}", 3,
         "set DNSMachineID (with TEBSysNameMode = 3) in the shared preferences, then release the held job", false,
         false},
        {"a passthrough job without a workstation name", kNameless, R"({"tracking": {"mode": "Passthrough"}})", 0,
         nullptr, false, false},
    };
    zvtest::TempDir const folder;
    std::string const document = folder.file("job.ps");
    zvtest::writeFile(document, std::string(600000, 'x'));
    zvtest::ScopedEnv const printer("PRINTER", "Floor_2");
    // The scheduler that started the job, as cupsd names its socket.
    zvtest::TempDir const schedulerFolder;
    std::string const socket = schedulerFolder.file("cups.sock");
    zvtest::PeerProcess const scheduler({ZV_TEST_PYTHON, ZV_TEST_PEERS_DIR "/ipp_scheduler.py", "--socket", socket,
                                         "--answers", R"(["authenticated"])", "--user", "root", "--ready-file",
                                         schedulerFolder.file("ready")},
                                        schedulerFolder.file("ready"));
    ASSERT_TRUE(scheduler.ready());
    zvtest::ScopedEnv const server("CUPS_SERVER", socket.c_str());
    for (EndCase const& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::writePrefs(std::string(c.prefs) + zvtest::kTrustEveryDestination);
        Peer daemon("routing_daemon.py", c.daemon);
        ASSERT_TRUE(daemon.ready());
        zvtest::TempDir const loginFolder;
        zvtest::PeerProcess const login({ZV_TEST_PYTHON, ZV_TEST_PEERS_DIR "/login_controller.py", "--ready-file",
                                         loginFolder.file("ready"), "--answer", "CancelType=0", "--answer",
                                         "Account=jdoe", "--answer", R"(CombinedJobInfo={"Project": "R&D"})"},
                                        loginFolder.file("ready"));
        ASSERT_TRUE(login.ready());
        zvtest::LoopbackListener raw({zvtest::ListenerStep::accept(), zvtest::ListenerStep::read(600000)});
        std::string const uri = "zvpmon://127.0.0.1:" + std::to_string(raw.port()) + "/Floor%202//HP/M1/0";
        zvtest::ChildResult const result =
            zvtest::runChild(kProgram, {uri, "5", "root", "Report", "1", kOptions, document});
        EXPECT_EQ(result.exitStatus, c.status) << result.err;
        if (c.error != nullptr) {
            EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
            EXPECT_EQ(result.err.find("ERROR:"), result.err.rfind("ERROR:")) << result.err;
        } else {
            EXPECT_EQ(result.err.find("ERROR:"), std::string::npos) << result.err;
        }
        std::vector<std::string> const registered = daemon.log("job_registered");
        ASSERT_EQ(registered.size(), c.registered ? 1u : 0u);
        std::vector<std::string> const ended = daemon.log("job_ended");
        if (c.ended) {
            EXPECT_EQ(ended, daemon.log("job_ended", {"\"vok_job_id\": 1001", "\"disposition\": 1"}));
        }
        EXPECT_EQ(ended.size(), c.ended ? 1u : 0u);
        // The registration ended, or the job whole: nothing for a later run,
        // so the run's note went with it; the belief in the user goes with
        // the job, which only a held one outlives; no wait for the user's
        // controller ran out; and the queue's settings as the run saw them
        // stay for the runs after a restart.
        std::vector<std::pair<std::string, bool>> left{{"deadline-root", false}, {"settings-printer-floor_2", true}};
        if (c.status == kZVCupsExitHoldJob)
            left.insert(left.begin(), {"believed-5", false});
        EXPECT_EQ(notesIn(zvBackendAttemptFolder()), left);
        // A job that reached its peer whole is noted as delivered, for a run
        // of it after a restart; the next case's job is another job.
        std::string const delivered = zvBackendAttemptFolder() + "/" + kDeliveredFolder;
        EXPECT_EQ(notesIn(delivered).size(), c.status == 0 ? 1u : 0u);
        for (auto const& entry : std::filesystem::directory_iterator(zvBackendAttemptFolder()))
            if (entry.path().filename().string().starts_with("believed-"))
                std::filesystem::remove(entry.path());
        for (auto const& entry : std::filesystem::directory_iterator(delivered))
            std::filesystem::remove(entry.path());
    }
    zvtest::writePrefs("");
}

struct ToldCase
{
    char const* name;
    char const* daemon; // the routing daemon's script
    long status;
    std::vector<std::string> told; // all the login controller heard, its request first
    bool unreadable = false;       // the print file is a folder, whose every read fails
    bool cancelWithAnswer = false; // SIGTERM as the controller's answer comes
    bool cancelInUpload = false;   // SIGTERM while the daemon holds back its answer to the first piece
};

class ZVPMonControllerEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root, whose routing daemon alone the backend trusts";
        zvtest::writeFile(m_document, std::string(600000, 'x'));
        zvtest::writePrefs(std::string(kNamed) + zvtest::kTrustEveryDestination);
    }
    void TearDown() override
    {
        zvtest::writePrefs("");
        gError = 0;
        // A SIGTERM also marked the self-pipe, which would end later waits at once.
        zvSignalWakeClear();
        std::signal(SIGTERM, SIG_DFL);
    }

    // The job of alice on queue "Floor 2", tracked by the daemon, with the
    // policy cupsd names for it; the controller's answer carries a release
    // key and job information.
    // The exit status, and the job's status lines.
    std::pair<long, std::string>
    runJob(ToldCase const& c, zvtest::FakeLoginDialogue& controller,
           ZVQueuePolicyAnswer const& policy = zvtest::named(kZVAuthenticatedOpPolicy)) const
    {
        controller.jobInfo = {{"Project", "R&D"}};
        if (c.cancelWithAnswer)
            controller.onAnswer = [] { gError = kPipe_JobCancelledErr; };
        zvtest::TestBackend backend(controller);
        backend.policyAnswer = policy;
        EXPECT_TRUE(zvtest::checkArgs(backend, {"zvpmon://127.0.0.1:9100/Floor%202//HP/M1/0", "5", "alice", "Report",
                                                "1", kOptions, c.unreadable ? m_folder.path() : m_document}));
        long const status = backend.Run();
        return {status, backend.status.text()};
    }

    zvtest::TempDir const m_folder;
    std::string const m_document = m_folder.file("job.ps");
};

// A job the controller answered ends there once: done when it was handed on
// whole, else one cancel, with code 0 for a cancel and otherwise the
// failure's code and the job's error line, for a job held as for one that
// failed; a job the controller never answered hears nothing.
TEST_F(ZVPMonControllerEnd, EveryJobTheControllerAnsweredHearsExactlyOneEnd)
{
    std::string const login = "Login alice 127.0.0.1 Floor 2 [] Report";
    std::string const connectionFailed = std::to_string(eRC_ConnectionFailed);
    ToldCase const cases[] = {
        {"printed whole", "{}", kZVCupsExitOK, {login, "JobID 17 1001", "JobDone 17"}},
        {"cancelled with the answer", "{}", kZVCupsExitOK, {login, "JobCancel 17 0 "}, false, true},
        {"cancelled during the upload",
         R"({"faults": [{"on": "content", "action": "delay", "seconds": 2}]})",
         kZVCupsExitOK,
         {login, "JobID 17 1001", "JobCancel 17 0 "},
         false,
         false,
         true},
        {"the daemon refuses the registration",
         R"({"rpc": {"RegisterJob": {"values": {"RetVal": 7, "Message": "Quota spent"}}}})",
         kZVCupsExitCancelJob,
         {login, "JobCancel 17 7 ERROR: can't register print job. errCode = 7 errMsg = 'Quota spent'.\n"}},
        {"the daemon refuses the job information",
         R"({"rpc": {"AddJobInfo": {"values": {"RetVal": 9, "Message": "No info"}}}})",
         kZVCupsExitCancelJob,
         {login, "JobID 17 1001",
          "JobCancel 17 9 ERROR: can't set Additional Job Info for print job. errCode = 9 errMsg = 'No info'.\n"}},
        {"the daemon never answers the registration",
         R"({"faults": [{"on": "RegisterJob", "times": 100, "action": "drop"}]})",
         kZVCupsExitHoldJob,
         {login, "JobCancel 17 " + connectionFailed +
                     " ERROR: can't register print job. The local print routing service does not answer. The job "
                     "is held: start the service, then release it with 'lp -i 5 -H resume' (or cancel it).\n"}},
        {"the daemon stops taking the data",
         R"({"faults": [{"on": "content", "action": "refuse", "status": 500}]})",
         kZVCupsExitHoldJob,
         {login, "JobID 17 1001",
          "JobCancel 17 1 ERROR: Unable to print job to printer: the local print routing service stopped taking the "
          "job (Error when submitting job data.). The job is held with all its data, to be sent again from the "
          "start: release it with 'lp -i 5 -H resume' (or cancel it).\n"}},
        {"the print data unreadable",
         "{}",
         kZVCupsExitFailed,
         {login, "JobID 17 1001", "JobCancel 17 21 ERROR: Can't read the print data: Is a directory\n"},
         true},
        // Held before the controller is asked: there is nothing to tell it.
        {"the daemon never takes the printer",
         R"({"faults": [{"on": "register", "times": 100, "action": "refuse", "status": 500}]})",
         kZVCupsExitHoldJob,
         {}},
    };
    for (ToldCase const& c : cases) {
        SCOPED_TRACE(c.name);
        Peer daemon("routing_daemon.py", c.daemon);
        ASSERT_TRUE(daemon.ready());
        zvtest::FakeLoginDialogue controller;
        std::optional<std::thread> canceller;
        if (c.cancelInUpload) {
            canceller.emplace([&daemon, job = ::pthread_self()] {
                EXPECT_TRUE(daemon.awaitLog("fault"));
                ::pthread_kill(job, SIGTERM);
            });
        }
        auto const [status, lines] = runJob(c, controller);
        EXPECT_EQ(status, c.status);
        if (canceller)
            canceller->join();
        EXPECT_EQ(controller.calls, c.told);
        if (c.cancelWithAnswer || c.cancelInUpload) {
            EXPECT_TRUE(lines.ends_with("INFO: Print job cancelled\n")) << "a cancel is the job's last line: " << lines;
        }
        gError = 0;
        zvSignalWakeClear();
    }
}

// Once a wait for alice's controller ran out, in a job of either backend,
// her next tracked job is held at once with the line of the job that
// waited, but for its own job id; her controller is not asked.
TEST_F(ZVPMonControllerEnd, AWaitForTheControllerThatRanOutInEitherBackendHoldsTheUsersNextJobAtOnce)
{
    using namespace std::chrono_literals;
    std::string const note = zvBackendAttemptFolder() + "/" + zvPipeDeadlineNoteName("alice");
    Peer daemon("routing_daemon.py", "{}");
    ASSERT_TRUE(daemon.ready());
    ToldCase const job{"held at once", "{}", kZVCupsExitHoldJob, {}};

    // As a zvtrans job of hers whose search met silent ports left it.
    std::string const silent = "a program of that user took the connection on port 1953 and did not answer in time";
    ASSERT_TRUE(ZVPipe_DeadlineNote("alice", ZVJobUserTrust::kAuthenticated, zvBackendAttemptFolder())
                    .Note({ZVPipe_HoldCause::kNotConnected, silent, std::chrono::system_clock::now(), 99s}));
    zvtest::FakeLoginDialogue controller;
    auto const [status, lines] = runJob(job, controller);
    EXPECT_EQ(status, kZVCupsExitHoldJob);
    EXPECT_TRUE(lines.ends_with("ERROR: Unable to connect to Login Controller of user 'alice': " + silent +
                                ". The job is held: release it with 'lp -i 5 -H resume' (or cancel it).\n"))
        << lines;
    EXPECT_EQ(lines.find("Connecting to Login Controller"), std::string::npos) << lines;
    EXPECT_EQ(controller.calls, std::vector<std::string>{});

    // A zvpmon job of hers whose controller took it and never answered.
    std::filesystem::remove(note);
    zvtest::FakeLoginDialogue silentController;
    silentController.answers = false;
    silentController.failureReason = "the print prompt went unanswered for 15 s";
    silentController.runOutLimit = 15s;
    std::string const unanswered = "ERROR: No answer from Login Controller of user 'alice': the print prompt went "
                                   "unanswered for 15 s. The job is held: release it with 'lp -i 5 -H resume' (or "
                                   "cancel it).\n";
    EXPECT_TRUE(runJob(job, silentController).second.ends_with(unanswered));
    zvtest::FakeLoginDialogue answering;
    auto const [heldAgain, linesAgain] = runJob(job, answering);
    EXPECT_EQ(heldAgain, kZVCupsExitHoldJob);
    EXPECT_TRUE(linesAgain.ends_with(unanswered)) << linesAgain;
    EXPECT_EQ(answering.calls, std::vector<std::string>{});
    std::filesystem::remove(note);
}

// Under root's TrustUnauthenticatedQueues (this suite's preferences) a
// queue that does not authenticate prints as whoever the submitter names:
// such a job's wait for alice's controller that ran out leaves no note that
// would hold her jobs, and the note her own job left does not hold it.
TEST_F(ZVPMonControllerEnd, AJobBelievedOnlyByTheAdministratorsSettingNeitherLeavesNorHeedsTheUsersNote)
{
    using namespace std::chrono_literals;
    std::string const note = zvBackendAttemptFolder() + "/" + zvPipeDeadlineNoteName("alice");
    std::filesystem::remove(note);
    Peer daemon("routing_daemon.py", "{}");
    ASSERT_TRUE(daemon.ready());
    ZVQueuePolicyAnswer const unauthenticated = zvtest::named("default");

    std::string const silent = "a program of that user took the connection on port 1953 and did not answer in time";
    zvtest::FakeLoginDialogue absent;
    absent.reachable = false;
    absent.failureReason = silent;
    absent.runOutLimit = 99s;
    EXPECT_EQ(runJob({"held", "{}", kZVCupsExitHoldJob, {}}, absent, unauthenticated).first, kZVCupsExitHoldJob);
    EXPECT_FALSE(std::filesystem::exists(note));

    ASSERT_TRUE(ZVPipe_DeadlineNote("alice", ZVJobUserTrust::kAuthenticated, zvBackendAttemptFolder())
                    .Note({ZVPipe_HoldCause::kNotConnected, silent, std::chrono::system_clock::now(), 99s}));
    std::string const noted = zvtest::readAll(note);
    zvtest::FakeLoginDialogue answering;
    auto const [status, lines] = runJob({"printed", "{}", kZVCupsExitOK, {}}, answering, unauthenticated);
    EXPECT_EQ(status, kZVCupsExitOK) << lines;
    ASSERT_FALSE(answering.calls.empty());
    EXPECT_EQ(answering.calls.front(), "Login alice 127.0.0.1 Floor 2 [] Report");
    EXPECT_EQ(zvtest::readAll(note), noted);
    std::filesystem::remove(note);
}

// A tracked job that meets a routing daemon it cannot use yet waits for it
// inside the job, as the job's status lines say, and the daemon hears of
// the job only once it can take it.
class ZVPMonDaemonWait : public ::testing::Test
{
protected:
    static constexpr char kWaiting[] = "INFO: Waiting for the local print routing service (";

    void SetUp() override
    {
        if (::geteuid() != 0 || ::getpwnam("lp") == nullptr)
            GTEST_SKIP() << "needs root and the user lp";
        zvtest::writeFile(m_document, std::string(300000, 'x'));
        zvtest::writePrefs(std::string(kNamed) + zvtest::kTrustEveryDestination);
        m_login.emplace(std::vector<std::string>{ZV_TEST_PYTHON, ZV_TEST_PEERS_DIR "/login_controller.py",
                                                 "--ready-file", m_folder.file("login.ready"), "--log",
                                                 m_folder.file("login.jsonl"), "--answer", "CancelType=0", "--answer",
                                                 "Account=jdoe"},
                        m_folder.file("login.ready"));
        ASSERT_TRUE(m_login->ready());
    }
    void TearDown() override { zvtest::writePrefs(""); }

    std::vector<std::string> jobArguments() const
    {
        return {"zvpmon://127.0.0.1:9100/Floor%202//HP/M1/0", "5", "root", "Report", "1", kOptions, m_document};
    }
    static std::size_t storedWhole(Peer const& daemon) { return daemon.log("job_stored", {"\"size\": 300000"}).size(); }
    std::vector<std::string> loginRequests() const
    {
        std::vector<std::string> found;
        for (auto const& line : zvtest::readLines(m_folder.file("login.jsonl")))
            if (line.find("\"event\": \"request\"") != std::string::npos)
                found.push_back(line);
        return found;
    }

    zvtest::TempDir const m_folder;
    std::string const m_document = m_folder.file("job.ps");
    std::optional<zvtest::PeerProcess> m_login;
};

TEST_F(ZVPMonDaemonWait, ADaemonThatDidNotTakeThePrinterIsAskedAgainAndTheJobPrintsOnce)
{
    Peer daemon("routing_daemon.py", R"({"faults": [{"on": "register", "action": "refuse", "status": 500}]})");
    ASSERT_TRUE(daemon.ready());
    zvtest::ChildResult const result = zvtest::runChild(kProgram, jobArguments());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(result.err.starts_with(std::string("STATE: +connecting-to-device\n") + kWaiting +
                                       "it did not take the printer: Printer registration request failed.); next "
                                       "try in 1 s\nSTATE: -connecting-to-device\n"))
        << result.err;
    EXPECT_EQ(result.err.find("ERROR:"), std::string::npos) << result.err;
    EXPECT_EQ(daemon.log("job_registered").size(), 1u);
    EXPECT_EQ(storedWhole(daemon), 1u);
}

TEST_F(ZVPMonDaemonWait, AHolderOfTheDaemonsPortIsWaitedOutAndTheJobPrintsOnceTheDaemonIsBack)
{
    std::vector<std::string> const asNobody = zvtest::pythonAsUser("nobody", ZV_TEST_PYTHON);
    if (asNobody.empty())
        GTEST_SKIP() << "needs the user nobody and a Python it can run";
    std::optional<Peer> holder(std::in_place, "routing_daemon.py", "{}", std::vector<std::string>{}, asNobody);
    ASSERT_TRUE(holder->ready());
    zvtest::ChildProcess job(kProgram, jobArguments());
    ASSERT_TRUE(holder->awaitLog("connected"));
    holder.reset();
    Peer daemon("routing_daemon.py", "{}");
    ASSERT_TRUE(daemon.ready());
    zvtest::ChildResult const result = job.wait();
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.err.find(std::string(kWaiting) + "The local service at 127.0.0.1:2938 is held by uid "),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("ERROR:"), std::string::npos) << result.err;
    EXPECT_EQ(daemon.log("job_registered").size(), 1u);
    EXPECT_EQ(storedWhole(daemon), 1u);
}

// cupsd cancels with SIGTERM: the wait ends at once, and neither the daemon
// nor the login controller has heard of the job.
TEST_F(ZVPMonDaemonWait, ACancelDuringTheWaitEndsTheJobAtOnceWithNothingRegistered)
{
    Peer daemon("routing_daemon.py",
                R"({"faults": [{"on": "register", "times": 1000, "action": "refuse", "status": 500}]})");
    ASSERT_TRUE(daemon.ready());
    zvtest::ChildProcess job(kProgram, jobArguments());
    ASSERT_TRUE(daemon.awaitLog("fault"));
    auto const cancelled = std::chrono::steady_clock::now();
    zvtest::ChildResult const result = job.stop(SIGTERM);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(1));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // A cancel during the first try comes before the queue's reason is set;
    // one set is cleared.
    EXPECT_TRUE(result.err.ends_with("INFO: Print job cancelled\n")) << result.err;
    EXPECT_EQ(result.err.find("STATE: +connecting-to-device") == std::string::npos,
              result.err.find("STATE: -connecting-to-device") == std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("ERROR:"), std::string::npos) << result.err;
    EXPECT_EQ(daemon.log("job_registered"), std::vector<std::string>{});
    EXPECT_EQ(daemon.log("metadata"), std::vector<std::string>{});
    EXPECT_EQ(loginRequests(), std::vector<std::string>{});
}

} // namespace
