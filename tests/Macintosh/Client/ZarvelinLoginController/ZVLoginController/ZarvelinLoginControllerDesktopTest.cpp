// The login controller program on a desktop session of its own: the GTK
// back end under a virtual X server, a private session bus, and the test
// peer standing in for the desktop's status-notifier watcher (with a host
// that shows items, without one, or none at all). Each case runs in a
// network namespace of its own, for the fixed pipe ports.
#include "ChildProcess.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVFolders.h"
#include "ZVStringConv.h"
#include "ZVStringUtil.h"
#include "ZVTraceSwitch.h"
#include "ZVVersion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::size_t occurrences(std::string const& text, std::string const& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Waits until the file holds the text; true when it came in time.
bool awaitText(std::string const& path, std::string const& text, std::chrono::milliseconds limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (zvtest::readAll(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The critical messages in a program's error output, less the one the
// indicator library (0.5.92) gives when its own bus connection comes after
// the watcher's name: the program recovers from that by making the item
// again, which the count of shown items checks.
std::string criticalsOf(std::string const& err)
{
    constexpr char const* kLibraryRace = "g_dbus_proxy_new: assertion 'G_IS_DBUS_CONNECTION (connection)' failed";
    std::istringstream lines(err);
    std::string criticals;
    for (std::string line; std::getline(lines, line);)
        if (line.find("CRITICAL") != std::string::npos && line.find(kLibraryRace) == std::string::npos)
            criticals += line + '\n';
    return criticals;
}

// A session bus of its own, for as long as it lives.
class PrivateBus
{
public:
    explicit PrivateBus(std::string const& folder)
        : m_socket(folder + "/bus"), m_daemon("dbus-daemon", {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                                              "--address=unix:path=" + m_socket})
    {
    }

    bool ready() { return m_daemon.awaitFile(m_socket, 10s); }
    std::string address() const { return "unix:path=" + m_socket; }

private:
    std::string m_socket;
    zvtest::ChildProcess m_daemon;
};

class LoginControllerDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The administrator's switch; the controller traces in the user's folder.
        std::string const folder = traceSwitch.substr(0, traceSwitch.rfind('/'));
        ASSERT_TRUE(zvMakeFolders(folder, 0755));
        std::ofstream{traceSwitch};
    }

    // The watcher peer on the bus the environment names, logging to log.
    std::unique_ptr<zvtest::ChildProcess> startWatcher(std::string const& log, std::vector<std::string> options) const
    {
        std::vector<std::string> argv{ZV_TEST_GI_PYTHON, std::string(ZV_TEST_PEERS_DIR) + "/status_notifier_host.py",
                                      "--log", log};
        argv.insert(argv.end(), options.begin(), options.end());
        return std::make_unique<zvtest::ChildProcess>(argv);
    }

    zvtest::TempDir root;
    zvtest::ScopedEnv rootSetting{"ZV_ROOT", root.path().c_str()};
    zvtest::ScopedEnv home{"HOME", root.path().c_str()};
    zvtest::ScopedEnv backend{"ZV_APPKIT_BACKEND", "gtk"};
    zvtest::ScopedEnv language{"LANGUAGE", "en"};
    zvtest::ScopedEnv stateHome{"XDG_STATE_HOME", nullptr};
    std::string const traceSwitch = W2Astring(getTracingFile(L"ZVController.log"));
    std::string const traceFile = zvUserTraceFile(L"ZVController.log");
};

// Early in a session the bus may come up after the controller: the item is
// shown however late the bus and the watcher come, 25 starts out of 25.
TEST_F(LoginControllerDesktopTest, EveryFreshStartWithAHostShowsTheItem)
{
    constexpr int kStarts = 25;
    // How long after the controller is up the session's bus comes; -1: the
    // bus is there first.
    constexpr int kBusLateMs[] = {-1, 0, 100, 300, 1000};
    int shown = 0;
    for (int start = 0; start < kStarts; ++start) {
        int const late = kBusLateMs[start % std::size(kBusLateMs)];
        SCOPED_TRACE("start " + std::to_string(start) + ", bus late by " + std::to_string(late) + " ms");
        std::string const session = root.path() + "/session" + std::to_string(start);
        ASSERT_TRUE(zvMakeFolders(session, 0755));
        std::string const log = session + "/watcher.log";
        auto bus = std::make_unique<PrivateBus>(session);
        zvtest::ScopedEnv address{"DBUS_SESSION_BUS_ADDRESS", bus->address().c_str()};
        std::unique_ptr<zvtest::ChildProcess> watcher;
        if (late < 0) {
            ASSERT_TRUE(bus->ready());
            watcher = startWatcher(log, {});
        } else {
            // The bus's socket is made only once the controller is up.
            bus.reset();
        }
        std::size_t const startsBefore = occurrences(zvtest::readAll(traceFile), "ZVPipe_Controller server port");
        zvtest::ChildProcess controller(ZV_LOGINCTRL_PROGRAM, {ZV_LOGINCTRL_PROGRAM});
        auto const deadline = std::chrono::steady_clock::now() + 20s;
        while (occurrences(zvtest::readAll(traceFile), "ZVPipe_Controller server port") == startsBefore) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::string const stacks = controller.stacks();
                FAIL() << "the controller's pipe server was not up in 20 s; its threads' stacks:\n"
                       << stacks << "its error output:\n"
                       << controller.stop(SIGTERM).err;
            }
            std::this_thread::sleep_for(20ms);
        }
        if (late >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(late));
            bus = std::make_unique<PrivateBus>(session);
            ASSERT_TRUE(bus->ready());
            watcher = startWatcher(log, {});
        }
        if (awaitText(log, "\"event\": \"item\"", 20s))
            ++shown;
        // A screen reader names the icon as the program.
        EXPECT_TRUE(awaitText(log, "\"accessible\": \"Zarvelin Login Controller\"", 10s)) << zvtest::readAll(log);
        zvtest::ChildResult const ended = controller.stop(SIGTERM);
        EXPECT_EQ(ended.exitStatus, 0) << ended.err;
        EXPECT_EQ(criticalsOf(ended.err), "") << ended.err;
    }
    EXPECT_EQ(shown, kStarts);
}

// Without a status area the menu window opens at the first start, since
// nothing else would show that the program runs, and starting the program
// again opens it again (its items work); the second start starts no second
// controller, with a session bus or without one.
TEST_F(LoginControllerDesktopTest, WithoutAHostTheFirstStartOpensTheMenuWindowAndASecondStartReopensIt)
{
    struct Case
    {
        char const* name;
        bool bus;
        bool watcher;
        std::vector<std::string> options;
    };
    for (Case const& c : {
             Case{"no watcher on the bus", true, false, {}},
             Case{"a watcher without a host", true, true, {"--host-registered", "no"}},
             Case{"a watcher that refuses the item", true, true, {"--refuse"}},
             Case{"no session bus", false, false, {}},
         }) {
        SCOPED_TRACE(c.name);
        std::ofstream{traceFile, std::ios::trunc};
        zvtest::TempDir session;
        std::unique_ptr<PrivateBus> bus;
        if (c.bus) {
            bus = std::make_unique<PrivateBus>(session.path());
            ASSERT_TRUE(bus->ready());
        }
        zvtest::ScopedEnv address{"DBUS_SESSION_BUS_ADDRESS",
                                  c.bus ? bus->address().c_str() : ("unix:path=" + session.file("nobus")).c_str()};
        zvtest::ScopedEnv runtime{"XDG_RUNTIME_DIR", session.path().c_str()};
        std::string const log = session.file("watcher.log");
        std::unique_ptr<zvtest::ChildProcess> watcher;
        if (c.watcher) {
            watcher = startWatcher(log, c.options);
            ASSERT_TRUE(watcher->awaitFile(log, 10s));
        }
        std::string const script = session.file("user.script");
        std::string const closed = session.file("closed.json");
        std::string const reopened = session.file("reopened.json");
        std::ofstream(script) << "wait ZVMenuWindow 20\n"
                                 "close ZVMenuWindow\n"
                                 "dump "
                              << closed
                              << "\n"
                                 "wait ZVMenuWindow 30\n"
                                 "press menuItemServerMessages\n"
                                 "wait ZVMessageDlg\n"
                                 "dump "
                              << reopened
                              << "\n"
                                 "press terminate\n";
        std::unique_ptr<zvtest::ChildProcess> controller;
        {
            zvtest::ScopedEnv user{"ZV_APPKIT_SCRIPT", script.c_str()};
            controller = std::make_unique<zvtest::ChildProcess>(ZV_LOGINCTRL_PROGRAM,
                                                                std::vector<std::string>{ZV_LOGINCTRL_PROGRAM});
        }
        ASSERT_TRUE(controller->awaitFile(closed, 30s)) << zvtest::readAll(traceFile);
        EXPECT_NE(zvtest::readAll(traceFile).find("No status item on this desktop"), std::string::npos);

        zvtest::ChildResult const second = zvtest::runChild(ZV_LOGINCTRL_PROGRAM, {ZV_LOGINCTRL_PROGRAM});
        EXPECT_EQ(second.exitStatus, 0) << second.err;
        ASSERT_TRUE(controller->awaitFile(reopened, 40s)) << second.err;

        zvtest::ChildResult const first = controller->wait();
        EXPECT_EQ(first.exitStatus, 0);
        EXPECT_EQ(first.err.find("headless user:"), std::string::npos) << first.err;
        std::string const trace = zvtest::readAll(traceFile);
        EXPECT_EQ(occurrences(trace, std::string("ZVLoginControllerApp V") + kZVVersion + " started"), 1u) << trace;
        EXPECT_NE(trace.find("ZVPipe_Controller::zvTerminate"), std::string::npos) << trace;
    }
}

} // namespace
