#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVFileUtil.h"
#include "ZVPrinterUtilityApp.h"
#include "ZVPrinterUtilityDelegate.h"
#include "ZVPrinterUtilityDialogsIf.h"
#include "ZVTrace.h"

#include <gtest/gtest.h>

#include <fstream>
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

    std::vector<std::string> calls;
};

// The application on the headless back end, its user acting by script.
int runScripted(std::string const& script, ZVPrinterUtilityApp& app, ZVPrinterUtilityDialogsIf& dialogs)
{
    TempDir dir;
    std::string const file = dir.file("user.script");
    std::ofstream(file) << script;
    ScopedEnv const backend("ZV_APPKIT_BACKEND", "headless");
    ScopedEnv const user("ZV_APPKIT_SCRIPT", file.c_str());
    ScopedEnv const idle("ZV_APPKIT_IDLE_MS", "2000");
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
        ZVPrinterUtilityApp app;
        ASSERT_EQ(app.zvInitUnixLoadPath("/opt/zv/ZarvelinPrinterUtility"), 0);
        RecordingDialogs dialogs;
        EXPECT_EQ(runScripted(c.script, app, dialogs), 0);
        EXPECT_EQ(dialogs.calls, c.calls);
        EXPECT_EQ(zvLoadPath(), nullptr) << "the end frees the load path";
    }
}

TEST(PrinterUtilityMenu, UnknownBackEndEndsTheProgramWithoutAWindow)
{
    ZVPrinterUtilityApp app;
    ASSERT_EQ(app.zvInitUnixLoadPath("/opt/zv/ZarvelinPrinterUtility"), 0);
    RecordingDialogs dialogs;
    ScopedEnv const backend("ZV_APPKIT_BACKEND", "no-such-toolkit");
    EXPECT_EQ(zvRunPrinterUtility(app, dialogs), 1);
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_EQ(zvLoadPath(), nullptr);
}

} // namespace
