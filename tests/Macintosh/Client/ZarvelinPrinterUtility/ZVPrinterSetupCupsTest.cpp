// The installer against a private scheduler: its own configuration, spool
// and socket in a temporary tree, reached through CUPS_SERVER, with a
// temporary HOME for the user's default queue.
#include "ZVPrinterSetup.h"

#include "ChildProcess.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVPathRoot.h"
#include "ZVSchedulerQuestions.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string readFile(std::string const& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(std::string const& path, std::string const& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

class PrivateScheduler : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fs::exists("/usr/sbin/cupsd") || !fs::exists(kZVQueueAdminTool))
            GTEST_SKIP() << "no scheduler installed";
        for (char const* folder : {"spool", "cache", "state", "log", "bin/filter", "home"})
            fs::create_directories(m_tree.file(folder));
        for (char const* backend : {"zvtrans", "zvpmon"}) {
            writeFile(m_tree.file("bin/backend/") + backend, "#!/bin/sh\nexit 0\n");
            fs::permissions(m_tree.file("bin/backend/") + backend, fs::perms::owner_all);
        }
        // The installer names the policy that Debian's configuration ships;
        // cupsd refuses a queue whose policy it does not know.
        writeFile(m_tree.file("conf/cupsd.conf"),
                  "Listen " + socketPath() +
                      "\nLogLevel warn\n<Policy default>\n<Limit All>\n"
                      "Order allow,deny\nAllow all\n</Limit>\n</Policy>\n<Policy authenticated>\n"
                      "<Limit Create-Job Print-Job Print-URI Validate-Job>\nAuthType Default\nOrder deny,allow\n"
                      "</Limit>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n");
        writeFile(m_tree.file("conf/cups-files.conf"), filesConfiguration());
        writeFile(zvRootedPath(kZVGenericPPDPath), readFile(ZV_GENERIC_PPD_SOURCE));

        m_scheduler.emplace("/usr/sbin/cupsd",
                            std::vector<std::string>{"cupsd", "-f", "-c", m_tree.file("conf/cupsd.conf"), "-s",
                                                     m_tree.file("conf/cups-files.conf")});
        ASSERT_TRUE(m_scheduler->awaitFile(socketPath(), std::chrono::seconds(10)));
    }

    std::string socketPath() const { return m_tree.file("sock"); }

    std::string filesConfiguration() const
    {
        std::string text;
        // The scheduler refuses to name root as its user; it drops to its
        // own account then.
        if (geteuid() != 0)
            text += "User " + std::to_string(geteuid()) + "\nGroup " + std::to_string(getegid()) + "\n";
        text += "ServerRoot " + m_tree.file("conf") + "\nRequestRoot " + m_tree.file("spool") + "\nCacheDir " +
                m_tree.file("cache") + "\nStateDir " + m_tree.file("state") + "\nServerBin " + m_tree.file("bin") +
                "\nErrorLog " + m_tree.file("log/error_log") + "\nAccessLog " + m_tree.file("log/access_log") +
                "\nPageLog " + m_tree.file("log/page_log") + "\n";
        return text;
    }

    std::string devices() const { return zvtest::runChild("/usr/bin/lpstat", {"lpstat", "-v"}).out; }

    zvtest::TempDir m_tree;
    zvtest::ScopedEnv m_server{"CUPS_SERVER", m_tree.file("sock").c_str()};
    zvtest::ScopedEnv m_home{"HOME", m_tree.file("home").c_str()};
    zvtest::ScopedEnv m_root{"ZV_ROOT", m_tree.file("product").c_str()};
    std::optional<zvtest::ChildProcess> m_scheduler;
};

// The system's own queue and option files, which the private run must leave
// as they were.
std::string systemQueueState()
{
    std::string state;
    for (char const* file : {"/etc/cups/printers.conf", "/etc/cups/lpoptions"})
        state += std::string(file) + (fs::exists(file) ? "=" + readFile(file) : " missing") + "\n";
    return state;
}

TEST_F(PrivateScheduler, InstallsBothQueueKindsSetsTheDefaultAndRemovesThem)
{
    std::string const systemBefore = systemQueueState();
    ZVPrinterSetup setup;
    setup.Initialize("srv", "zvtrans");
    ASSERT_EQ(setup.Install("Room 1", "Generic", false), 0) << setup.zvGetLastError();
    setup.Initialize("", "zvpmon");
    ASSERT_EQ(setup.InstallIPPrinter("10.0.0.9", "9100", "Desk", "", "", "", nullptr, true), 0)
        << setup.zvGetLastError();

    std::string const listed = devices();
    EXPECT_NE(listed.find("device for srv_Room_1: zvtrans://srv/Room%201\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("device for Desk: zvpmon://10.0.0.9:9100/Desk////false\n"), std::string::npos) << listed;
    EXPECT_EQ(readFile(m_tree.file("home/.cups/lpoptions")), "Default Desk\n");
    // Both take jobs only from a submitter cupsd has authenticated, as the
    // capture backend asks before it lets a title name the job's user.
    EXPECT_EQ(zvAskQueueOpPolicyOnce("srv_Room_1", ZVDestinationKind::kPrinter, 0).policy, "authenticated");
    EXPECT_EQ(zvAskQueueOpPolicyOnce("Desk", ZVDestinationKind::kPrinter, 0).policy, "authenticated");

    ASSERT_EQ(setup.UnInstall("Desk"), 0) << setup.zvGetLastError();
    setup.Initialize("srv", "zvtrans");
    ASSERT_EQ(setup.UnInstall("Room 1"), 0) << setup.zvGetLastError();
    EXPECT_EQ(devices().find("device for"), std::string::npos);
    EXPECT_EQ(systemQueueState(), systemBefore);
}

// What the main window's notice lists: the destinations lpstat -e names
// whose policy cupsd names and does not authenticate (a class among them,
// asked as a queue; an instance of the user's options no destination of
// its own); and each command it shows, run by a shell as an administrator
// copies it, mends its destination.
TEST_F(PrivateScheduler, ListsTheDestinationsThatDoNotAuthenticateAndTheirCommandsMendThem)
{
    auto const run = [](std::vector<std::string> argv) {
        std::string const program = argv[0];
        zvtest::ChildResult const result = zvtest::runChild(program, std::move(argv));
        EXPECT_EQ(result.exitStatus, 0) << program << ": " << result.err;
    };
    run({kZVQueueAdminTool, "-p", "Open", "-E", "-v", "zvtrans://srv/Open"});
    run({kZVQueueAdminTool, "-p", "Checked", "-E", "-v", "zvpmon://10.0.0.9:9100/C////false", "-o",
         kZVAuthenticatedSubmitterOption});
    run({kZVQueueAdminTool, "-p", "Checked", "-c", "Team"});
    run({kZVQueueOptionsTool, "-p", "Checked/draft", "-o", "copies=2"});

    std::optional<std::vector<ZVUncheckedDestination>> const told = zvUncheckedDestinations();
    ASSERT_TRUE(told.has_value());
    std::vector<ZVUncheckedDestination> const& unchecked = *told;
    std::vector<std::string> names;
    for (ZVUncheckedDestination const& destination : unchecked) {
        EXPECT_EQ(destination.opPolicy, "default") << destination.name;
        names.push_back(destination.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Open", "Team"}));

    zvtest::ScopedEnv const path("PATH", "/usr/sbin:/usr/bin:/bin");
    for (ZVUncheckedDestination const& destination : unchecked)
        run({"/bin/sh", "-c", zvAuthenticateCommand(destination.name)});
    EXPECT_EQ(zvUncheckedDestinations(), std::optional(std::vector<ZVUncheckedDestination>{}));
    // A cupsd that does not answer tells nothing, not that all is well.
    zvtest::ScopedEnv const stopped("CUPS_SERVER", "/nonexistent/cups.sock");
    EXPECT_EQ(zvUncheckedDestinations(), std::nullopt);
}

} // namespace
