// The login controller program as the session runs it: started by the
// launch trigger (through the stand-in for the systemd path unit) and ended
// by SIGTERM, headless, under a private product root, on the fixed pipe
// ports (each case in a network namespace of its own).
#include "ChildProcess.h"
#include "LoopbackListener.h"
#include "PipeServerTestSupport.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVFolders.h"
#include "ZVPipe_LaunchTrigger.h"
#include "ZVStringConv.h"
#include "ZVStringUtil.h"
#include "ZVTestSecurityRoot.h"
#include "ZVTraceSwitch.h"
#include "ZVVersion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int kRoutingServerPort = 2938;

std::size_t occurrences(std::string const& text, std::string const& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class LoginControllerProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The administrator's switch; the controller traces in the user's folder.
        std::string const folder = traceSwitch.substr(0, traceSwitch.rfind('/'));
        ASSERT_TRUE(zvMakeFolders(folder, 0755));
        std::ofstream{traceSwitch};
        ASSERT_TRUE(zvMakeFolders(triggerFolder, 0755));
    }

    // Waits until the trace holds the text; true when it came in time.
    bool awaitTrace(std::string const& text, std::chrono::milliseconds limit = 10s) const
    {
        auto const deadline = std::chrono::steady_clock::now() + limit;
        while (zvtest::readAll(traceFile).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    zvtest::TempDir root;
    zvtest::ScopedEnv rootSetting{"ZV_ROOT", root.path().c_str()};
    zvtest::ScopedEnv home{"HOME", root.path().c_str()};
    zvtest::ScopedEnv cacheHome{"XDG_CACHE_HOME", nullptr};
    zvtest::ScopedEnv backend{"ZV_APPKIT_BACKEND", "headless"};
    zvtest::ScopedEnv language{"LANGUAGE", "de_DE"};
    zvtest::ScopedEnv stateHome{"XDG_STATE_HOME", nullptr};
    std::string const traceSwitch = W2Astring(getTracingFile(L"ZVController.log"));
    std::string const traceFile = zvUserTraceFile(L"ZVController.log");
    std::string const triggerFolder = root.path() + "/Library/Application Support/Zarvelin/login";
};

// Started from a terminal without a display its prompts could not be seen:
// it says so, in the session's language (German here), and fails at once,
// before it traces or takes a pipe port; the scripted user never stands in
// unasked.
TEST_F(LoginControllerProgramTest, WithoutADisplayItSaysSoAndFails)
{
    zvtest::ScopedEnv const noBackend("ZV_APPKIT_BACKEND", nullptr);
    zvtest::ScopedEnv const noX("DISPLAY", nullptr);
    zvtest::ScopedEnv const noWayland("WAYLAND_DISPLAY", "");
    zvtest::ChildResult const result = zvtest::runChild(ZV_LOGINCTRL_PROGRAM, {ZV_LOGINCTRL_PROGRAM});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "ZarvelinLoginController: keine Anzeige (weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt); "
                          "starten Sie das Programm in einer Desktop-Sitzung, über das Menü oder in einem Terminal "
                          "der Sitzung\n");
    EXPECT_EQ(zvtest::readAll(traceFile), "");
}

TEST_F(LoginControllerProgramTest, TouchingTheTriggerStartsOneController)
{
    std::string const ready = root.file("watch.ready");
    zvtest::PeerProcess watch({ZV_TEST_PYTHON, ZV_LAUNCH_WATCH, "--ready-file", ready,
                               root.path() + kPipe_LaunchTriggerFile, "--", ZV_LOGINCTRL_PROGRAM},
                              ready);
    ASSERT_TRUE(watch.ready());
    EXPECT_EQ(zvtest::readAll(traceFile), "");

    // As a backend starts it: the trigger is made, then touched again by
    // the next job while the controller runs.
    ASSERT_TRUE(zvLaunchLoginController_LaunchD());
    ASSERT_TRUE(awaitTrace("ZVPipe_Controller server port 1950."));
    ASSERT_TRUE(zvLaunchLoginController_LaunchD());
    std::this_thread::sleep_for(500ms);

    zvtest::ChildResult const ended = watch.stop();
    EXPECT_EQ(ended.exitStatus, 0);
    std::string const trace = zvtest::readAll(traceFile);
    EXPECT_EQ(occurrences(trace, std::string("ZVLoginControllerApp V") + kZVVersion + " started"), 1u);
    EXPECT_NE(trace.find("set m_strAppLang='DE'"), std::string::npos);
    EXPECT_NE(trace.find("Signal SIGTERM - will shutdown."), std::string::npos);
}

TEST_F(LoginControllerProgramTest, SigtermEndsTheProgramThroughItsShutdown)
{
    zvtest::ChildProcess controller(ZV_LOGINCTRL_PROGRAM, {ZV_LOGINCTRL_PROGRAM});
    ASSERT_TRUE(awaitTrace("ZVPipe_Controller server port 1950."));

    auto const stopped = std::chrono::steady_clock::now();
    zvtest::ChildResult const ended = controller.stop(SIGTERM);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 5s);
    // Ended by its own shutdown, not by the signal.
    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.exitStatus, 0);

    std::string const trace = zvtest::readAll(traceFile);
    std::size_t const signalled = trace.find("Signal SIGTERM - will shutdown.");
    std::size_t const pipeStopped = trace.find("ZVPipe_Controller::zvTerminate");
    ASSERT_NE(signalled, std::string::npos);
    ASSERT_NE(pipeStopped, std::string::npos);
    EXPECT_LT(signalled, pipeStopped);
}

// A session in the C locale names no language: English is right for it,
// and nothing about it belongs on stderr.
TEST_F(LoginControllerProgramTest, WithoutALanguageEnglishIsTakenWithoutAWordOnStderr)
{
    zvtest::ScopedEnv const noLanguage{"LANGUAGE", nullptr};
    zvtest::ScopedEnv const cLocale{"LANG", "C.UTF-8"};
    zvtest::ChildProcess controller(ZV_LOGINCTRL_PROGRAM, {ZV_LOGINCTRL_PROGRAM});
    ASSERT_TRUE(awaitTrace("ZVPipe_Controller server port 1950."));
    zvtest::ChildResult const ended = controller.stop(SIGTERM);
    EXPECT_EQ(ended.exitStatus, 0);
    EXPECT_EQ(ended.err.find("can't detect app language"), std::string::npos) << ended.err;
    std::string const trace = zvtest::readAll(traceFile);
    EXPECT_NE(trace.find("set m_strAppLang='EN'"), std::string::npos);
}

// A job whose routing server takes the call and never answers: the
// SIGTERM ends that call, so the program does not sit out its time-out.
TEST_F(LoginControllerProgramTest, SigtermEndsAServerCallThatIsNeverAnswered)
{
    // An enrolled machine, as a job's security environment needs.
    zvtest::ZVTestSecurityRoot::underProductRoot(root.path()).writeEnrolled("https://127.0.0.1:1/", "zvprintclient");
    zvtest::LoopbackListener routingServer(kRoutingServerPort);
    zvtest::ChildProcess controller(ZV_LOGINCTRL_PROGRAM, {ZV_LOGINCTRL_PROGRAM});
    ASSERT_TRUE(awaitTrace("ZVPipe_Controller server port 1950."));
    zvtest::RawBackend backend(1950);
    ASSERT_TRUE(backend.connected());
    ASSERT_TRUE(backend.send(kPipe_Command_Login, {{kPipe_Key_Server, "127.0.0.1"}}));

    auto taken = std::async(std::launch::async, [&] { return routingServer.accept(); });
    if (taken.wait_for(20s) != std::future_status::ready)
        routingServer.shutdown();
    ZVScopedFd const call = taken.get();
    ASSERT_TRUE(call) << "the job never called its routing server\n" << zvtest::readAll(traceFile);

    auto const stopped = std::chrono::steady_clock::now();
    zvtest::ChildResult const ended = controller.stop(SIGTERM);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 3s);
    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.exitStatus, 0);
}

} // namespace
