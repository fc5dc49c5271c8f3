#include "ChildProcess.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVFolders.h"
#include "ZVVersion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zvtest::ScopedEnv;
using zvtest::TempDir;

constexpr char kTraceFolder[] = "/Library/Application Support/Merux/Kalvenset/Logs/Zarvelin";

std::string readAll(std::string const& path)
{
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// The program in a product tree of its own, its user opening the menu and
// quitting.
class PrinterUtilityProgramTest : public ::testing::Test
{
protected:
    // The program runs as a desktop user: everything of the tree is open
    // to it.
    void SetUp() override
    {
        zvtest::openToEveryone(root.path());
        ASSERT_TRUE(zvMakeFolders(traceFolder, 0777));
        std::ofstream(script) << "wait ZVPrinterUtility\n" << dumpStep << "press quit\n";
    }

    void makeTraceFile() const
    {
        std::ofstream{traceFile};
        std::filesystem::permissions(traceFile, std::filesystem::perms::all & ~std::filesystem::perms::owner_exec &
                                                    ~std::filesystem::perms::group_exec &
                                                    ~std::filesystem::perms::others_exec);
    }

    zvtest::ChildResult run() const
    {
        std::vector<std::string> argv = zvtest::asDesktopUser();
        argv.push_back(ZV_PRINTER_UTILITY);
        return zvtest::runChild(argv.front(), argv);
    }

    TempDir root;
    std::string traceFolder = root.path() + kTraceFolder;
    std::string traceFile = traceFolder + "/ZVPrinterUtil.log";
    std::string script = root.file("user.script");
    std::string dump = root.file("window.json");
    std::string dumpStep = "dump \"" + dump + "\"\n";
    ScopedEnv rootSetting{"ZV_ROOT", root.path().c_str()};
    ScopedEnv backend{"ZV_APPKIT_BACKEND", "headless"};
    ScopedEnv user{"ZV_APPKIT_SCRIPT", script.c_str()};
    ScopedEnv idle{"ZV_APPKIT_IDLE_MS", "5000"};
    // Its terminal lines speak the session's language: English here.
    ScopedEnv language{"LANGUAGE", nullptr};
    ScopedEnv locale{"LC_ALL", "C"};
};

// From a terminal without a display the windows could not be seen: the
// program says so at once and fails, before it traces or starts anything.
TEST_F(PrinterUtilityProgramTest, WithoutADisplayItSaysSoAndFails)
{
    makeTraceFile();
    ScopedEnv const noBackend("ZV_APPKIT_BACKEND", nullptr);
    ScopedEnv const noX("DISPLAY", nullptr);
    ScopedEnv const noWayland("WAYLAND_DISPLAY", "");
    zvtest::ChildResult const result = run();
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"), std::string::npos)
        << result.err;
    EXPECT_EQ(readAll(traceFile), "");
}

TEST_F(PrinterUtilityProgramTest, WithoutItsTraceFileTheProgramTracesNothing)
{
    zvtest::ChildResult const result = run();
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(std::filesystem::is_empty(traceFolder));
}

TEST_F(PrinterUtilityProgramTest, ItsTraceFileSwitchesTracingOn)
{
    makeTraceFile();
    zvtest::ChildResult const result = run();
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::string const trace = readAll(traceFile);
    std::string const folder = std::filesystem::path(ZV_PRINTER_UTILITY).parent_path().string();
    for (std::string const& line : {std::string("ZVPrinterUtility V") + kZVVersion + " started",
                                    "g_lpszLoadPath='" + folder + "'", std::string("ZVPrinterUtilityApp::zvTerminate")})
        EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
}

TEST_F(PrinterUtilityProgramTest, UnknownBackEndEndsTheProgram)
{
    ScopedEnv const unknown("ZV_APPKIT_BACKEND", "no-such-toolkit");
    zvtest::ChildResult const result = run();
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("no-such-toolkit"), std::string::npos) << result.err;
}

// Root never draws on a user's display: started by root without a user to
// go back to, the program refuses before any window or trace.
TEST_F(PrinterUtilityProgramTest, StartedByRootWithoutAnInvokingUserItRefuses)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    makeTraceFile();
    ScopedEnv const noSudo("SUDO_UID", nullptr);
    ScopedEnv const noPkexec("PKEXEC_UID", nullptr);
    zvtest::ChildResult const result = zvtest::runChild(ZV_PRINTER_UTILITY, {ZV_PRINTER_UTILITY});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "ZarvelinPrinterUtility: its windows do not run as root; start it as yourself from the "
                          "desktop's menu or a terminal of your session (it asks for an administrator's password "
                          "when a step needs one)\n");
    EXPECT_EQ(readAll(traceFile), "");
    EXPECT_FALSE(std::filesystem::exists(dump));
}

// Started through sudo or pkexec, it starts again as the user either names,
// before its windows: the window it shows is that user's process's.
TEST_F(PrinterUtilityProgramTest, StartedBySudoOrPkexecItRunsAsTheUserWhoInvokedIt)
{
    passwd const* const nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr)
        GTEST_SKIP() << "needs root and the user nobody";
    std::string const uid = std::to_string(nobody->pw_uid);
    for (char const* elevator : {"SUDO_UID", "PKEXEC_UID"}) {
        std::filesystem::remove(dump);
        ScopedEnv const invoker(elevator, uid.c_str());
        zvtest::ChildResult const result = zvtest::runChild(ZV_PRINTER_UTILITY, {ZV_PRINTER_UTILITY});
        EXPECT_EQ(result.exitStatus, 0) << elevator << ": " << result.err;
        struct stat info
        {
        };
        ASSERT_EQ(::stat(dump.c_str(), &info), 0) << elevator << ": no window shown";
        EXPECT_EQ(info.st_uid, nobody->pw_uid) << elevator;
    }
}

} // namespace
