// Start-up and shutdown of the application object, in-process, on the
// product's pipe ports (each case in a network namespace of its own).
#include "FailingLoadPathCopy.h"
#include "LoopbackListener.h"
#include "SanitizedBuild.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ThreadTestSupport.h"
#include "TraceTestSupport.h"
#include "ZVFileUtil.h"
#include "ZVFolders.h"
#include "ZVLoginControllerApp.h"
#include "ZVPromptWindowsIf.h"
#include "ZVScopedFd.h"
#include "ZVSignalWait.h"
#include "ZVStringConv.h"
#include "ZVStringUtil.h"
#include "ZVTestSecurityRoot.h"
#include "ZVTrace.h"
#include "ZVTraceSwitch.h"
#include "ZVVersion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zvtest::baselineThreadCount;
using zvtest::threadCount;

// Records the alerts; start-up shows no other window.
class RecordingWindows : public ZVPromptWindowsIf
{
public:
    int ExecModalDlg(ZVPrintJobDialogsIf*) override { return -1; }
    int ExecNonModalDlg(ZVPrintJobDialogsIf*) override { return -1; }
    int ExecDialogUpdate(ZVPrintJobDialogsIf*) override { return -1; }
    void WithdrawPrompt(std::uint32_t) override {}
    // The only call that records anything. Each dialog call returns -1 and the other calls do
    // nothing.
    void Alert(char const* title, char const* message) override { alerts.emplace_back(title, message); }
    void AlertCause(std::string const&, char const*, char const*) override {}
    bool ConfirmAlert(char const*, char const*) override { return false; }
    ZVScreenArea WorkArea() override { return {1280, 800}; }
    void BecomeFrontMostApp() override {}
    bool AppEnding() override { return false; }
    void SaveFrontAppIfNotSelf() override {}
    void RestoreFrontApp() override {}

    std::vector<std::pair<std::string, std::string>> alerts;
};

// Holds a pipe port the way another user's controller would.
ZVScopedFd holdPort(unsigned short port)
{
    // A loopback socket bound to the port and listening. The port stays taken until the returned
    // descriptor is destroyed.
    ZVScopedFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int const yes = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // A failure is reported, but the socket is still returned so the test goes on.
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.get(), 1) != 0)
        ADD_FAILURE() << "port " << port << " cannot be held";
    return socket;
}

// The pipe server keeps trying: the port it has taken within five seconds,
// 0 when none.
unsigned awaitPipePort(ZVLoginControllerApp const& app)
{
    // Polls every 20 ms for up to 5 s, then returns whatever port is set, 0 when none.
    auto const deadline = std::chrono::steady_clock::now() + 5s;
    while (app.zvGetPipePort() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    return app.zvGetPipePort();
}

class LoginControllerStartTest : public ::testing::Test
{
protected:
    // Taken before any app object exists, so each test can check that shutdown joined every thread
    // it started.
    void SetUp() override { threadsBefore = baselineThreadCount(); }
    void TearDown() override
    {
        // Tracing and the signal wake belong to the whole process. Resetting them keeps one test's
        // trace file or signal from reaching the next.
        ZVTrace::finalShutdown();
        zvSignalWakeClear();
    }

    // Shorter waits than the defaults, so the rounds of retrying finish within the test's own
    // timeouts.
    static ZVLoginControllerTiming shortTiming()
    {
        ZVLoginControllerTiming timing;
        timing.portWaitStep = 200ms;
        timing.pipe.portRetry = 100ms;
        timing.messages.connectRetry = 50ms;
        timing.messages.failurePause = 50ms;
        return timing;
    }

    ZVLoginControllerHooks hooks()
    {
        ZVLoginControllerHooks result;
        result.windows = &windows;
        // Counts the app's requests to quit instead of quitting the test process.
        result.terminate = [this] { ++terminateCalls; };
        return result;
    }

    // Switches tracing on the way an administrator does: by making the
    // trace file in the shared folder; returns where the user's trace goes.
    std::string makeTraceFile()
    {
        // The switch file lives in the shared tracing folder. The user's trace is written to a
        // different path, which the function returns.
        std::string const path = W2Astring(getTracingFile(ZVLoginControllerApp::kTraceFileName));
        EXPECT_TRUE(zvMakeFolders(path.substr(0, path.rfind('/')), 0755));
        // The temporary stream creates the empty file and closes it at the end of the statement.
        std::ofstream{path};
        return zvUserTraceFile(ZVLoginControllerApp::kTraceFileName);
    }

    static std::vector<std::string> messages(std::string const& path)
    {
        // Flushed first, so lines written by the app's threads are on disk before the file is
        // read.
        ZVTrace::forceFlush();
        std::vector<std::string> result;
        for (zvtest::TraceLine const& line : zvtest::readTraceLines(path))
            result.push_back(line.message);
        return result;
    }

    // The index of the first line that contains text, or -1. Comparing these indices checks the
    // order of steps.
    static std::ptrdiff_t indexOf(std::vector<std::string> const& lines, std::string const& text)
    {
        auto const found = std::find_if(lines.begin(), lines.end(),
                                        [&](std::string const& line) { return line.find(text) != std::string::npos; });
        return found == lines.end() ? -1 : found - lines.begin();
    }

    zvtest::TempDir root;
    zvtest::ScopedEnv rootSetting{"ZV_ROOT", root.path().c_str()};
    // HOME points into the temporary tree, so folders the app derives from it stay there.
    zvtest::ScopedEnv home{"HOME", root.path().c_str()};
    zvtest::ScopedEnv cacheHome{"XDG_CACHE_HOME", nullptr};
    zvtest::ScopedEnv stateHome{"XDG_STATE_HOME", nullptr};
    RecordingWindows windows;
    // Atomic because the test polls it while the app's own threads may call the hook.
    std::atomic<int> terminateCalls{0};
    long threadsBefore = 0;
};

TEST_F(LoginControllerStartTest, StartsTracingLanguageEnvironmentJobManagerPipeServerAndMessagesInOrder)
{
    std::string const traceFile = makeTraceFile();
    ZVLoginControllerApp app(shortTiming());
    ASSERT_EQ(app.zvInit("de", hooks()), 0);
    // 1950 is the first pipe port the app tries when none is taken.
    EXPECT_EQ(app.zvGetPipePort(), 1950u);
    // The language code passed in lowercase is stored in uppercase.
    EXPECT_EQ(app.zvGetAppLang(), "DE");
    app.zvTerminate();

    std::vector<std::string> const lines = messages(traceFile);
    // The first line of each step, in the order start-up must trace them.
    std::vector<std::ptrdiff_t> const order = {
        indexOf(lines, std::string("ZVLoginControllerApp V") + kZVVersion + " started"),
        indexOf(lines, "zvInstallSignalHandlers"),
        indexOf(lines, "set m_strAppLang='DE'"),
        indexOf(lines, "CreateSecurityFrameworkEnvironment"),
        indexOf(lines, "ZVPipe_Controller::zvInitialize"),
        indexOf(lines, "ZVPipe_Controller server port 1950."),
        indexOf(lines, "ZVPipe_Controller::zvTerminate"),
    };
    // Each step must be present and come after the one before it.
    for (std::size_t step = 0; step < order.size(); ++step) {
        ASSERT_GE(order[step], 0) << "step " << step << " missing";
        if (step > 0) {
            EXPECT_GT(order[step], order[step - 1]) << "step " << step << " out of order";
        }
    }
    EXPECT_TRUE(windows.alerts.empty());
    EXPECT_EQ(terminateCalls, 0);
    EXPECT_EQ(threadCount(), threadsBefore);
}

// An enrolment whose credential file was left empty costs this user the
// security framework, not the printing: the controller still listens.
TEST_F(LoginControllerStartTest, AnEmptyCredentialFileIsTracedAndThePipeServerStillListens)
{
    std::string const traceFile = makeTraceFile();
    auto security = zvtest::ZVTestSecurityRoot::underProductRoot(root.path());
    security.writeEnrolled("https://127.0.0.1:1/", ZVLoginControllerApp::kClientName);
    // Truncating leaves the enrolment in place with an empty credential file.
    std::ofstream{security.folder() + "/Components/" + ZVLoginControllerApp::kClientName + "/vntcomponent.config",
                  std::ios::trunc};
    ZVLoginControllerApp app(shortTiming());
    ASSERT_EQ(app.zvInit("en", hooks()), 0);
    EXPECT_EQ(app.zvGetPipePort(), 1950u);
    // The environment failed, yet the pipe server took 1950.
    EXPECT_EQ(app.GetClientSecurityEnvironment(), nullptr);
    app.zvTerminate();

    std::vector<std::string> const lines = messages(traceFile);
    EXPECT_GE(indexOf(lines, "vntcomponent.config': the file is empty."), 0);
    EXPECT_GE(indexOf(lines, "ZVPipe_Controller server port 1950."), 0);
    EXPECT_TRUE(windows.alerts.empty());
    EXPECT_EQ(threadCount(), threadsBefore);
}

TEST_F(LoginControllerStartTest, WithoutTheTraceFileNothingIsTracedNorMade)
{
    std::string const traceFile = zvUserTraceFile(ZVLoginControllerApp::kTraceFileName);
    ZVLoginControllerApp app(shortTiming());
    ASSERT_EQ(app.zvInit("en", hooks()), 0);
    app.zvTerminate();
    // Without the switch file, not even the folder of the user's trace is made.
    EXPECT_FALSE(std::filesystem::exists(traceFile.substr(0, traceFile.rfind('/'))));
    EXPECT_FALSE(ZVTrace(true).isTracing());
    EXPECT_EQ(threadCount(), threadsBefore);
}

TEST_F(LoginControllerStartTest, AnotherControllersPortCostsAtMostOneWaitBeforeTheNextPort)
{
    // Held until the end of the test, so the app moves on to 1951.
    ZVScopedFd const taken = holdPort(1950);
    std::string const traceFile = makeTraceFile();
    ZVLoginControllerApp app(shortTiming());
    ASSERT_EQ(app.zvInit("en", hooks()), 0);
    EXPECT_EQ(app.zvGetPipePort(), 1951u);
    app.zvTerminate();

    std::vector<std::string> const lines = messages(traceFile);
    // At most one wait is traced before the next port is tried.
    EXPECT_LE(std::count(lines.begin(), lines.end(), "Waiting 1 sec for ZVPipe_Controller server to start..."), 1);
    EXPECT_GE(indexOf(lines, "ZVPipe_Controller server port 1951."), 0);
}

TEST_F(LoginControllerStartTest, WithEveryPortTakenStartUpWaitsItsRoundsAndStillStartsTheMessages)
{
    std::vector<ZVScopedFd> taken;
    // Holds all eleven ports from 1950 to 1960.
    for (unsigned short port = 1950; port <= 1960; ++port)
        taken.push_back(holdPort(port));
    std::string const traceFile = makeTraceFile();
    ZVLoginControllerApp app(shortTiming());
    ASSERT_EQ(app.zvInit("en", hooks()), 0);
    EXPECT_EQ(app.zvGetPipePort(), 0u);
    std::vector<std::string> const lines = messages(traceFile);
    // Start-up waits exactly four rounds, then returns with no port.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Waiting 1 sec for ZVPipe_Controller server to start..."), 4);

    // The pipe server keeps trying: a port that comes free is taken.
    taken.pop_back();
    EXPECT_EQ(awaitPipePort(app), 1960u);
    app.zvTerminate();
}

// Jobs would wait for this controller and then be held: the user is told
// why and what to do, the trace by whom, while the pipe server keeps trying.
TEST_F(LoginControllerStartTest, WithEveryPortTakenTheUserIsToldWhatToDoAndTheTraceWhoHoldsThem)
{
    std::string const traceFile = makeTraceFile();
    passwd const* const nobody = ::getpwnam("nobody");
    if (::getuid() != 0 || nobody == nullptr)
        GTEST_SKIP() << "needs root and the user nobody";
    std::vector<ZVScopedFd> taken;
    // Port 1953 is held by this process, as root; every other port is held by nobody.
    for (unsigned short port = 1950; port <= 1960; ++port)
        taken.push_back(port == 1953 ? holdPort(port) : zvtest::listenAs(nobody->pw_uid, port));
    ZVLoginControllerApp app(shortTiming());
    ASSERT_EQ(app.zvInit("en", hooks()), 0);

    // All ports taken is reported to the user once, at start-up.
    ASSERT_EQ(windows.alerts.size(), 1u);
    EXPECT_EQ(windows.alerts[0].first, "Print jobs cannot reach the login controller");
    EXPECT_EQ(windows.alerts[0].second,
              "Ports 1950 to 1960 are all in use by other sessions or programs, so print jobs cannot reach this login "
              "controller. End the sessions you no longer use, or ask your administrator; the controller keeps "
              "trying.");
    // The trace groups the holders by uid with port ranges. Nobody's ports 1950 to 1952 and 1954
    // to 1960 form two ranges, and root holds 1953 alone.
    std::string const holders =
        "uid " + std::to_string(nobody->pw_uid) + " (nobody): 1950-1952, 1954-1960; uid 0 (root): 1953";
    EXPECT_GE(indexOf(messages(traceFile), "Every pipe port is taken. Holders: " + holders), 0);
    // The app keeps running; the user is only told.
    EXPECT_EQ(terminateCalls, 0);
    taken.pop_back();
    EXPECT_EQ(awaitPipePort(app), 1960u);
    app.zvTerminate();
}

// Any account may listen on the message stream's port while the shared-engine
// service is down: the connection is dropped before a message is read from
// it, and the trace names the holder.
TEST_F(LoginControllerStartTest, AMessageStreamHeldByAnotherAccountIsDroppedUnread)
{
    std::string const traceFile = makeTraceFile();
    passwd const* const nobody = ::getpwnam("nobody");
    if (::getuid() != 0 || nobody == nullptr)
        GTEST_SKIP() << "needs root and the user nobody";
    ZVLoginControllerTiming const timing = shortTiming();
    // nobody listens on the message stream's port before the app starts, so the app connects to
    // nobody's socket.
    ZVScopedFd const stream = zvtest::listenAs(nobody->pw_uid, timing.messages.port);
    ZVLoginControllerApp app(timing);
    ASSERT_EQ(app.zvInit("en", hooks()), 0);

    // Taken as nobody's program takes it: the end the controller checks is then nobody's.
    ZVScopedFd const taken = zvtest::acceptAs(nobody->pw_uid, stream.get());
    ASSERT_TRUE(taken);
    pollfd ended = {taken.get(), POLLIN, 0};
    // POLLIN is raised when the controller closes its end, within ten seconds.
    ASSERT_EQ(::poll(&ended, 1, 10000), 1) << "the controller kept the stream open";
    char byte = 0;
    // recv returning 0 means an orderly close with no byte sent.
    EXPECT_EQ(::recv(taken.get(), &byte, 1, 0), 0) << "the controller closed it without a word";
    std::string const holder = "The local service at 127.0.0.1:" + std::to_string(timing.messages.port) +
                               " is held by uid " + std::to_string(nobody->pw_uid) + " (nobody)";
    // The holder line may be traced after the close, so the check is retried.
    EXPECT_TRUE(zvtest::eventually([&] { return indexOf(messages(traceFile), holder) >= 0; }));
    app.zvTerminate();
}

TEST_F(LoginControllerStartTest, SigtermAsksToQuitAndShutdownJoinsEveryThread)
{
    ZVLoginControllerApp app(shortTiming());
    ASSERT_EQ(app.zvInit("en", hooks()), 0);
    // The app has started threads, so the equality at the end has meaning.
    ASSERT_GT(threadCount(), threadsBefore);

    // SIGTERM to this process must reach the terminate hook once and not kill the test.
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    auto const deadline = std::chrono::steady_clock::now() + 5s;
    while (terminateCalls == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(terminateCalls, 1);

    auto const started = std::chrono::steady_clock::now();
    app.zvTerminate();
    // Shutdown must join every thread well within 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(threadCount(), threadsBefore);
}

TEST_F(LoginControllerStartTest, SigpipeAndSighupAreIgnored)
{
    ZVLoginControllerApp app(shortTiming());
    ASSERT_EQ(app.zvInit("en", hooks()), 0);
    // Left at their default action, either signal would end the test process. Here neither ends it
    // nor calls the terminate hook.
    ASSERT_EQ(::kill(::getpid(), SIGPIPE), 0);
    ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(terminateCalls, 0);
    app.zvTerminate();
}

// No descriptor can be made: the pipe server cannot start, so the
// application says it quits, and does.
TEST_F(LoginControllerStartTest, APipeServerThatCannotStartShowsTheAlertAndQuits)
{
#ifdef ZV_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizer runtimes need descriptors of their own to check and report";
#endif
    ZVLoginControllerApp app(shortTiming());
    rlimit saved = {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest free descriptor. Setting the limit to that number lets no new
    // descriptor be opened: if 0 to 5 are in use, dup gives 6, and a limit of 6 allows only 0 to
    // 5.
    int const lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit limited = saved;
    limited.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limited), 0);
    int const result = app.zvInit("en", hooks());
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_NE(result, 0);
    ASSERT_EQ(windows.alerts.size(), 1u);
    EXPECT_EQ(windows.alerts[0].first, "The login controller could not start");
    // The desktop session, in other words than the print account's Log Out.
    EXPECT_EQ(windows.alerts[0].second, "The login controller could not open its connection for print jobs, so "
                                        "they will wait. End your desktop session and start a new one; if this "
                                        "happens again, contact your administrator.");
    // The app asked to quit once, through the hook.
    EXPECT_EQ(terminateCalls, 1);
    EXPECT_EQ(app.zvGetPipePort(), 0u);
    app.zvTerminate();
    EXPECT_EQ(threadCount(), threadsBefore);
}

TEST_F(LoginControllerStartTest, TheLoadPathIsTheProgramsFolder)
{
    // For each argv0: the expected result of zvInitUnixLoadPath, whether copying the path is made
    // to fail, and the expected load path (nullptr for none).
    struct
    {
        char const* argv0;
        bool copyFails;
        int result;
        char const* loadPath;
    } const cases[] = {
        {"/opt/zv/bin/ZarvelinLoginController", false, 0, "/opt/zv/bin"},
        {"ZarvelinLoginController", false, 0, ""},
        {"/ZarvelinLoginController", false, 0, ""},
        {nullptr, false, 5, nullptr},
        {"/opt/zv/bin/ZarvelinLoginController", true, 3, nullptr},
    };
    // One app object serves every case.
    ZVLoginControllerApp app(shortTiming());
    for (auto const& entry : cases) {
        // Freed before each case so no case inherits the load path set by the one before.
        app.zvFreeUnixLoadPath();
        {
            // The copy failure is in force only for this one call.
            std::optional<zvtest::FailingLoadPathCopy> failing;
            if (entry.copyFails)
                failing.emplace();
            EXPECT_EQ(app.zvInitUnixLoadPath(entry.argv0), entry.result);
        }
        // A failed init (result 5 for no argv0, 3 when the copy fails) leaves no load path at all.
        if (entry.loadPath == nullptr)
            EXPECT_EQ(zvLoadPath(), nullptr);
        else
            EXPECT_STREQ(zvLoadPath(), entry.loadPath);
    }
    app.zvFreeUnixLoadPath();
}

} // namespace
