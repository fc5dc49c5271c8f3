// The held job's line: one line whatever the reason holds, and always with
// the way to release the job, however long the controller's reason is.
#include "ZVPipe_LoginDialogue.h"
#include "CapturedStream.h"
#include "FakeLoginDialogue.h"
#include "ZVCupsReporter.h"
#include "ZVCupsSignals.h"
#include "ZVPipeConstants.h"
#include "ZVPipe_DeadlineNote.h"

#include <gtest/gtest.h>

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
         "release it with 'lp -i <job id> -H resume' (or cancel it)."},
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
    // Asks the fake for job 9 of alice; the held line, or "" when none.
    std::string ask(ZVPipe_LoginOutcome expected)
    {
        ZVCupsReporter const reporter(m_status.file(), m_discovery.file());
        ZVPipe_JobRequest const request{CFSTR("alice"), CFSTR("127.0.0.1"), CFSTR("P1"), CFSTR(""), CFSTR("Report"), 9};
        ZVPipe_LoginAnswer answer;
        std::string held;
        EXPECT_EQ(zvPipeAskLoginController(m_controller, reporter, request, ZVPipe_DeadlineNote(), answer, held),
                  expected);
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

} // namespace
