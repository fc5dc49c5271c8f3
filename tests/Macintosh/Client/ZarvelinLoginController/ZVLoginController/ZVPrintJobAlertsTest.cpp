// The alerts of print jobs as the application shows them: the real job
// manager runs real jobs whose set-up fails on a cause every job of the
// user meets, the windows go to the headless back end's main thread, and
// the user leaves the alert open. The manager still answers the next job.
#include "HeadlessApp.h"
#include "PrintJobTestSupport.h"
#include "ScopedEnv.h"
#include "ScopedTmpfs.h"
#include "TempDir.h"
#include "ZVDialogLaunchers.h"
#include "ZVFolders.h"
#include "ZVPrintJobManager.h"
#include "ZVPromptWindows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zvjobtest::ReceivedAnswer;

constexpr auto kAnswerWait = 5s;
// Longer than the answer waits: a manager held up by the alert must show as
// a job left unanswered, not as one answered once the application ended.
constexpr auto kUserLeaves = 30s;

// Whether the connections have had count answers within kAnswerWait of
// asked, the time the last job was handed over (a hand-over the manager
// holds up counts against it).
bool answeredInTime(zvjobtest::RecordingAnswers const& answers, std::size_t count,
                    std::chrono::steady_clock::time_point asked)
{
    auto const deadline = asked + kAnswerWait;
    while (answers.answers().size() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return std::chrono::steady_clock::now() <= deadline;
}

// The alerts on screen, asked of the main thread.
std::vector<std::string> openAlerts()
{
    std::vector<std::string> texts;
    performSelectorOnMainThread([&texts] { texts = zvtest::alertsOnScreen(); }, true);
    return texts;
}

// A user's controller whose cache folder lies in a scratch home and whose
// product tree has no enrolment.
struct Controller
{
    zvtest::TempDir tree;
    zvtest::ScopedEnv root{"ZV_ROOT", tree.path().c_str()};
    zvtest::ScopedEnv cacheHome{"XDG_CACHE_HOME", tree.file("cache-home").c_str()};
    ZVPromptWindows windows;
    zvjobtest::RecordingAnswers answers;
    ZVLoginControllerApp app;
    zvjobtest::ManualClocks clocks;
    ZVPrintJobContext context{windows, answers, app, "EN", clocks.clock()};
    ZVPrintJobManager manager{zvPrintJobFactory(context), windows};
};

TEST(PrintJobAlertsTest, JobsOfOneCauseShowOneAlertAndTheManagerAnswersThemWhileItIsOpen)
{
    struct Case
    {
        char const* name;
        // Readies the cause; false when this run cannot (a tmpfs needs root).
        std::function<bool(Controller&, std::unique_ptr<zvtest::ScopedTmpfs>&)> prepare;
        EPipe_CancelType answer;
        char const* alertSays;
    } const cases[] = {
        {"no enrolment", [](Controller&, auto&) { return true; }, ePipe_CancelType_Error, "enrol"},
        {"a file in place of the cache folder's parent",
         [](Controller& controller, auto&) {
             zvMakeFolders(controller.tree.file("cache-home"), 0700);
             zvtest::writeFile(controller.tree.file("cache-home/zarvelin"), "");
             return true;
         },
         ePipe_CancelType_Error, "must be yours alone"},
        // Last: without root it ends the test.
        {"a read-only disk under the cache folder",
         [](Controller& controller, std::unique_ptr<zvtest::ScopedTmpfs>& disk) {
             zvMakeFolders(controller.tree.file("cache-home"), 0700);
             disk = std::make_unique<zvtest::ScopedTmpfs>(controller.tree.file("cache-home"), "size=64k", true);
             return disk->mounted();
         },
         ePipe_CancelType_Held, "read-only"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Controller controller;
        std::unique_ptr<zvtest::ScopedTmpfs> disk;
        if (!c.prepare(controller, disk))
            GTEST_SKIP() << "mounting a tmpfs needs root";
        zvtest::HeadlessApp headless("", kUserLeaves);
        controller.manager.zvInit();
        bool firstAnswered = false, secondAnswered = false;
        std::vector<std::string> alertsOpen;
        // As the pipe server's threads do, one job after the other.
        std::thread pipe([&] {
            auto asked = std::chrono::steady_clock::now();
            controller.manager.AddJob(1, nullptr, nullptr, CFSTR("a.pdf"), nullptr);
            firstAnswered = answeredInTime(controller.answers, 1, asked);
            asked = std::chrono::steady_clock::now();
            controller.manager.AddJob(2, nullptr, nullptr, CFSTR("b.pdf"), nullptr);
            secondAnswered = answeredInTime(controller.answers, 2, asked);
            alertsOpen = openAlerts();
            zvAppTerminate();
        });
        headless.app().run();
        pipe.join();
        EXPECT_EQ(controller.manager.zvTerminate(), 0);
        zvCloseNonModalDlgs();

        ASSERT_TRUE(firstAnswered);
        ASSERT_TRUE(secondAnswered);
        std::vector<ReceivedAnswer> const received = controller.answers.answers();
        for (ReceivedAnswer const& answer : received)
            EXPECT_EQ(answer.cancelType, c.answer) << answer.connectionKey;
        EXPECT_EQ(received[0].reason, received[1].reason);
        ASSERT_EQ(alertsOpen.size(), 1u);
        EXPECT_NE(alertsOpen[0].find(c.alertSays), std::string::npos) << alertsOpen[0];
        // The held jobs' line says the cause the alert opens with; the
        // alert goes on to say how to release them.
        if (c.answer == ePipe_CancelType_Held) {
            EXPECT_EQ(alertsOpen[0].rfind(received[0].reason + "\n", 0), 0u) << alertsOpen[0];
        }
    }
}

} // namespace
