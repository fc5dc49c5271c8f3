/*
 * These tests cover the printer utility's menu window. RecordingDialogs replaces the real dialogs,
 * so each command the menu runs shows up as a name in a list. runScripted drives
 * zvRunPrinterUtility on the headless back end from a user script. The notice tests instead build
 * ZVPrinterUtilityMenu directly, around an AppDelegate and a function that returns the
 * destinations that do not authenticate, and then find its views by identifier. Each of those
 * cases points ZV_ROOT at a fresh tree and installs the shipped keys and root's notice only where
 * the case needs them.
 */
#include "ZVPrinterUtilityMenu.h"
#include "HeadlessApp.h"
#include "ScopedEnv.h"
#include "ShippedKeys.h"
#include "TempDir.h"
#include "ZVFileUtil.h"
#include "ZVNoBreakSpace.h"
#include "ZVPrinterUtilityApp.h"
#include "ZVPrinterUtilityDelegate.h"
#include "ZVPrinterUtilityDialogsIf.h"
#include "ZVProtocolKeys.h"
#include "ZVSharedEngineKeysNotice.h"
#include "ZVTrace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using zvtest::ScopedEnv;
using zvtest::TempDir;

// The dialogs as the menu opens them, by name, in order.
class RecordingDialogs : public ZVPrinterUtilityDialogsIf
{
public:
    void doNewPrinterModalDlg() override { calls.emplace_back("newPrinter"); }
    void doNewIPPrinterModalDlg() override { calls.emplace_back("newIPPrinter"); }
    void doPrefsdalDlg() override { calls.emplace_back("preferences"); }
    void releaseDialogs() override { calls.emplace_back("release"); }

    // Names are appended in call order; releaseDialogs adds "release", which every successful run
    // expects last.
    std::vector<std::string> calls;
};

// The application on the headless back end, its user acting by script.
int runScripted(std::string const& script, ZVPrinterUtilityApp& app, ZVPrinterUtilityDialogsIf& dialogs)
{
    TempDir dir;
    std::string const file = dir.file("user.script");
    // The temporary stream is destroyed at the end of this statement, so the script is written and
    // closed before the program reads it.
    std::ofstream(file) << script;
    ScopedEnv const backend("ZV_APPKIT_BACKEND", "headless");
    ScopedEnv const user("ZV_APPKIT_SCRIPT", file.c_str());
    ScopedEnv const idle("ZV_APPKIT_IDLE_MS", "2000");
    // The temporary folder and the three settings go away when this returns, after the run has
    // ended.
    return zvRunPrinterUtility(app, dialogs);
}

TEST(PrinterUtilityMenu, CommandsOpenTheirDialogsAndTheEndReleasesThem)
{
    struct Case
    {
        char const* name;
        std::string script;
        std::vector<std::string> calls;
    } const cases[] = {
        {"each command, the queue dialog twice",
         "wait ZVPrinterUtility\npress newPrinter\npress newIPPrinter\npress doPreferences\npress newPrinter\n"
         "press quit\n",
         {"newPrinter", "newIPPrinter", "preferences", "newPrinter", "release"}},
        {"closing the menu window ends the application",
         "wait ZVPrinterUtility\nclose ZVPrinterUtility\n",
         {"release"}},
        {"each command from the menu bar, by identifier and by title",
         "wait ZVPrinterUtility\nmenu newPrinter\nmenu \"New IP Printer…\"\nmenu doPreferences\nmenu Quit\n",
         {"newPrinter", "newIPPrinter", "preferences", "release"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh app and recorder are made for each case, so calls from one case never carry into
        // the next.
        ZVPrinterUtilityApp app;
        ASSERT_EQ(app.zvInitUnixLoadPath("/opt/zv/ZarvelinPrinterUtility"), 0);
        RecordingDialogs dialogs;
        EXPECT_EQ(runScripted(c.script, app, dialogs), 0);
        EXPECT_EQ(dialogs.calls, c.calls);
        // Checked after every case, including the one ended by closing the window, so each way of
        // ending frees the load path.
        EXPECT_EQ(zvLoadPath(), nullptr) << "the end frees the load path";
    }
}

// The utility runs as its user, who cannot read the shared-engine keys: it
// warns over its commands while root's notice of them stands for the keys
// files as they are, and not once a file changed since or without one.
TEST(PrinterUtilityMenu, WarnsOfKeysEveryUserCanKnowWhileRootsNoticeStands)
{
    struct Case
    {
        char const* name;
        // Runs after root's notice has been kept and before the menu is built, so it can make that
        // notice stale.
        std::function<void()> since; // after root's look at the keys
        bool shown;
    } const cases[] = {
        {"the notice stands", [] {}, true},
        {"the keys file replaced since",
         [] {
             std::string const edited = zvSharedEngineKeysPath() + ".new";
             zvtest::writeFile(edited, zvtest::kSiteEngineKeys);
             // The keys path is replaced by a rename, which makes it a different file from the one
             // root's notice was taken for.
             std::filesystem::rename(edited, zvSharedEngineKeysPath());
         },
         false},
        {"no notice", [] { std::filesystem::remove(zvSharedEngineKeysNoticePath()); }, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir const root;
        ScopedEnv const rootSetting("ZV_ROOT", root.path().c_str());
        zvtest::installShippedKeys(root.path());
        // A case goes on only when keeping the notice gave a non-empty result.
        ASSERT_NE(zvtest::keepSharedEngineKeysNotice(), "");
        c.since();
        zvtest::HeadlessApp headless("");
        ZVPrinterUtilityApp app;
        RecordingDialogs dialogs;
        AppDelegate delegate(app, dialogs);
        // Every destination of the printing system authenticates.
        ZVPrinterUtilityMenu const menu(delegate, [] { return std::vector<ZVUncheckedDestination>{}; });
        auto const* notice = dynamic_cast<NSTextField*>(menu.window().zvFindView("keysNotice"));
        // This is an ASSERT so that notice is dereferenced below only in the cases where it
        // exists.
        ASSERT_EQ(notice != nullptr, c.shown);
        NSView const* quit = menu.window().zvFindView("quit");
        ASSERT_NE(quit, nullptr);
        if (!c.shown) {
            EXPECT_EQ(menu.window().zvFindView("keysNoticeTitle"), nullptr);
            continue;
        }
        EXPECT_NE(notice->stringValue().find(zvSharedEngineKeysPath()), std::string::npos) << notice->stringValue();
        EXPECT_EQ(dynamic_cast<NSTextField*>(menu.window().zvFindView("keysNoticeTitle"))->stringValue(),
                  "The local print engine's keys are not secret");
        // The commands stay whole under the notice.
        EXPECT_LE(menu.window().zvFindView("newPrinter")->frame().origin.y + 32, notice->frame().origin.y);
        // The quit button, the lowest command, must not be pushed below the window's bottom edge.
        EXPECT_GE(quit->frame().origin.y, 0);
    }
}

// The notice's text as a terminal takes it, a line at a time: the
// commands' no-break spaces plain, every line ended.
std::string typed(NSTextField const& label)
{
    // The added final newline lets the last line match the same "\n…\n" searches as every other
    // line.
    return zvWithPlainJoins(label.stringValue() + "\n");
}

// Every destination of the machine that does not authenticate is named by
// the command that mends it, four at most, else three and the rest counted;
// under the keys notice when both stand.
TEST(PrinterUtilityMenu, NamesTheQueuesThatDoNotAuthenticateByTheCommandThatMendsEach)
{
    // Q3's policy is "open" while the others are "default"; every queue still gets the same
    // lpadmin command.
    std::vector<ZVUncheckedDestination> const seven = {{"Q1", "default"}, {"Q2", "default"}, {"Q3", "open"},
                                                       {"Q4", "default"}, {"Q5", "default"}, {"Q6", "default"},
                                                       {"Q7", "default"}};
    struct Case
    {
        char const* name;
        std::vector<ZVUncheckedDestination> unchecked;
        bool keys;
        std::vector<std::string> commands;
        std::string more;
    } const cases[] = {
        {"every destination authenticates", {}, true, {}, ""},
        {"a queue and a class a user made",
         {{"Floor3", "default"}, {"x;reboot", "default"}},
         false,
         {"lpadmin -p Floor3 -o printer-op-policy=authenticated",
          "lpadmin -p 'x;reboot' -o printer-op-policy=authenticated"},
         ""},
        {"more than the notice names, under the keys notice",
         seven,
         true,
         {"lpadmin -p Q1 -o printer-op-policy=authenticated", "lpadmin -p Q3 -o printer-op-policy=authenticated"},
         "4 more queues do not check who prints either."},
        {"four, each named rather than one counted",
         {seven.begin(), seven.begin() + 4},
         false,
         {"lpadmin -p Q1 -o printer-op-policy=authenticated", "lpadmin -p Q4 -o printer-op-policy=authenticated"},
         ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir const root;
        ScopedEnv const rootSetting("ZV_ROOT", root.path().c_str());
        if (c.keys) {
            zvtest::installShippedKeys(root.path());
            ASSERT_NE(zvtest::keepSharedEngineKeysNotice(), "");
        }
        zvtest::HeadlessApp headless("");
        ZVPrinterUtilityApp app;
        RecordingDialogs dialogs;
        AppDelegate delegate(app, dialogs);
        ZVPrinterUtilityMenu const menu(delegate, [&] { return c.unchecked; });
        auto const* notice = dynamic_cast<NSTextField*>(menu.window().zvFindView("uncheckedNotice"));
        ASSERT_EQ(notice != nullptr, !c.unchecked.empty());
        if (notice == nullptr) {
            EXPECT_EQ(menu.window().zvFindView("uncheckedNoticeTitle"), nullptr);
            continue;
        }
        EXPECT_EQ(dynamic_cast<NSTextField*>(menu.window().zvFindView("uncheckedNoticeTitle"))->stringValue(),
                  "Not every queue checks who prints");
        std::string const text = typed(*notice);
        for (std::string const& command : c.commands)
            EXPECT_NE(text.find("\n" + command + "\n"), std::string::npos) << text;
        // " Q4 " appears only when all four are named; of the seven, Q4 falls among the counted
        // ones.
        EXPECT_EQ(text.find(" Q4 ") != std::string::npos, c.unchecked.size() == 4) << text;
        // With an empty more, the text must not end in "\n\n", so no blank counting line trails
        // the commands.
        EXPECT_EQ(text.ends_with("\n" + c.more + "\n"), !c.more.empty()) << text;
        // Under the keys notice, the commands' buttons beside both; under
        // it alone.
        NSRect const frame = notice->frame();
        NSRect const button = menu.window().zvFindView("newPrinter")->frame();
        NSView const* keys = menu.window().zvFindView("keysNotice");
        // keysNotice exists exactly in the cases that installed the keys. The first case skips
        // this check because it continues above.
        ASSERT_EQ(keys != nullptr, c.keys);
        if (keys != nullptr) {
            // With both notices, the keys notice sits wholly above this one, and the command
            // buttons lie to the right of it.
            EXPECT_GE(keys->frame().origin.y, frame.origin.y + frame.size.height);
            EXPECT_GE(button.origin.x, frame.origin.x + frame.size.width);
        } else
            EXPECT_LE(button.origin.y + button.size.height, frame.origin.y);
        EXPECT_GE(menu.window().zvFindView("quit")->frame().origin.y, 0);
    }
}

// A cupsd that could not be asked is no cupsd whose destinations all check
// who prints: the window says it could not ask, with the command that
// starts the printing service, as a terminal takes it.
TEST(PrinterUtilityMenu, SaysWhenItCouldNotAskWhichQueuesCheckWhoPrints)
{
    using Told = std::optional<std::vector<ZVUncheckedDestination>>;
    // An empty optional means the print service could not be asked. An empty vector means it
    // answered that every destination authenticates; this must show no notice at all.
    for (Told const& told : {Told(), Told(std::vector<ZVUncheckedDestination>{})}) {
        SCOPED_TRACE(told.has_value());
        TempDir const root;
        ScopedEnv const rootSetting("ZV_ROOT", root.path().c_str());
        zvtest::HeadlessApp headless("");
        ZVPrinterUtilityApp app;
        RecordingDialogs dialogs;
        AppDelegate delegate(app, dialogs);
        ZVPrinterUtilityMenu const menu(delegate, [&] { return told; });
        auto const* notice = dynamic_cast<NSTextField*>(menu.window().zvFindView("unaskedNotice"));
        ASSERT_EQ(notice != nullptr, !told.has_value());
        // Not being able to ask is never reported as a list of unchecked queues.
        EXPECT_EQ(menu.window().zvFindView("uncheckedNotice"), nullptr);
        if (notice != nullptr) {
            // The text must end with a line closed by a colon and then the command on its own
            // line.
            EXPECT_TRUE(typed(*notice).ends_with(":\nsudo systemctl start cups\n")) << notice->stringValue();
        }
    }
}

TEST(PrinterUtilityMenu, UnknownBackEndEndsTheProgramWithoutAWindow)
{
    ZVPrinterUtilityApp app;
    ASSERT_EQ(app.zvInitUnixLoadPath("/opt/zv/ZarvelinPrinterUtility"), 0);
    RecordingDialogs dialogs;
    ScopedEnv const backend("ZV_APPKIT_BACKEND", "no-such-toolkit");
    // With an unknown back end the run returns 1 and opens no dialog, not even the release. The
    // load path set up above is still freed.
    EXPECT_EQ(zvRunPrinterUtility(app, dialogs), 1);
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_EQ(zvLoadPath(), nullptr);
}

} // namespace
