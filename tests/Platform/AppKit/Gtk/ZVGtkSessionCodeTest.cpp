// What a GTK program run as root takes from the session whose display it
// opens: no module, whether GTK_MODULES or the display's XSETTINGS
// Gtk/Modules names it. The same program as another user loads it, which
// shows that the module and the fake settings manager work.
#include "ChildProcess.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVGtkBackend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

using namespace zvtest;

// Checks that a root program keeps out code named by the session, in two parts. The first part
// sets each listed variable, calls zvGtkKeepSessionCodeOut and expects every one of them gone
// while DISPLAY keeps its value. The second part runs the probe program four ways, each case
// comparing whether loaded() finds the module's mark with the case's loads flag. The module is
// named either through GTK_MODULES or through a Gtk/Modules value served by an XSETTINGS owner
// script, and the probe runs either as root or as nobody under setpriv. Only the nobody rows
// expect a mark.
TEST(ZVGtkSessionCodeTest, AsRootTheVariablesThatLoadCodeAreCleared)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    // Every variable gets a non-empty path, so a nullptr from getenv afterwards shows it was
    // removed and not merely never set.
    char const* const variables[] = {"GTK_MODULES",       "GTK3_MODULES",           "GTK_PATH",   "GTK_IM_MODULE_FILE",
                                     "GIO_EXTRA_MODULES", "GDK_PIXBUF_MODULE_FILE", "GCONV_PATH", "XDG_CONFIG_HOME"};
    // Each ScopedEnv puts its variable back when destroyed at the end of the test. Holding them
    // through unique_ptr keeps the objects in place while the vector grows.
    std::vector<std::unique_ptr<ScopedEnv>> set;
    for (char const* variable : variables)
        set.push_back(std::make_unique<ScopedEnv>(variable, "/home/someone/evil"));
    ScopedEnv const display("DISPLAY", ":7");

    EXPECT_TRUE(zvGtkKeepSessionCodeOut());
    for (char const* variable : variables)
        EXPECT_EQ(std::getenv(variable), nullptr) << variable;
    EXPECT_STREQ(std::getenv("DISPLAY"), ":7") << "what only names the display stays";
}

// One row of the table in AsRootNoModuleOfTheSessionIsLoaded; loads is the expected result of
// loaded().
struct Case
{
    char const* name;
    bool viaXSettings; // else GTK_MODULES
    bool asRoot;       // else as nobody
    bool loads;
};

class SessionModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0 || std::getenv("DISPLAY") == nullptr || ::getpwnam("nobody") == nullptr)
            GTEST_SKIP() << "needs root, a display and the user nobody";
        // nobody writes the mark here and reads the display's cookie.
        std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
        // Only when a cookie file is named: it is copied into the temporary folder and handed to
        // nobody, and XAUTHORITY is pointed at the copy. The member authority restores the old
        // value when the fixture is destroyed.
        if (char const* const cookie = std::getenv("XAUTHORITY"); cookie != nullptr) {
            std::filesystem::copy_file(cookie, dir.file("Xauthority"));
            passwd const* const nobody = ::getpwnam("nobody");
            ASSERT_EQ(::chown(dir.file("Xauthority").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
            authority = std::make_unique<ScopedEnv>("XAUTHORITY", dir.file("Xauthority").c_str());
        }
    }

    // Runs the probe as told; true when the module marked its loading.
    bool loaded(Case const& test)
    {
        // A separate mark per user. It is removed first, so a file left by an earlier case cannot
        // count as loading.
        std::string const mark = dir.file(std::string("mark-") + (test.asRoot ? "root" : "nobody"));
        std::filesystem::remove(mark);
        ScopedEnv const markEnv("ZV_TEST_MODULE_MARK", mark.c_str());
        // In the XSETTINGS cases GTK_MODULES gets nullptr, so the module reaches the probe through
        // one channel only.
        ScopedEnv const modules("GTK_MODULES", test.viaXSettings ? nullptr : ZV_TEST_SESSION_MODULE);
        // Declared outside the branch so the settings owner stays up while the probe runs and
        // stops when loaded() returns.
        std::unique_ptr<PeerProcess> manager;
        if (test.viaXSettings) {
            manager = std::make_unique<PeerProcess>(
                std::vector<std::string>{ZV_TEST_PYTHON, std::string(ZV_TEST_PEERS_DIR) + "/xsettings_owner.py",
                                         "--set", std::string("Gtk/Modules=") + ZV_TEST_SESSION_MODULE, "--ready-file",
                                         dir.file("manager-ready")},
                dir.file("manager-ready"));
            EXPECT_TRUE(manager->ready()) << test.name;
        }
        std::vector<std::string> argv = {ZV_TEST_SESSION_PROBE};
        // Prefixing setpriv makes argv.front() the program that runChild starts. It drops the real
        // and effective ids to nobody and nogroup and clears the supplementary groups before
        // starting the probe.
        if (!test.asRoot)
            argv.insert(argv.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
        ChildResult const result = runChild(argv.front(), argv);
        // The probe must exit 0 in every case, so a missing mark means the module was not loaded,
        // not that the probe failed.
        EXPECT_EQ(result.exitStatus, 0) << test.name << ": " << result.err;
        // Removed so the next case's PeerProcess waits for a ready file written by its own owner.
        std::filesystem::remove(dir.file("manager-ready"));
        return std::filesystem::exists(mark);
    }

    TempDir dir;
    std::unique_ptr<ScopedEnv> authority;
};

TEST_F(SessionModuleTest, AsRootNoModuleOfTheSessionIsLoaded)
{
    Case const cases[] = {
        {.name = "GTK_MODULES, as root", .viaXSettings = false, .asRoot = true, .loads = false},
        {.name = "XSETTINGS Gtk/Modules, as root", .viaXSettings = true, .asRoot = true, .loads = false},
        {.name = "GTK_MODULES, as nobody", .viaXSettings = false, .asRoot = false, .loads = true},
        {.name = "XSETTINGS Gtk/Modules, as nobody", .viaXSettings = true, .asRoot = false, .loads = true},
    };
    for (Case const& test : cases)
        EXPECT_EQ(loaded(test), test.loads) << test.name;
}

} // namespace
