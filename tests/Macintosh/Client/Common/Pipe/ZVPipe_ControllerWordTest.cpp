// What the backend's hold says when the user's controller itself tells why
// no answer comes: it turned the connection away (every place taken), or
// nobody answers the prompts of the session.
#include "LoopbackListener.h"
#include "PipeTestSupport.h"

#include <chrono>

namespace {

using namespace zvtest;
using namespace std::chrono_literals;

constexpr char kTurnedAway[] = "it refused the connection: other connections hold all its places";

class ZVPipeControllerWordTest : public PipeTest
{
protected:
    bool login() { return client()->SendJobInfo(CFSTR("127.0.0.1"), CFSTR("Printer"), CFSTR("App"), CFSTR("Doc")); }
};

// The controller reads the port name, then closes: only a controller whose
// places are all taken does that. A controller that answers, even "FALSE",
// turned nobody away.
TEST_F(ZVPipeControllerWordTest, ASearchEndedByAControllerThatClosesBeforeItsAnswerSaysItWasTurnedAway)
{
    ZVPipe_Timing timing = zvPipeTiming();
    timing.maxScans = 3;
    timing.answerLimit = 500ms;
    zvPipeSetTiming(timing);
    {
        LoopbackListener full(kPipe_PortStart);
        std::vector<ListenerStep> script;
        for (unsigned scan = 0; scan < timing.maxScans; ++scan)
            script.insert(script.end(), {ListenerStep::accept(), ListenerStep::read(4), ListenerStep::close()});
        full.play(script);
        EXPECT_FALSE(login());
        EXPECT_EQ(client()->FailureReason(), kTurnedAway);
    }
    client()->Disconnect();
    setPortName(currentUserName()); // another job, with a search time of its own
    auto const other = startController("someone-else");
    EXPECT_FALSE(login());
    EXPECT_EQ(client()->FailureReason(), "") << "an answer is no refusal";
}

// Another job's prompt went unanswered: the job is held at once, in the
// words of its own wait running out, and with no new search.
TEST_F(ZVPipeControllerWordTest, AControllerThatSaysNobodyAnswersHoldsTheJobAtOnceAsUnanswered)
{
    ZVPipe_Timing timing = zvPipeTiming();
    timing.userAnswerLimit = std::chrono::seconds(20);
    zvPipeSetTiming(timing);
    auto const controller = startController(currentUserName(), {"--answer", "CancelType=2"});
    ASSERT_TRUE(login());
    auto const asked = std::chrono::steady_clock::now();
    ZVPipe_LoginAnswer answer;
    EXPECT_FALSE(client()->GetLoginInfo(answer));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 20s) << "held without waiting for the limit";
    EXPECT_EQ(client()->FailureReason(), "the print prompt went unanswered for 20 s");
    EXPECT_FALSE(client()->RunOutLimit().has_value()) << "the controller's word is no wait that ran out";
    EXPECT_EQ((std::vector<CFTypeRef>{answer.account.get(), answer.accountType.get(), answer.releaseKey.get(),
                                      answer.document.get(), answer.combinedJobInfo.get()}),
              (std::vector<CFTypeRef>(5, nullptr)))
        << "nothing of the answer is handed out";
    EXPECT_FALSE(client()->SendJobDone(0) && client()->SendJobDone(0));
    EXPECT_EQ(log(0).with({"\"event\": \"connected\""}).size(), 1u) << "no new search after the answer";
}

} // namespace
