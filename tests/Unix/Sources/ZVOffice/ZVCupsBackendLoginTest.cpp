// The tracked job's dialogue with the login controller of its user, with a
// scripted controller in the pipe's place: what the backend makes of each
// answer, and the words of a job it holds.
#include "BackendTestSupport.h"
#include "FakeLoginDialogue.h"
#include "LocalVOKClient.h"
#include "TraceFileFixture.h"
#include "ZVCupsSignals.h"
#include "ZVPipe_Timing.h"

namespace {

using zvtest::FakeLoginDialogue;
using zvtest::TestBackend;

constexpr char kConnecting[] = "INFO: Connecting to Login Controller\n";
constexpr char kHowToRelease[] = "The job is held: release it with 'lp -i 12 -H resume' (or cancel it).";

class BackendLoginTest : public zvtest::TraceFileTest
{
protected:
    void SetUp() override
    {
        zvtest::TraceFileTest::SetUp();
        ZVPipe_Timing timing;
        timing.userAnswerLimit = std::chrono::seconds(15);
        zvPipeSetTiming(timing);
    }
    void TearDown() override
    {
        zvPipeSetTiming(ZVPipe_Timing{});
        gError = 0;
        zvtest::TraceFileTest::TearDown();
    }

    // The job 12 of alice on printer P1, asked of m_controller; no routing
    // daemon is reached on any of these ways.
    long talk(TestBackend& backend)
    {
        EXPECT_TRUE(checkArgs(backend, {zvtest::kBackendURI, "12", "alice", "Report", "1", ""}));
        LocalVOKClient client("127.0.0.1");
        return backend.zvTalk2LoginController(client);
    }

    FakeLoginDialogue m_controller;
};

struct LoginCase
{
    char const* name;
    bool reachable;
    bool answers;
    std::string failureReason; // what the pipe knows of a failed exchange
    EPipe_CancelType cancelType;
    std::string reason; // the controller's, with its answer
    long result;
    std::string status;
    std::string failure;
};

TEST_F(BackendLoginTest, EachAnswerEndsTheAskingAsTheOtherBackendWouldAndAHeldJobSaysHowToReleaseIt)
{
    std::string const unanswered = "No answer from Login Controller of user 'alice': the print prompt went "
                                   "unanswered for 15 s. " +
                                   std::string(kHowToRelease);
    LoginCase const cases[] = {
        {"no controller", false, true, "", ePipe_CancelType_Proceed, "", ZVCupsBackend::kLoginHeld, kConnecting,
         "Unable to connect to Login Controller of user 'alice'. The job is held: start the Login Controller, then "
         "release it with 'lp -i 12 -H resume' (or cancel it)."},
        {"every place taken", false, true, "it refused the connection: other connections hold all its places",
         ePipe_CancelType_Proceed, "", ZVCupsBackend::kLoginHeld, kConnecting,
         "Unable to connect to Login Controller of user 'alice': it refused the connection: other connections hold "
         "all its places. " +
             std::string(kHowToRelease)},
        // The pipe's own wait ran out, or the controller said at once that
        // nobody answers: one event, one line.
        {"own wait ran out", true, false, zvPipeUnansweredReason(std::chrono::seconds(15)), ePipe_CancelType_Proceed,
         "", ZVCupsBackend::kLoginHeld, kConnecting, unanswered},
        {"nobody answers", true, true, "", ePipe_CancelType_Unanswered, "", ZVCupsBackend::kLoginHeld, kConnecting,
         unanswered},
        // The controller's reason arrives as the user reads it, on one line.
        {"held by the controller", true, true, "", ePipe_CancelType_Held,
         "Your home folder is full.\nFree some space on it.\n", ZVCupsBackend::kLoginHeld, kConnecting,
         "Login Controller of user 'alice' could not prepare the job: Your home folder is full. Free some space on "
         "it. " +
             std::string(kHowToRelease)},
        {"held without a reason", true, true, "", ePipe_CancelType_Held, "", ZVCupsBackend::kLoginHeld, kConnecting,
         "Login Controller of user 'alice' could not prepare the job. " + std::string(kHowToRelease)},
        {"user cancelled", true, true, "", ePipe_CancelType_UserCancelled, "", ZVCupsBackend::kLoginCancelled,
         std::string(kConnecting) + "INFO: Print job cancelled\n", ""},
        {"refused", true, true, "", ePipe_CancelType_Error, "", ZVCupsBackend::kLoginRefused,
         std::string(kConnecting) + "INFO: Print job cancelled because of error\n", ""},
    };
    for (LoginCase const& c : cases) {
        SCOPED_TRACE(c.name);
        m_controller = FakeLoginDialogue();
        m_controller.reachable = c.reachable;
        m_controller.answers = c.answers;
        m_controller.failureReason = c.failureReason;
        m_controller.cancelType = c.cancelType;
        m_controller.reason = c.reason;
        TestBackend backend(m_controller);
        EXPECT_EQ(talk(backend), c.result);
        EXPECT_EQ(backend.status.text(), c.status);
        EXPECT_EQ(backend.FailureLine(), c.failure);
        EXPECT_EQ(m_controller.calls, std::vector<std::string>{"Login alice 127.0.0.1 P1 [] Report"});
        EXPECT_EQ(m_controller.cupsJobId, 12u) << "cupsd's id goes with the request";
    }
}

// A SIGTERM while the user answers: the controller hears of the cancel,
// CUPS of a cancelled job, and nothing is held.
TEST_F(BackendLoginTest, ASigtermWhileTheUserAnswersCancelsTheJobAtTheController)
{
    for (bool const answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "no answer");
        m_controller = FakeLoginDialogue();
        m_controller.answers = answered;
        m_controller.onAnswer = [] { gError = kPipe_JobCancelledErr; };
        if (!answered)
            gError = kPipe_JobCancelledErr;
        TestBackend backend(m_controller);
        EXPECT_EQ(talk(backend), ZVCupsBackend::kLoginCancelled);
        EXPECT_EQ(backend.status.text(), std::string(kConnecting) + "INFO: Print job cancelled\n");
        EXPECT_EQ(backend.FailureLine(), "");
        std::vector<std::string> expected{"Login alice 127.0.0.1 P1 [] Report"};
        if (answered)
            expected.push_back("JobCancel 17 0 ");
        EXPECT_EQ(m_controller.calls, expected);
        gError = 0;
    }
}

} // namespace
