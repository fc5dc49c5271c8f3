// The program's menu opens the real dialogs: the program run on the
// headless back end by a scripted administrator, in a private product
// tree. The queue dialogs come back as they were left; the preferences
// dialog is new each time, filled from the file again.
#include "ChildProcess.h"
#include "HeadlessApp.h"
#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using zvtest::findInDump;
using zvtest::readDump;

// Each test gets two fresh folders: dir holds the script and the dumps, tree is the product root
// the program finds through ZV_ROOT. The root member is declared after tree, so tree.path()
// already exists when root is set.
class ZVPrinterUtilityMenuDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The program runs as a desktop user, so it must be able to write its dumps into dir and
        // read the product tree.
        zvtest::openToEveryone(dir.path());
        zvtest::openToEveryone(tree.path());
    }

    // The script file and both settings last only until runChild returns, so the child sees them
    // and the test process gets back its own values afterwards.
    zvtest::ChildResult runProgram(std::string const& script)
    {
        zvtest::writeFile(dir.file("script.txt"), script);
        zvtest::ScopedEnv const scriptFile("ZV_APPKIT_SCRIPT", dir.file("script.txt").c_str());
        zvtest::ScopedEnv const idle("ZV_APPKIT_IDLE_MS", "5000");
        std::vector<std::string> argv = zvtest::asDesktopUser();
        argv.push_back(ZV_PRINTER_UTILITY_PROGRAM);
        // argv.front() is started with the whole vector as its arguments, so the program path is
        // passed to whatever asDesktopUser puts first.
        return zvtest::runChild(argv.front(), argv);
    }
    // The path is quoted, so a temporary folder whose name has spaces stays one argument of the
    // dump step.
    std::string dumpStep(char const* name) { return "dump \"" + dir.file(name) + "\"\n"; }
    // A value of the view in the window of a dump.
    std::string valueIn(char const* dumpName, char const* window, char const* view, char const* key)
    {
        auto const dump = readDump(dir.file(dumpName));
        auto const* shown = findInDump(dump, "window", window);
        auto const* found = shown != nullptr ? findInDump(*shown, "id", view) : nullptr;
        if (found == nullptr || !found->HasMember(key))
            return "<none>";
        auto const& value = (*found)[key];
        // Integer values such as a checkbox state come back as text, so a state of 1 compares as
        // "1".
        return value.IsString() ? value.GetString() : std::to_string(value.GetInt());
    }

    zvtest::TempDir dir;
    zvtest::TempDir tree;
    zvtest::ScopedEnv root{"ZV_ROOT", tree.path().c_str()};
    zvtest::ScopedEnv backend{"ZV_APPKIT_BACKEND", "headless"};
};

TEST_F(ZVPrinterUtilityMenuDialogsTest, QueueDialogsAreKeptAndThePreferencesDialogIsNewEachTime)
{
    std::filesystem::create_directories(tree.path() + "/Library/Application Support/Zarvelin");
    zvtest::writeFile(tree.path() + "/Library/Application Support/Zarvelin/ZarvelinOfficePrefs",
                      "Feature Selection = 8\nDNSMachineID = ws.example\n");
    std::string const script =
        "wait ZVPrinterUtility\n"
        "press newPrinter\nwait ZVNewPrinter\nfill address vok.example\npress cancel\n"
        "press newPrinter\nwait ZVNewPrinter\n" +
        dumpStep("printer.json") +
        "press cancel\n"
        "press newIPPrinter\nwait ZVNewIPPrinter\nfill name Laser\npress cancel\n"
        "press newIPPrinter\nwait ZVNewIPPrinter\n" +
        dumpStep("ip.json") +
        "press cancel\n"
        "press doPreferences\nwait ZVPrefsDlgX\ncheck costPreview off\nfill yalServer typed\npress cancel\n"
        "press doPreferences\nwait ZVPrefsDlgX\n" +
        dumpStep("prefs.json") + "press cancel\npress quit\n";
    zvtest::ChildResult const result = runProgram(script);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // The address was typed into the first New Printer dialog, which was then cancelled; it shows
    // again in the second, so that dialog was kept.
    EXPECT_EQ(valueIn("printer.json", "ZVNewPrinter", "address", "text"), "vok.example");
    EXPECT_EQ(valueIn("ip.json", "ZVNewIPPrinter", "name", "text"), "Laser");
    // The checkbox was switched off and then cancelled, but the reopened dialog shows state 1
    // again, read anew from the preferences file.
    EXPECT_EQ(valueIn("prefs.json", "ZVPrefsDlgX", "costPreview", "state"), "1");
    EXPECT_EQ(valueIn("prefs.json", "ZVPrefsDlgX", "yalServer", "text"), "");
    // Passes only if stderr contains no "error" at all, even when every dump compared as expected.
    EXPECT_EQ(result.err.find("error"), std::string::npos) << result.err;
}

} // namespace
