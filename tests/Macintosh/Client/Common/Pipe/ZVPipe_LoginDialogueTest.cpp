// The held job's line: one line whatever the reason holds, and always with
// the way to release the job, however long the controller's reason is; and
// the user's later jobs once a wait for the controller ran out.
#include "ZVPipe_LoginDialogue.h"
#include "CapturedStream.h"
#include "FakeLoginDialogue.h"
#include "TempDir.h"
#include "ZVCupsReporter.h"
#include "ZVCupsSignals.h"
#include "ZVJobUserRule.h"
#include "ZVPipeConstants.h"
#include "ZVPipe_DeadlineNote.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <unistd.h>

namespace {

using zvtest::FakeLoginDialogue;

struct HeldLineCase
{
    char const* name;
    ZVPipe_HoldCause cause;
    std::string user;
    unsigned long cupsJobId;
    std::string reason;
    std::string line;
};

TEST(ZVPipeHeldJobLine, SaysWhyOnOneLineAndHowToReleaseTheJob)
{
    HeldLineCase const cases[] = {
        {"gone after its answer", ZVPipe_HoldCause::kConnectionLost, "bob", 7, "",
         "Lost the connection to Login Controller of user 'bob'. The job is held: start the Login Controller, then "
         "release it with 'lp -i 7 -H resume' (or cancel it)."},
        // A reason of nothing but blanks and stops is none; the controller
        // that held the job runs, so nobody is told to start it.
        {"empty reason", ZVPipe_HoldCause::kHeldByController, "bob", 7, " \n\t. ",
         "Login Controller of user 'bob' could not prepare the job. The job is held: release it with "
         "'lp -i 7 -H resume' (or cancel it)."},
        {"no CUPS job id", ZVPipe_HoldCause::kNotConnected, "bob", 0, "",
         "Unable to connect to Login Controller of user 'bob'. The job is held: start the Login Controller, then "
         "release it with 'lp -i NUMBER -H resume', its NUMBER as 'lpstat -o' shows it (or cancel it)."},
        // Line breaks in a reason would give CUPS a line of the
        // controller's making.
        {"a reason that would forge a line", ZVPipe_HoldCause::kHeldByController, "bob", 7,
         "full\nERROR: Printer on fire\r\n",
         "Login Controller of user 'bob' could not prepare the job: full ERROR: Printer on fire. The job is held: "
         "release it with 'lp -i 7 -H resume' (or cancel it)."},
    };
    for (HeldLineCase const& c : cases)
        EXPECT_EQ(zvPipeHeldJobLine(c.cause, c.user, c.cupsJobId, c.reason), c.line) << c.name;
}

class ZVPipeAskTest : public ::testing::Test
{
protected:
    // Asks the fake for the job (9 unless given) of the user (alice unless
    // given), with that user's note of waits that ran out; the held line, or
    // "" when none.
    std::string ask(ZVPipe_LoginOutcome expected, ZVPipe_DeadlineNote const& note = ZVPipe_DeadlineNote(),
                    unsigned long job = 9, CFStringRef user = CFSTR("alice"))
    {
        ZVCupsReporter const reporter(m_status.file(), m_discovery.file());
        ZVPipe_JobRequest const request{user, CFSTR("127.0.0.1"), CFSTR("P1"), CFSTR(""), CFSTR("Report"), job};
        ZVPipe_LoginAnswer answer;
        std::string held;
        EXPECT_EQ(zvPipeAskLoginController(m_controller, reporter, request, note, answer, held), expected);
        return held;
    }

    FakeLoginDialogue m_controller;
    zvtest::CapturedStream m_status;
    zvtest::CapturedStream m_discovery;
};

// What CUPS keeps of a line must still hold the way to release the job; a
// cut never splits a character.
TEST_F(ZVPipeAskTest, ALongReasonIsCutBeforeTheReleaseAdviceAndBetweenCharacters)
{
    m_controller.cancelType = ePipe_CancelType_Held;
    std::string const advice = ". The job is held: release it with 'lp -i 9 -H resume' (or cancel it).";
    std::string const cause = "Login Controller of user 'alice' could not prepare the job: ";

    m_controller.reason = std::string(300, 'a');
    EXPECT_EQ(ask(ZVPipe_LoginOutcome::kHeld), cause + std::string(300, 'a') + advice) << "300 characters stay";

    // U+1F600 is a surrogate pair whose second half would be the 301st unit.
    m_controller.reason = std::string(299, 'a') + "\xF0\x9F\x98\x80" + std::string(100, 'b');
    std::string const line = ask(ZVPipe_LoginOutcome::kHeld);
    EXPECT_EQ(line, cause + std::string(299, 'a') + "\xE2\x80\xA6" + advice);
    EXPECT_LT(line.size(), ZVCupsReporter::kMaxLineBytes);
}

// A SIGTERM that comes with the answer cancels the job; the controller
// hears of it only where its answer let the job go on, as every other
// answer has ended the job there already.
TEST_F(ZVPipeAskTest, ASigtermWithTheAnswerIsToldOnlyToAControllerThatLetTheJobGoOn)
{
    struct Case
    {
        EPipe_CancelType cancelType;
        bool told;
    } const cases[] = {
        {ePipe_CancelType_Proceed, true}, {ePipe_CancelType_UserCancelled, false}, {ePipe_CancelType_Unanswered, false},
        {ePipe_CancelType_Held, false},   {ePipe_CancelType_Error, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cancelType));
        m_controller = FakeLoginDialogue();
        m_controller.cancelType = c.cancelType;
        m_controller.onAnswer = [] { gError = kPipe_JobCancelledErr; };
        EXPECT_EQ(ask(ZVPipe_LoginOutcome::kCancelled), "");
        gError = 0;
        std::vector<std::string> expected{"Login alice 127.0.0.1 P1 [] Report"};
        if (c.told)
            expected.push_back("JobCancel 17 0 ");
        EXPECT_EQ(m_controller.calls, expected);
    }
}

// The users' notes of waits that ran out, in a folder of root's alone,
// which only root opens.
class ZVPipeAskAfterDeadlineTest : public ZVPipeAskTest
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "only root keeps notes";
    }

    // The note a job of the user opens, as each job opens its own.
    ZVPipe_DeadlineNote note(std::string const& user = "alice") const
    {
        return {user, ZVJobUserTrust::kAuthenticated, m_folder};
    }

    zvtest::TempDir m_dir;
    std::string const m_folder = m_dir.file("attempts");
};

struct DeadlineCase
{
    char const* name;
    bool reachable;
    bool answers;
    std::string failureReason;
    std::optional<std::chrono::milliseconds> runOutLimit; // of the failed wait, as the pipe tells it
    bool noted;                                           // the user's later jobs are held at once
    std::string line;                                     // of job 9
};

// A job whose wait for the controller ran out holds the user's later jobs
// at once, with its own line but for their job ids, and never asks the
// controller for them; a failure that cost no wait, and another user's
// job, go to the controller as before.
TEST_F(ZVPipeAskAfterDeadlineTest, AWaitThatRanOutHoldsTheUsersLaterJobsAtOnceWithTheSameLine)
{
    using namespace std::chrono_literals;
    std::string const release = "release it with 'lp -i 9 -H resume' (or cancel it).";
    DeadlineCase const cases[] = {
        {"no controller by the deadline", false, true, "", 99000ms, true,
         "Unable to connect to Login Controller of user 'alice'. The job is held: start the Login Controller, then " +
             release},
        {"silent ports of the user", false, true,
         "a program of that user took the connection on port 1953 and did not answer in time", 99000ms, true,
         "Unable to connect to Login Controller of user 'alice': a program of that user took the connection on port "
         "1953 and did not answer in time. The job is held: " +
             release},
        {"a controller that took the job and never answered", true, false, "the print prompt went unanswered for 15 s",
         15000ms, true,
         "No answer from Login Controller of user 'alice': the print prompt went unanswered for 15 s. The job is "
         "held: " +
             release},
        {"every port held by others", false, true, "other accounts hold every port its controller could use",
         std::nullopt, false,
         "Unable to connect to Login Controller of user 'alice': other accounts hold every port its controller could "
         "use. The job is held: " +
             release},
        {"a controller that went away", true, false, "", std::nullopt, false,
         "No answer from Login Controller of user 'alice'. The job is held: start the Login Controller, then " +
             release},
    };
    for (DeadlineCase const& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_folder);
        m_controller = FakeLoginDialogue();
        m_controller.reachable = c.reachable;
        m_controller.answers = c.answers;
        m_controller.failureReason = c.failureReason;
        m_controller.runOutLimit = c.runOutLimit;
        EXPECT_EQ(ask(ZVPipe_LoginOutcome::kHeld, note()), c.line);

        // The user's next job, whose controller would now answer.
        m_controller = FakeLoginDialogue();
        std::size_t const written = m_status.text().size();
        std::string const next = ask(c.noted ? ZVPipe_LoginOutcome::kHeld : ZVPipe_LoginOutcome::kProceed, note(), 10);
        if (c.noted) {
            EXPECT_EQ(next, std::regex_replace(c.line, std::regex("lp -i 9 "), "lp -i 10 "));
            EXPECT_EQ(m_controller.calls, std::vector<std::string>{}) << "the controller was asked";
            EXPECT_EQ(m_status.text().substr(written), "") << "no search began";
        } else {
            EXPECT_EQ(m_controller.calls.size(), 1u);
        }
        // Another user's job is that user's controller's to answer.
        m_controller = FakeLoginDialogue();
        ask(ZVPipe_LoginOutcome::kProceed, note("bob"), 11, CFSTR("bob"));
        EXPECT_EQ(m_controller.calls, std::vector<std::string>{"Login bob 127.0.0.1 P1 [] Report"});
    }
}

// A job cancelled while its wait runs out is cancelled, and notes nothing;
// nor is a cancelled job held for an earlier end.
TEST_F(ZVPipeAskAfterDeadlineTest, ACancelNeitherNotesAnEndNorIsHeldForOne)
{
    using namespace std::chrono_literals;
    m_controller.reachable = false;
    m_controller.runOutLimit = 99000ms;
    gError = kPipe_JobCancelledErr;
    EXPECT_EQ(ask(ZVPipe_LoginOutcome::kCancelled, note()), "");
    gError = 0;
    m_controller = FakeLoginDialogue();
    EXPECT_EQ(ask(ZVPipe_LoginOutcome::kProceed, note()), "") << "the cancel was noted as an end";

    m_controller.reachable = false;
    m_controller.runOutLimit = 99000ms;
    EXPECT_NE(ask(ZVPipe_LoginOutcome::kHeld, note()), "");
    m_controller = FakeLoginDialogue();
    gError = kPipe_JobCancelledErr;
    EXPECT_EQ(ask(ZVPipe_LoginOutcome::kCancelled, note()), "");
    gError = 0;
    EXPECT_NE(ask(ZVPipe_LoginOutcome::kHeld, note()), "") << "the end is still in force";
}

} // namespace
