#include "ChildProcess.h"
#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cairo.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <pwd.h>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using zvtest::ScopedEnv;
using zvtest::TempDir;

std::set<std::uint32_t> coloursOf(cairo_surface_t* image)
{
    std::set<std::uint32_t> colours;
    int const stride = cairo_image_surface_get_stride(image);
    unsigned char const* data = cairo_image_surface_get_data(image);
    for (int y = 0; y < cairo_image_surface_get_height(image); ++y) {
        auto const* row = reinterpret_cast<std::uint32_t const*>(data + y * stride);
        colours.insert(row, row + cairo_image_surface_get_width(image));
    }
    return colours;
}

// A desktop session as a hostile account sets it up for root: its settings
// manager (XSETTINGS) names as the theme a folder of the user's, whose
// settings.ini names a module of the user's. The module notes the user of
// every process that loads it.
class HostileSession
{
public:
    HostileSession()
    {
        namespace fs = std::filesystem;
        zvtest::openToEveryone(m_files.path());
        fs::create_directories(m_files.file("evil/gtk-3.0"));
        fs::copy_file(ZV_TEST_SESSION_MODULE, module());
        zvtest::writeFile(m_files.file("evil/gtk-3.0/gtk.css"), "window { background-color: #ff00ff; }\n");
        zvtest::writeFile(m_files.file("evil/gtk-3.0/settings.ini"), "[Settings]\ngtk-modules=" + module() + "\n");
        // The display's cookie is the session's user's own, as a display
        // manager makes it: a start through sudo takes only such a one along.
        passwd const* const user = ::getpwnam("nobody");
        if (char const* const cookie = std::getenv("XAUTHORITY");
            cookie != nullptr && user != nullptr && ::geteuid() == 0) {
            fs::copy_file(cookie, m_files.file("Xauthority"));
            fs::permissions(m_files.file("Xauthority"),
                            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            EXPECT_EQ(::chown(m_files.file("Xauthority").c_str(), user->pw_uid, user->pw_gid), 0);
            m_authority = std::make_unique<ScopedEnv>("XAUTHORITY", m_files.file("Xauthority").c_str());
        }
        std::vector<std::string> manager = zvtest::pythonAsUser("nobody", ZV_TEST_PYTHON);
        if (manager.empty())
            return;
        // Any depth of ".." from a theme folder ends at "/".
        manager.insert(manager.end(), {std::string(ZV_TEST_PEERS_DIR) + "/xsettings_owner.py", "--set",
                                       "Net/ThemeName=../../../../../../../../../.." + m_files.file("evil"),
                                       "--ready-file", m_files.file("manager-ready")});
        m_manager = std::make_unique<zvtest::PeerProcess>(manager, m_files.file("manager-ready"));
    }

    bool ready() const { return m_manager != nullptr && m_manager->ready(); }
    // "uid N" for each process that loaded the module.
    std::vector<std::string> loadedBy() const { return zvtest::readLines(module() + ".mark"); }
    std::string module() const { return m_files.file("libzvmarker.so"); }

private:
    TempDir m_files;
    std::unique_ptr<ScopedEnv> m_authority;
    std::unique_ptr<zvtest::PeerProcess> m_manager;
};

bool hasLine(std::vector<std::string> const& lines, std::string const& line)
{
    return std::ranges::find(lines, line) != lines.end();
}

class PrinterUtilityAsItsUser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        nobody = ::getpwnam("nobody");
        if (std::getenv("DISPLAY") == nullptr || ::geteuid() != 0 || nobody == nullptr)
            GTEST_SKIP() << "needs root, the user nobody and an X display (run through tests/xvfb-run-test)";
        ASSERT_TRUE(session.ready()) << "the settings manager did not start";
        for (TempDir const* open : {&root, &shots, &work})
            zvtest::openToEveryone(open->path());
    }

    std::string nobodysUid() const { return "uid " + std::to_string(nobody->pw_uid); }

    passwd const* nobody = nullptr;
    HostileSession session;
    TempDir root;
    TempDir shots;
    TempDir work;
    ScopedEnv rootSetting{"ZV_ROOT", root.path().c_str()};
    ScopedEnv backend{"ZV_APPKIT_BACKEND", "gtk"};
    ScopedEnv snapshots{"ZV_APPKIT_SNAPSHOT_DIR", shots.path().c_str()};
};

// The real program on GTK, run as its user: its menu window is drawn with
// its commands.
TEST_F(PrinterUtilityAsItsUser, MenuWindowIsDrawn)
{
    std::vector<std::string> argv = zvtest::asDesktopUser();
    argv.push_back(ZV_PRINTER_UTILITY);
    zvtest::ChildProcess program(argv.front(), argv);
    std::string const png = shots.file("ZVPrinterUtility.png");
    ASSERT_TRUE(program.awaitFile(png, std::chrono::seconds(20))) << program.stop().err;

    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_GT(coloursOf(image).size(), 2U) << "a blank window";
    cairo_surface_destroy(image);
    program.stop();
}

// Started by root through sudo, the program draws as the user sudo names:
// the user's module is loaded, by the user's process only.
TEST_F(PrinterUtilityAsItsUser, StartedBySudoRootLoadsNothingOfTheUsersSession)
{
    std::string const uid = std::to_string(nobody->pw_uid);
    ScopedEnv const invoker("SUDO_UID", uid.c_str());
    zvtest::ChildProcess program(ZV_PRINTER_UTILITY, {ZV_PRINTER_UTILITY});
    ASSERT_TRUE(program.awaitFile(shots.file("ZVPrinterUtility.png"), std::chrono::seconds(30))) << program.stop().err;
    program.stop();
    std::vector<std::string> const loaders = session.loadedBy();
    EXPECT_FALSE(hasLine(loaders, "uid 0"));
    EXPECT_TRUE(hasLine(loaders, nobodysUid())) << "the session's module road is not live";
}

// As the desktop entry starts it, the program runs as its user; the one
// step that needs root (here the preferences' save) goes to the setup
// helper through pkexec. The helper, run as root on the same display and
// session, links no toolkit and loads nothing of the user's.
TEST_F(PrinterUtilityAsItsUser, FromTheDesktopEntryOnlyTheHelperRunsAsRootAndLoadsNothingOfTheUsers)
{
    std::string const pkexec = work.file("pkexec");
    zvtest::writeFile(pkexec, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + work.file("request") + "'\ncat > '" +
                                  work.file("input") + "'\n");
    std::filesystem::permissions(pkexec, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                             std::filesystem::perms::group_read | std::filesystem::perms::others_exec |
                                             std::filesystem::perms::others_read);
    // The product folder as the package makes it.
    std::filesystem::create_directories(root.file("Library/Application Support/Zarvelin"));
    zvtest::writeFile(work.file("user.script"), "wait ZVPrinterUtility\npress doPreferences\nwait ZVPrefsDlgX\n"
                                                "fill yalServer accounting.example\nfill dnsName ws.example\n"
                                                "press ok\npress quit\n");
    ScopedEnv const elevator("ZV_PKEXEC", pkexec.c_str());
    ScopedEnv const user("ZV_APPKIT_SCRIPT", work.file("user.script").c_str());
    std::vector<std::string> argv = zvtest::asDesktopUser();
    argv.insert(argv.end(), {"/usr/bin/timeout", "60", ZV_PRINTER_UTILITY});
    zvtest::ChildResult const run = zvtest::runChild(argv.front(), argv);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    std::vector<std::string> request = zvtest::readLines(work.file("request"));
    ASSERT_EQ(request.size(), 3u) << "the save did not ask for root";
    EXPECT_EQ(request[0], ZV_SETUP_HELPER);
    EXPECT_EQ(request[1], "save-preferences");
    EXPECT_EQ(request[2], "accounting.example");

    zvtest::ChildResult const linked = zvtest::runChild("/usr/bin/readelf", {"readelf", "-d", ZV_SETUP_HELPER});
    for (char const* toolkit : {"libgtk", "libgdk", "libX11", "libwayland"})
        EXPECT_EQ(linked.out.find(toolkit), std::string::npos) << toolkit;
    std::vector<std::string> const asRoot = {
        "/bin/sh", "-c", "exec \"$0\" \"$@\" < '" + work.file("input") + "'", request[0], request[1], request[2]};
    zvtest::ChildResult const helper = zvtest::runChild(asRoot.front(), asRoot);
    EXPECT_EQ(helper.exitStatus, 0) << helper.err;
    EXPECT_NE(zvtest::readAll(root.file("Library/Application Support/Zarvelin/ZarvelinOfficePrefs"))
                  .find("DNSMachineID = ws.example\n"),
              std::string::npos);
    std::vector<std::string> const loaders = session.loadedBy();
    EXPECT_FALSE(hasLine(loaders, "uid 0"));
    EXPECT_TRUE(hasLine(loaders, nobodysUid())) << "the session's module road is not live";
}

// One set-up utility per user: a second start, with the session's bus or
// without one, raises the running utility's open dialog and ends at once,
// so two never overwrite each other's preferences. A start through sudo
// loses the bus's address and looks for the bus in the user's runtime
// folder: where the session's bus is elsewhere, it finds none there.
// Without a bus or a runtime folder, a new account's cache folder, which
// the first start makes, holds the lock.
TEST(PrinterUtilitySecondStart, RaisesTheRunningUtilityAndEnds)
{
    passwd const* const nobody = ::getpwnam("nobody");
    if (std::getenv("DISPLAY") == nullptr || ::geteuid() != 0 || nobody == nullptr)
        GTEST_SKIP() << "needs root, the user nobody and an X display (run through tests/xvfb-run-test)";
    struct Case
    {
        char const* name;
        bool bus;
        bool inRuntimeFolder; // where a start through sudo looks for it
        bool runtimeFolder = true;
    } const cases[] = {
        {"with the session's bus in the runtime folder", true, true},
        {"without a session bus", false, true},
        {"through sudo, the session's bus elsewhere", true, false},
        {"without a session bus or a runtime folder, in a home without a cache folder", false, true, false},
    };
    for (Case const& c : cases) {
        bool const bus = c.bus;
        SCOPED_TRACE(c.name);
        TempDir root;
        TempDir shots;
        zvtest::openToEveryone(root.path());
        zvtest::openToEveryone(shots.path());
        std::string const traceFolder = root.path() + "/Library/Application Support/Merux/Kalvenset/Logs/Zarvelin";
        std::filesystem::create_directories(traceFolder);
        for (auto const& folder : std::filesystem::recursive_directory_iterator(root.path() + "/Library"))
            std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
        std::string const trace = traceFolder + "/ZVPrinterUtil.log";
        zvtest::writeFile(trace, "");
        std::filesystem::permissions(trace, std::filesystem::perms::all & ~std::filesystem::perms::owner_exec &
                                                ~std::filesystem::perms::group_exec &
                                                ~std::filesystem::perms::others_exec);
        // The user's runtime folder, the user's alone.
        TempDir runtime;
        ASSERT_EQ(::chown(runtime.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        std::vector<std::string> const user = zvtest::asDesktopUser();
        std::unique_ptr<zvtest::ChildProcess> daemon;
        TempDir elsewhere;
        ASSERT_EQ(::chown(elsewhere.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        std::string const socket = c.inRuntimeFolder ? runtime.file("bus") : elsewhere.file("bus");
        if (bus) {
            std::vector<std::string> argv = user;
            argv.insert(argv.end(),
                        {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket});
            daemon = std::make_unique<zvtest::ChildProcess>(argv);
            ASSERT_TRUE(daemon->awaitFile(socket, std::chrono::seconds(10)));
        }
        // The display's cookie, readable by the user.
        std::optional<ScopedEnv> cookie;
        if (char const* const authority = std::getenv("XAUTHORITY"); authority != nullptr) {
            std::filesystem::copy_file(authority, root.file("Xauthority"));
            std::filesystem::permissions(root.file("Xauthority"), std::filesystem::perms::owner_read |
                                                                      std::filesystem::perms::group_read |
                                                                      std::filesystem::perms::others_read);
            cookie.emplace("XAUTHORITY", root.file("Xauthority").c_str());
        }
        TempDir home;
        ASSERT_EQ(::chown(home.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        std::string const busAddress = "unix:path=" + (bus ? socket : runtime.file("nobus"));
        ScopedEnv const address("DBUS_SESSION_BUS_ADDRESS", c.runtimeFolder ? busAddress.c_str() : nullptr);
        ScopedEnv const runtimeFolder("XDG_RUNTIME_DIR", c.runtimeFolder ? runtime.path().c_str() : nullptr);
        ScopedEnv const homeFolder("HOME", home.path().c_str());
        ScopedEnv const cacheFolder("XDG_CACHE_HOME", nullptr);
        ScopedEnv const rootSetting("ZV_ROOT", root.path().c_str());
        ScopedEnv const backend("ZV_APPKIT_BACKEND", "gtk");
        ScopedEnv const snapshots("ZV_APPKIT_SNAPSHOT_DIR", shots.path().c_str());
        std::vector<std::string> argv = user;
        argv.push_back(ZV_PRINTER_UTILITY);
        std::unique_ptr<zvtest::ChildProcess> first;
        {
            zvtest::writeFile(root.file("user.script"), "wait ZVPrinterUtility 20\npress doPreferences\n");
            ScopedEnv const script("ZV_APPKIT_SCRIPT", root.file("user.script").c_str());
            first = std::make_unique<zvtest::ChildProcess>(argv);
        }
        ASSERT_TRUE(first->awaitFile(shots.file("ZVPrefsDlgX.png"), std::chrono::seconds(30))) << first->stop().err;

        std::vector<std::string> second = user;
        second.insert(second.end(), {"/usr/bin/timeout", "30", ZV_PRINTER_UTILITY});
        std::optional<ScopedEnv> lost;
        if (!c.inRuntimeFolder)
            lost.emplace("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + runtime.file("bus")).c_str());
        zvtest::ChildResult const again = zvtest::runChild(second.front(), second);
        EXPECT_EQ(again.exitStatus, 0) << again.err;
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (zvtest::readAll(trace).find("Started again: ZVPrefsDlgX comes to the front.") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_NE(zvtest::readAll(trace).find("Started again: ZVPrefsDlgX comes to the front."), std::string::npos)
            << zvtest::readAll(trace);
        first->stop();
    }
}

} // namespace
