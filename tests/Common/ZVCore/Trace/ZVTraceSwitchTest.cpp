// The user's own trace: switched on by the administrator's file in the
// shared trace folder, written and rolled over in the user's state folder.
#include "ZVTraceSwitch.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TraceTestSupport.h"
#include "ZVFolders.h"
#include "ZVStringConv.h"
#include "ZVStringUtil.h"
#include "ZVTrace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr wchar_t kUserTraceName[] = L"ZVUser.log";

class UserTraceSwitchTest : public ::testing::Test
{
public:
    void TearDown() override { ZVTrace::finalShutdown(); }

    // The administrator's switch, as the package leaves the trace folder to
    // root: a file the user may read but not write.
    void makeSwitch()
    {
        ASSERT_TRUE(zvMakeFolders(switchFile.substr(0, switchFile.rfind('/')), 0755));
        std::ofstream{switchFile};
        ::chmod(switchFile.c_str(), 0444);
    }

    static void traceLine(std::wstring const& text)
    {
        ZVTrace record(true);
        record << eZVSeverityInfo;
        if (record.isTracing())
            record << text;
        record.log();
    }

    static mode_t modeOf(std::string const& path)
    {
        struct stat status = {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    }

    zvtest::TempDir dir;
    zvtest::ScopedEnv root{"ZV_ROOT", dir.file("root").c_str()};
    zvtest::ScopedEnv home{"HOME", dir.file("home").c_str()};
    zvtest::ScopedEnv state{"XDG_STATE_HOME", dir.file("state").c_str()};
    zvtest::ScopedEnv limit{"ZV_TRACE_MAX_BYTES", nullptr};
    std::string const switchFile = W2Astring(getTracingFile(kUserTraceName));
    std::string const userFile = dir.file("state") + "/zarvelin/" + W2Astring(kUserTraceName);
};

TEST_F(UserTraceSwitchTest, TheAdministratorsFileSwitchesOnATraceInTheUsersOwnFolder)
{
    makeSwitch();
    ASSERT_EQ(zvUserTraceFile(kUserTraceName), userFile);
    ASSERT_TRUE(zvStartUserTracingWhenSwitched(kUserTraceName));
    traceLine(L"job 7 prompted");

    std::vector<zvtest::TraceLine> const lines = zvtest::readTraceLines(userFile);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "job 7 prompted");
    EXPECT_EQ(modeOf(dir.file("state") + "/zarvelin"), 0700u);
    EXPECT_EQ(modeOf(userFile), 0600u);
    EXPECT_EQ(std::filesystem::file_size(switchFile), 0u) << "the switch is never written";
}

TEST_F(UserTraceSwitchTest, TheUsersTraceRollsOverInItsFolder)
{
    zvtest::ScopedEnv const small{"ZV_TRACE_MAX_BYTES", "200"};
    makeSwitch();
    ASSERT_TRUE(zvStartUserTracingWhenSwitched(kUserTraceName));
    for (int i = 0; i < 20; ++i)
        traceLine(L"a line long enough to pass the limit in a few records " + std::to_wstring(i));

    EXPECT_TRUE(std::filesystem::exists(userFile + ".1"));
    EXPECT_FALSE(std::filesystem::exists(switchFile + ".1"));
    EXPECT_LE(std::filesystem::file_size(userFile), 400u);
}

// No switch, a switch that is no file, or a state folder that cannot be
// made: nothing traces and nothing is made.
TEST_F(UserTraceSwitchTest, WithoutAUsableSwitchOrFolderNothingTraces)
{
    struct Case
    {
        char const* name;
        void (*arrange)(UserTraceSwitchTest&);
    } const cases[] = {
        {"no switch", [](UserTraceSwitchTest&) {}},
        {"the switch is a folder", [](UserTraceSwitchTest& t) { ASSERT_TRUE(zvMakeFolders(t.switchFile, 0755)); }},
        {"a file stands where the state folder goes",
         [](UserTraceSwitchTest& t) {
             t.makeSwitch();
             std::ofstream{t.dir.file("state")};
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.file("root"));
        std::filesystem::remove_all(dir.file("state"));
        c.arrange(*this);
        EXPECT_FALSE(zvStartUserTracingWhenSwitched(kUserTraceName));
        EXPECT_FALSE(ZVTrace(true).isTracing());
        EXPECT_FALSE(std::filesystem::exists(userFile));
    }
}

// The switch of a program that starts as root lies in a folder lp's group
// may write: only a regular file there switches tracing on, and what a
// link names is neither opened nor written.
TEST(TraceSwitchTest, OnlyARegularFileAtTheSwitchStartsATrace)
{
    constexpr wchar_t kName[] = L"ZVSwitch.log";
    struct Case
    {
        char const* name;
        void (*arrange)(std::string const& path, std::string const& target);
        bool traces;
    } const cases[] = {
        {"a regular file", [](std::string const& path, std::string const&) { std::ofstream{path}; }, true},
        {"a link to root's file",
         [](std::string const& path, std::string const& target) {
             ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
         },
         false},
        {"a FIFO", [](std::string const& path, std::string const&) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); },
         false},
        {"a folder", [](std::string const& path, std::string const&) { ASSERT_TRUE(zvMakeFolders(path, 0755)); },
         false},
    };
    zvtest::TempDir dir;
    zvtest::ScopedEnv const root{"ZV_ROOT", dir.file("root").c_str()};
    std::string const path = W2Astring(getTracingFile(kName));
    std::string const target = dir.file("shadow");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.file("root"));
        ASSERT_TRUE(zvMakeFolders(path.substr(0, path.rfind('/')), 0775));
        std::ofstream{target} << "root's own\n";
        c.arrange(path, target);

        EXPECT_EQ(zvStartTracingWhenFilePresent(kName), c.traces);
        ZVTrace record(true);
        EXPECT_EQ(record.isTracing(), c.traces);
        if (record.isTracing())
            record << L"a line";
        record.log();
        ZVTrace::finalShutdown();
        std::ifstream in(target);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "root's own\n");
    }
}

} // namespace

namespace {

// A backend's trace holds users' names and job titles: a trace file every
// user may read is named with the chmod that mends it; the administrator's
// mode itself is left as it is.
TEST(TraceFileExposure, ATraceFileEveryUserMayReadIsNamedWithItsMend)
{
    zvtest::TempDir dir;
    zvtest::ScopedEnv root{"ZV_ROOT", dir.file("root").c_str()};
    std::string const file = W2Astring(getTracingFile(L"ZVBackend.log"));
    ASSERT_TRUE(zvMakeFolders(file.substr(0, file.rfind('/')), 0755));
    struct Case
    {
        char const* name;
        mode_t mode; // 0: no file at all
        bool told;
    } const cases[] = {
        {"no trace file", 0, false},      {"owner only", 0600, false},           {"owner and group", 0640, false},
        {"every user reads", 0644, true}, {"every user writes too", 0666, true},
    };
    for (Case const& c : cases) {
        std::filesystem::remove(file);
        if (c.mode != 0) {
            std::ofstream{file};
            ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        }
        std::string const told = zvTraceFileExposure(L"ZVBackend.log");
        EXPECT_EQ(told.empty(), !c.told) << c.name << ": " << told;
        if (c.told) {
            EXPECT_NE(told.find("users' names and job titles"), std::string::npos) << c.name;
            EXPECT_NE(told.find("\"chmod o-r " + file + "\""), std::string::npos) << c.name << ": " << told;
            struct stat status = {};
            ASSERT_EQ(::stat(file.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, c.mode) << c.name << ": the mode is the administrator's";
        }
    }
    // A link in its place is no trace file of the backend's.
    std::filesystem::remove(file);
    std::ofstream{dir.file("elsewhere")};
    ::chmod(dir.file("elsewhere").c_str(), 0644);
    std::filesystem::create_symlink(dir.file("elsewhere"), file);
    EXPECT_EQ(zvTraceFileExposure(L"ZVBackend.log"), "");
}

} // namespace
