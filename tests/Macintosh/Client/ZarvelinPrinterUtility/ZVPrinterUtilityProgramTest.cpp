#include "ChildProcess.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVFolders.h"
#include "ZVVersion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
    void SetUp() override
    {
        ASSERT_TRUE(zvMakeFolders(traceFolder, 0755));
        std::ofstream(script) << "wait ZVPrinterUtility\npress quit\n";
    }

    zvtest::ChildResult run() const { return zvtest::runChild(ZV_PRINTER_UTILITY, {ZV_PRINTER_UTILITY}); }

    TempDir root;
    std::string traceFolder = root.path() + kTraceFolder;
    std::string traceFile = traceFolder + "/ZVPrinterUtil.log";
    std::string script = root.file("user.script");
    ScopedEnv rootSetting{"ZV_ROOT", root.path().c_str()};
    ScopedEnv backend{"ZV_APPKIT_BACKEND", "headless"};
    ScopedEnv user{"ZV_APPKIT_SCRIPT", script.c_str()};
    ScopedEnv idle{"ZV_APPKIT_IDLE_MS", "5000"};
};

// From a terminal without a display the windows could not be seen: the
// program says so at once and fails, before it traces or starts anything.
TEST_F(PrinterUtilityProgramTest, WithoutADisplayItSaysSoAndFails)
{
    std::ofstream{traceFile};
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
    std::ofstream{traceFile};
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

} // namespace
