#include "ZVConsoleApp.h"
#include "BackendTestSupport.h"
#include "FailingLoadPathCopy.h"
#include "ScopedEnv.h"
#include "TraceFileFixture.h"
#include "ZVFileUtil.h"
#include "ZVStringConv.h"
#include "ZVStringUtil.h"

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

// Records which steps Main ran, and answers as told.
class ScriptedApp : public ZVConsoleApp
{
public:
    ScriptedApp() : ZVConsoleApp("scripted") {}

    bool argsOK = true;
    bool initOK = true;
    std::string steps;

    long Run() override
    {
        steps += "run ";
        return 7;
    }
    bool InitInstance() override
    {
        steps += "init ";
        return initOK;
    }
    long ExitInstance() override
    {
        steps += "exit ";
        return 0;
    }
    bool CheckCommandLineArgs(int, char**) override
    {
        steps += "args ";
        return argsOK;
    }
    void PrintUsage() override { steps += "usage "; }
};

int runMain(std::vector<std::string> args, char const* appPath)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    char* envp[] = {nullptr};
    return ZVConsoleApp::Main(static_cast<int>(args.size()), argv.data(), envp, appPath);
}

TEST(ZVConsoleApp, MainRunsTheStepsInOrderAndStopsAtTheFirstRefusal)
{
    struct Case
    {
        bool argsOK;
        bool initOK;
        int result;
        char const* steps;
    } const cases[] = {
        {true, true, 7, "args init run exit "},
        {false, true, -1, "args usage "},
        {true, false, -1, "args init "},
    };
    for (Case const& c : cases) {
        ScriptedApp app;
        app.argsOK = c.argsOK;
        app.initOK = c.initOK;
        EXPECT_EQ(runMain({"zvpmon://h:1/P/q/m/M/0"}, "/usr/libexec/cups/backend/zvpmon"), c.result);
        EXPECT_EQ(app.steps, c.steps);
        EXPECT_EQ(getServiceDirectoryPath(), L"/usr/libexec/cups/backend");
    }
}

TEST(ZVConsoleApp, MainWithoutAnInstanceFails)
{
    ASSERT_EQ(ZVConsoleApp::s_pTheApp, nullptr);
    EXPECT_EQ(runMain({"x"}, "/bin/x"), -1);
}

TEST(ZVConsoleApp, LoadPathIsTheProgramFolderAndDiesWithTheInstance)
{
    struct Case
    {
        char const* path;
        bool copyFails;
        char const* folder; // null: no load path
    } const cases[] = {
        {"/usr/libexec/cups/backend/zvpmon", false, "/usr/libexec/cups/backend"},
        {"/zvpmon", false, ""},
        {"zvpmon", false, ""},
        {"relative/dir/zvpmon", false, "relative/dir"},
        {nullptr, false, nullptr},
        {"/usr/libexec/cups/backend/zvpmon", true, nullptr},
    };
    for (Case const& c : cases) {
        {
            ScriptedApp app;
            {
                std::optional<zvtest::FailingLoadPathCopy> failing;
                if (c.copyFails)
                    failing.emplace();
                ZVConsoleApp::SetAppPath(c.path);
            }
            if (c.folder == nullptr) {
                EXPECT_EQ(zvLoadPath(), nullptr);
            } else {
                EXPECT_EQ(getServiceDirectoryPath(), A2Wstring(c.folder)) << c.path;
            }
        }
        EXPECT_EQ(zvLoadPath(), nullptr);
        EXPECT_EQ(ZVConsoleApp::s_pTheApp, nullptr);
    }
}

// Tracing of the frame: the trace file under the product root.
class ZVConsoleAppTracing : public ::testing::Test
{
protected:
    void SetUp() override { std::filesystem::remove(traceFile); }
    void TearDown() override
    {
        ZVTrace::finalShutdown();
        std::filesystem::remove(traceFile);
    }
    static bool traced()
    {
        ZVTrace record(true);
        return record.isTracing();
    }

    zvtest::ScopedEnv const noTraceSwitch{"ZV_TRACE", nullptr};
    std::string const traceFile = W2Astring(getTracingFile(L"ZVPMon.log"));
    ScriptedApp app;
};

TEST_F(ZVConsoleAppTracing, StaysOffWithoutSwitchOrFile)
{
    app.StartTracing();
    EXPECT_FALSE(traced());
    EXPECT_FALSE(std::filesystem::exists(traceFile));
}

TEST_F(ZVConsoleAppTracing, EnvironmentSwitchTurnsItOn)
{
    zvtest::ScopedEnv const traceSwitch("ZV_TRACE", "1");
    app.StartTracing();
    EXPECT_TRUE(traced());
}

TEST_F(ZVConsoleAppTracing, ExistingTraceFileTurnsItOnAndExitStopsIt)
{
    zvtest::writeFile(zvtest::productFile("/Library/Application Support/Merux/Kalvenset/Logs/Zarvelin/ZVPMon.log"), "");
    app.StartTracing();
    EXPECT_TRUE(traced());
    EXPECT_EQ(app.ZVConsoleApp::ExitInstance(), 0);
    EXPECT_FALSE(traced());
}

TEST_F(ZVConsoleAppTracing, OptionTurnsItOn)
{
    std::string program = "tool";
    std::string option = "-t";
    char* argv[] = {program.data(), option.data(), nullptr};
    EXPECT_TRUE(app.ZVConsoleApp::CheckCommandLineArgs(2, argv));
    EXPECT_TRUE(traced());
}

class TraceCommandLineArgsTest : public zvtest::TraceFileTest
{
};

TEST_F(TraceCommandLineArgsTest, ArgumentsAndEnvironmentAreTracedWithSecretsMasked)
{
    std::string uri = "zvpmon://u:pw1@10.0.0.5:9100/P1//HP/M1/0";
    std::string title = "Report";
    char* argv[] = {uri.data(), nullptr, title.data()};
    std::string auth = "AUTH_PASSWORD=hunter2";
    std::string device = "DEVICE_URI=ipp://u:pw2@host/printers/p";
    std::string searchPath = "PATH=/usr/bin";
    char* envp[] = {auth.data(), device.data(), searchPath.data(), nullptr};

    ZVConsoleApp::TraceCommandLineArgs(3, argv, envp);

    std::vector<std::string> messages;
    for (zvtest::TraceLine const& line : lines()) {
        if (line.message.find("vec[") != std::string::npos)
            messages.push_back(line.message);
    }
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "argvec[0]='zvpmon://u:***@10.0.0.5:9100/P1//HP/M1/0'.",
                            "argvec[1]=''.",
                            "argvec[2]='Report'.",
                            "envvec[0]='AUTH_PASSWORD=***'.",
                            "envvec[1]='DEVICE_URI=ipp://u:***@host/printers/p'.",
                            "envvec[2]='PATH=/usr/bin'.",
                        }));
    std::string const all = zvtest::readAll(path);
    EXPECT_EQ(all.find("hunter2"), std::string::npos);
    EXPECT_EQ(all.find("pw1"), std::string::npos);
    EXPECT_EQ(all.find("pw2"), std::string::npos);
}

// A quote or a "/" in the password does not end it early.
TEST_F(TraceCommandLineArgsTest, PasswordsWithQuotesOrSlashesAreMaskedWhole)
{
    std::string uri = "zvpmon://jdoe:it's/pw1@10.0.0.5:9100/P1//HP/M1/0";
    char* argv[] = {uri.data(), nullptr};
    std::string device = "DEVICE_URI=zvpmon://jdoe:it'spw2@10.0.0.5:9100/P1//HP/M1/0";
    char* envp[] = {device.data(), nullptr};

    ZVConsoleApp::TraceCommandLineArgs(1, argv, envp);

    EXPECT_TRUE(zvtest::traceHas(lines(), "argvec[0]='zvpmon://jdoe:***@10.0.0.5:9100/P1//HP/M1/0'."));
    EXPECT_TRUE(zvtest::traceHas(lines(), "envvec[0]='DEVICE_URI=zvpmon://jdoe:***@10.0.0.5:9100/P1//HP/M1/0'."));
    std::string const all = zvtest::readAll(path);
    EXPECT_EQ(all.find("pw1"), std::string::npos);
    EXPECT_EQ(all.find("pw2"), std::string::npos);
}

} // namespace
