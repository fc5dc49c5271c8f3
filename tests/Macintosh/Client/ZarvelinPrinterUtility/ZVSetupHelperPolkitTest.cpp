// The set-up utility's privileged step through the real pkexec and polkitd.
// The suite runs in a mount namespace of its own: a system bus of its own
// on /run/dbus, polkitd on it with the package's action (its exec.path
// this build's helper) and a rule that makes a test account an
// administrator, that account with a password in private copies of the
// account files, and the root file system read-only, so that the helper,
// which pkexec runs as root, changes nothing of the machine. The utility
// runs as that account on the headless back end, its scripted user saving
// the preferences, while pkttyagent is typed the right or a wrong
// password, or no agent runs, or pkexec is missing, or the system bus is
// out of its sight (a mount namespace of the utility's own hides it): each
// way ends with one alert, of its own cause.
#include "ChildProcess.h"
#include "HeadlessApp.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <crypt.h>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr char kPolkitd[] = "/usr/lib/polkit-1/polkitd";
constexpr char kPkexec[] = "/usr/bin/pkexec";
constexpr char kTtyAgent[] = "/usr/bin/pkttyagent";
constexpr char kAccount[] = "zvpolkit";
constexpr char kPassword[] = "right horse battery";

// Why the suite cannot run on this machine; empty when it can.
std::string whyNot()
{
    if (::geteuid() != 0)
        return "needs root";
    for (char const* tool : {kPolkitd, kPkexec, kTtyAgent, "/usr/bin/dbus-daemon", "/usr/bin/dbus-send"})
        if (::access(tool, X_OK) != 0)
            return std::string(tool) + " is not installed (scripts/install-deps.sh)";
    return {};
}

void mountOrThrow(char const* source, std::string const& target, char const* type, unsigned long flags)
{
    if (::mount(source, target.c_str(), type, flags, nullptr) != 0)
        throw std::runtime_error("mount on " + target + ": " + std::strerror(errno));
}

// The machine's account file with one more line, in its place.
void addAccountLine(std::string const& file, std::string const& copy, std::string const& line)
{
    zvtest::writeFile(copy, zvtest::readAll(file) + line + "\n");
    ::chmod(copy.c_str(), 0644);
    mountOrThrow(copy.c_str(), file, nullptr, MS_BIND);
}

// A folder of the suite's own in place of a system one.
void replaceFolder(std::string const& own, std::string const& folder)
{
    std::filesystem::create_directories(own);
    ::chmod(own.c_str(), 0755);
    mountOrThrow(own.c_str(), folder, nullptr, MS_BIND);
}

std::string const kBusConfig =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig><type>system</type><listen>unix:path=/run/dbus/system_bus_socket</listen>"
    "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/></policy></busconfig>\n";

constexpr char kSuiteTemp[] = "/run/zv-suite";

// The namespace, the account, the bus and polkitd, for the whole suite.
class PolkitWorld
{
public:
    PolkitWorld()
    {
        if (::unshare(CLONE_NEWNS) != 0)
            throw std::runtime_error(std::string("unshare: ") + std::strerror(errno));
        mountOrThrow(nullptr, "/", nullptr, MS_REC | MS_PRIVATE);
        mountOrThrow("tmpfs", "/run", "tmpfs", 0);
        std::filesystem::create_directories("/run/dbus");
        // The suite's files live in that /run, which stays writable when the
        // root file system is made read-only; a tmpfs over the temporary
        // folder would hide the build and the helper when they lie there.
        std::filesystem::create_directories(kSuiteTemp);
        ::chmod(kSuiteTemp, 01777);
        ::setenv("TMPDIR", kSuiteTemp, 1);
        m_files = std::make_unique<zvtest::TempDir>();
        addAccount();
        addAction();
        startPolkit();
        // Last: the helper, run as root, meets a read-only root file system.
        mountOrThrow(nullptr, "/", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY);
    }

    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_uid; }

private:
    void addAccount()
    {
        while (::getpwuid(m_uid) != nullptr || ::getgrgid(m_uid) != nullptr)
            ++m_uid;
        std::string const id = std::to_string(m_uid);
        char const* const hash = ::crypt(kPassword, "$6$zvpolkitsuite$");
        if (hash == nullptr || hash[0] == '*')
            throw std::runtime_error("crypt cannot hash the password");
        addAccountLine("/etc/passwd", m_files->file("passwd"),
                       std::string(kAccount) + ":x:" + id + ":" + id + "::/nonexistent:/bin/sh");
        addAccountLine("/etc/group", m_files->file("group"), std::string(kAccount) + ":x:" + id + ":");
        addAccountLine("/etc/shadow", m_files->file("shadow"), std::string(kAccount) + ":" + hash + ":20000::::::");
    }

    // The package's action, run as this build's helper; the account is the
    // administrator polkit asks for.
    void addAction()
    {
        std::string policy = zvtest::readAll(ZV_SETUP_HELPER_POLICY);
        std::string const installed = "/usr/lib/zarvelin/PrinterUtility/ZarvelinSetupHelper";
        std::size_t const at = policy.find(installed);
        if (at == std::string::npos)
            throw std::runtime_error("the package's policy names no helper");
        policy.replace(at, installed.size(), ZV_SETUP_HELPER);
        replaceFolder(m_files->file("actions"), "/usr/share/polkit-1/actions");
        zvtest::writeFile("/usr/share/polkit-1/actions/org.zarvelin.setup-helper.policy", policy);
        replaceFolder(m_files->file("rules"), "/usr/share/polkit-1/rules.d");
        zvtest::writeFile("/usr/share/polkit-1/rules.d/50-suite.rules",
                          "polkit.addAdminRule(function(action, subject) { return [\"unix-user:" +
                              std::string(kAccount) + "\"]; });\n");
        if (std::filesystem::is_directory("/etc/polkit-1/rules.d"))
            replaceFolder(m_files->file("no-rules"), "/etc/polkit-1/rules.d");
    }

    void startPolkit()
    {
        zvtest::writeFile(m_files->file("bus.conf"), kBusConfig);
        m_bus = std::make_unique<zvtest::ChildProcess>(std::vector<std::string>{
            "/usr/bin/dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + m_files->file("bus.conf")});
        m_polkitd = std::make_unique<zvtest::ChildProcess>(std::vector<std::string>{kPolkitd, "--no-debug"});
        for (int attempt = 0; attempt < 100; ++attempt) {
            zvtest::ChildResult const ping = zvtest::runChild(
                "/usr/bin/dbus-send", {"dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.PolicyKit1",
                                       "/org/freedesktop/PolicyKit1/Authority", "org.freedesktop.DBus.Peer.Ping"});
            if (ping.exitStatus == 0)
                return;
            std::this_thread::sleep_for(100ms);
        }
        throw std::runtime_error("polkitd did not come on the suite's system bus");
    }

    std::unique_ptr<zvtest::TempDir> m_files;
    uid_t m_uid = 23000;
    std::unique_ptr<zvtest::ChildProcess> m_bus;
    std::unique_ptr<zvtest::ChildProcess> m_polkitd;
};

// Waits until the other end of fd closes; false when the time ran out.
bool awaitClose(int fd, std::chrono::milliseconds timeout)
{
    pollfd watched{fd, POLLIN, 0};
    char byte = 0;
    return ::poll(&watched, 1, static_cast<int>(timeout.count())) == 1 && ::read(fd, &byte, 1) == 0;
}

// pkttyagent on a terminal of its own, registered for one process as the
// account, typing the password at each prompt it shows.
class TtyAgent
{
public:
    TtyAgent(pid_t subject, PolkitWorld const& world, std::string password)
    {
        int notify[2];
        if (::pipe(notify) != 0)
            return;
        m_pid = ::forkpty(&m_terminal, nullptr, nullptr, nullptr);
        if (m_pid == 0) {
            std::string const process = std::to_string(subject);
            // The agent says it is registered by closing its copy of the pipe:
            // it must hold the only one.
            if (::dup2(notify[1], 3) != 3 || (notify[1] != 3 && ::close(notify[1]) != 0) ||
                ::setgroups(0, nullptr) != 0 || ::setgid(world.gid()) != 0 || ::setuid(world.uid()) != 0)
                ::_exit(127);
            ::execl(kTtyAgent, "pkttyagent", "--process", process.c_str(), "--notify-fd", "3", nullptr);
            ::_exit(127);
        }
        ::close(notify[1]);
        m_registered = m_pid > 0 && awaitClose(notify[0], 10s);
        ::close(notify[0]);
        if (m_registered)
            m_typist = std::thread([this, password] { typeAtPrompts(password); });
    }
    ~TtyAgent()
    {
        m_stop = true;
        if (m_typist.joinable())
            m_typist.join();
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_terminal >= 0)
            ::close(m_terminal);
    }
    TtyAgent(TtyAgent const&) = delete;
    TtyAgent& operator=(TtyAgent const&) = delete;

    bool registered() const { return m_registered; }
    // What the agent showed, once it has been stopped.
    std::string shown()
    {
        m_stop = true;
        if (m_typist.joinable())
            m_typist.join();
        return m_shown;
    }

private:
    void typeAtPrompts(std::string const& password)
    {
        std::size_t answered = 0;
        while (!m_stop) {
            pollfd readable{m_terminal, POLLIN, 0};
            if (::poll(&readable, 1, 100) != 1)
                continue;
            char buffer[512];
            ssize_t const got = ::read(m_terminal, buffer, sizeof buffer);
            if (got <= 0)
                return;
            m_shown.append(buffer, static_cast<std::size_t>(got));
            std::size_t prompts = 0;
            for (std::size_t at = m_shown.find("Password:"); at != std::string::npos;
                 at = m_shown.find("Password:", at + 1))
                ++prompts;
            for (; answered < prompts; ++answered)
                if (!typeOnceEchoIsOff(password))
                    return;
        }
    }

    // The agent shows its prompt, then turns echo off and drops what was
    // typed before: the password goes once echo is off.
    bool typeOnceEchoIsOff(std::string const& password) const
    {
        termios modes{};
        for (int attempt = 0; attempt < 500 && !m_stop; ++attempt) {
            if (::tcgetattr(m_terminal, &modes) != 0)
                return false;
            if ((modes.c_lflag & ECHO) == 0) {
                std::string const line = password + "\n";
                return ::write(m_terminal, line.data(), line.size()) == static_cast<ssize_t>(line.size());
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    pid_t m_pid = -1;
    int m_terminal = -1;
    bool m_registered = false;
    std::atomic<bool> m_stop{false};
    std::thread m_typist;
    std::string m_shown;
};

PolkitWorld* world = nullptr;
std::string worldProblem;

class ZVSetupHelperPolkitTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        worldProblem = whyNot();
        if (!worldProblem.empty())
            return;
        try {
            world = new PolkitWorld;
        } catch (std::exception const& error) {
            worldProblem = error.what();
        }
    }
    static void TearDownTestSuite()
    {
        delete world;
        world = nullptr;
    }
    void SetUp() override
    {
        if (world == nullptr)
            GTEST_SKIP() << worldProblem;
        zvtest::openToEveryone(run.path());
        zvtest::openToEveryone(tree.path());
        std::filesystem::create_directories(tree.path() + "/Library/Application Support/Zarvelin");
        ASSERT_EQ(::mkfifo(run.file("gate").c_str(), 0666), 0);
        ::chmod(run.file("gate").c_str(), 0666);
    }

    // The utility as the account, stopped at a gate until startSaving() so
    // that an agent can be registered for its process first; without the
    // system bus, pkexec finds no polkit to ask.
    std::unique_ptr<zvtest::ChildProcess> startUtility(bool pkexecMissing, bool withoutBus)
    {
        zvtest::writeFile(run.file("script.txt"),
                          "wait ZVPrinterUtility\npress doPreferences\nwait ZVPrefsDlgX\nfill dnsName ws.example\n"
                          "press ok\nwait NSAlert 60\ndump \"" +
                              run.file("alert.json") + "\"\nanswer OK\npress cancel\npress quit\n");
        std::vector<std::string> argv = {"/usr/bin/unshare",
                                         "--mount",
                                         "/bin/sh",
                                         "-c",
                                         withoutBus ? "mount -t tmpfs tmpfs /run/dbus && exec \"$@\"" : "exec \"$@\"",
                                         "sh",
                                         "/usr/bin/setpriv",
                                         "--reuid=" + std::to_string(world->uid()),
                                         "--regid=" + std::to_string(world->gid()),
                                         "--clear-groups",
                                         "/usr/bin/env",
                                         "ZV_APPKIT_BACKEND=headless",
                                         "ZV_APPKIT_SCRIPT=" + run.file("script.txt"),
                                         "ZV_APPKIT_IDLE_MS=5000",
                                         "ZV_ROOT=" + tree.path(),
                                         "LANGUAGE=en",
                                         std::string("ZV_PKEXEC=") + (pkexecMissing ? "/nonexistent/pkexec" : kPkexec),
                                         "/bin/sh",
                                         "-c",
                                         "echo $$ > \"$0\" && read go < \"$1\" && exec \"$2\"",
                                         run.file("pid"),
                                         run.file("gate"),
                                         ZV_PRINTER_UTILITY_PROGRAM};
        auto utility = std::make_unique<zvtest::ChildProcess>(argv);
        EXPECT_TRUE(utility->awaitFile(run.file("pid"), 10s));
        for (int attempt = 0; attempt < 100 && zvtest::readAll(run.file("pid")).empty(); ++attempt)
            std::this_thread::sleep_for(20ms);
        return utility;
    }
    pid_t utilityPid() const { return static_cast<pid_t>(std::stol("0" + zvtest::readAll(run.file("pid")))); }
    void startSaving() const
    {
        int gate = -1;
        for (int attempt = 0; attempt < 500 && gate < 0; ++attempt) {
            gate = ::open(run.file("gate").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (gate < 0)
                std::this_thread::sleep_for(10ms);
        }
        ASSERT_GE(gate, 0) << "the utility never reached its gate";
        EXPECT_EQ(::write(gate, "go\n", 3), 3);
        ::close(gate);
    }
    std::string alertMessage() const
    {
        rapidjson::Document const dump = zvtest::readDump(run.file("alert.json"));
        rapidjson::Value const* alert = zvtest::findInDump(dump, "window", "NSAlert");
        rapidjson::Value const* message = alert != nullptr ? zvtest::findInDump(*alert, "id", "message") : nullptr;
        return message != nullptr && message->HasMember("text") ? (*message)["text"].GetString() : "<no alert>";
    }
    std::string alertWords() const { return zvtest::readAll(run.file("alert.json")); }

    zvtest::TempDir run;
    zvtest::TempDir tree;
};

std::size_t count(std::string const& text, std::string const& part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// Each way the save ends is told once, by its own cause, never in pkexec's
// words. The right password lets pkexec run the helper as root, which then
// meets the read-only root file system and says so by its own cause.
TEST_F(ZVSetupHelperPolkitTest, EachWayThePasswordIsAskedEndsInOneAlertOfItsCause)
{
    struct Case
    {
        char const* name;
        char const* password; // typed at the agent; none: no agent runs
        bool pkexecMissing;
        bool withoutBus;
        char const* message;
        char const* agentEnd;
    } const cases[] = {
        {"right password", kPassword, false, false, "The preferences file can't be changed", "AUTHENTICATION COMPLETE"},
        {"wrong password", "wrong horse", false, false, "Administrator rights were not given", "AUTHENTICATION FAILED"},
        {"no agent", nullptr, false, false, "Nothing can ask for an administrator's password", nullptr},
        {"pkexec missing", nullptr, true, false, "pkexec is not installed", nullptr},
        {"no polkit on a system bus", nullptr, false, true, "The polkit service is not running", nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(run.file("pid"));
        std::filesystem::remove(run.file("alert.json"));
        std::unique_ptr<zvtest::ChildProcess> const utility = startUtility(c.pkexecMissing, c.withoutBus);
        std::unique_ptr<TtyAgent> agent;
        if (c.password != nullptr) {
            agent = std::make_unique<TtyAgent>(utilityPid(), *world, c.password);
            ASSERT_TRUE(agent->registered()) << "pkttyagent did not register";
        }
        startSaving();
        bool const told = utility->awaitFile(run.file("alert.json"), 120s);
        zvtest::ChildResult const result = told ? utility->wait() : utility->stop();
        ASSERT_TRUE(told) << "no alert: " << result.err;
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(alertMessage(), c.message) << result.err;
        EXPECT_EQ(count(result.err, "zvNSShowAlert:"), 1u) << result.err;
        for (char const* pkexecs :
             {"Error executing", "Not authorized", "authentication agent:", "Can't start", "Error getting authority"})
            EXPECT_EQ(alertWords().find(pkexecs), std::string::npos) << alertWords();
        EXPECT_EQ(alertWords().find("reinstall"), std::string::npos) << alertWords();
        if (agent != nullptr) {
            std::string const shown = agent->shown();
            EXPECT_NE(shown.find(c.agentEnd), std::string::npos) << shown;
        }
    }
}

} // namespace
