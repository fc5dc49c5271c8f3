// The routing-server queue dialog driven by a scripted user, its server
// requests answered by a scripted request-client factory and its installs
// recorded instead of run.
#include "ZVNewPrinterDlgX.h"

#include "FakeKumiroFactory.h"
#include "SetupDlgTestSupport.h"
#include "TempDir.h"
#include "ZVProtocol_Transport.h"
#include "ZVProtocol_VOK.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using zvtest::alertIcon;
using zvtest::alertSteps;
using zvtest::alertText;
using zvtest::findInDump;
using zvtest::HeadlessApp;
using zvtest::readDump;

// Path of the printer-list request; answerPrinters keys its scripted reply on this path in the
// factory's per-path answers.
constexpr char kPrintersPath[] = "/System/VOK/PrinterServices/GetPrinters";

// Each test gets a fresh temp dir, factory, app and recording runner, so scripted answers and
// recorded commands never carry over from one test to the next.
class ZVNewPrinterDlgXTest : public ::testing::Test
{
protected:
    // The transport makes its request clients through this factory while a test runs; TearDown
    // puts nullptr back so nothing keeps using this fixture's factory after the test.
    void SetUp() override { ZVProtocol_Transport::SetKumiroClientFactoryIf(factory); }
    void TearDown() override { ZVProtocol_Transport::SetKumiroClientFactoryIf(nullptr); }

    void answerPrinters(std::string const& inner)
    {
        // The reply body is the inner XML wrapped in a Response element; the transport result
        // stays whatever factory->answer.result holds, so a case that wants a failing transport
        // sets that and does not call this.
        factory->answerByPath[kPrintersPath].body = "<Response>" + inner + "</Response>";
    }
    // A script step that dumps the window tree to a file in the temp dir; the path is quoted so
    // spaces in it survive.
    std::string dumpStep(char const* name) { return "dump \"" + dir.file(name) + "\"\n"; }
    // Titles of the printers pop-up in a saved dump, empty when the dump has no such control, so a
    // missing pop-up and an empty list read alike.
    std::vector<std::string> popUpItems(char const* dumpName)
    {
        std::vector<std::string> items;
        auto const dump = readDump(dir.file(dumpName));
        auto const* popUp = findInDump(dump, "id", "printers");
        if (popUp != nullptr)
            for (auto const& item : (*popUp)["items"].GetArray())
                items.emplace_back(item.GetString());
        return items;
    }
    bool okEnabled(char const* dumpName)
    {
        auto const dump = readDump(dir.file(dumpName));
        auto const* ok = findInDump(dump, "id", "ok");
        // A missing ok button counts as disabled.
        return ok != nullptr && (*ok)["enabled"].GetBool();
    }

    zvtest::TempDir dir;
    std::shared_ptr<zvtest::FakeKumiroFactory> factory = std::make_shared<zvtest::FakeKumiroFactory>();
    zvtest::FakeUtilityApp app;
    zvtest::RecordingRunner runner;
    // Installs go through the recording runner's run, read and reachability hooks, so lpadmin
    // command lines land in runner.commands.
    ZVPrinterSetup setup{runner.runner(), runner.reader(), runner.reachable()};
};

TEST_F(ZVNewPrinterDlgXTest, EachWayOfGettingNoPrintersHasItsAlertAndLeavesOkDisabled)
{
    // One way of ending with no printers: environment becomes app.valid, requests is how many
    // server requests are expected, and a nonzero productFolderEnd is the helper status that kept
    // the product folder from being made.
    struct Case
    {
        char const* name;
        bool environment;
        std::string answer;
        unsigned long transportResult;
        std::string alert;
        std::size_t requests;
        char const* icon;
        int productFolderEnd = 0; // why the environment was not built
    } const cases[] = {
        // The command stays on one line (no-break spaces), as it is typed.
        {"no security environment", false, "<RetVal>0</RetVal>", 0,
         "Security environment is not configured\nEnrol this computer's set-up client first: "
         "sudo\u00a0VNT.SecClientConfig\u00a0enroll-client\u00a0-nn\u00a0zvprintadmin\u00a0-groups\u00a0sudo",
         0, "dialog-error"},
        // The product folder's privileged step is why: its own cause, never
        // an enrolment that is not missing.
        {"no agent to make the product folder", false, "<RetVal>0</RetVal>", 0,
         "Nothing can ask for an administrator's password\nNo authentication agent is running. Work in a desktop "
         "session, or start this program with sudo. From a terminal, start it under a text agent registered for "
         "the process of this program itself (pkttyagent\u00a0--process), as its manual page shows.",
         0, "dialog-error", kZVSetupHelperNoAgent},
        {"no polkit to make the product folder", false, "<RetVal>0</RetVal>", 0,
         "The polkit service is not running\nThis program asks for administrator rights through polkit, whose "
         "service does not answer on this computer. An administrator starts it with: "
         "sudo\u00a0systemctl\u00a0start\u00a0polkit",
         0, "dialog-error", kZVSetupHelperNoPolkit},
        {"transport failure", true, "", 13, "Could not contact the routing server\nPlease check its address.", 1,
         "dialog-error"},
        {"no list", true, "<RetVal>0</RetVal>", 0,
         "No printers are defined on that routing server\nPlease try another server.", 1, "dialog-information"},
        {"only empty names", true, "<RetVal>0</RetVal><Printers><item0><PrinterName></PrinterName></item0></Printers>",
         0, "No printers are defined on that routing server\nPlease try another server.", 1, "dialog-information"},
    };
    // One fixture serves every case, so each turn resets the app's flags, the recorded requests,
    // the transport result and the per-path answers the case before left.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        app.valid = c.environment;
        app.productFolderEnd = c.productFolderEnd;
        factory->requests.clear();
        factory->answer.result = c.transportResult;
        factory->answerByPath.clear();
        // A failing transport gets no reply body at all; only its result, 13 in that case, is set.
        if (c.transportResult == 0)
            answerPrinters(c.answer);
        // Wait for the window, type a server, ask for its printers, record the alert that follows,
        // dump the window, then cancel.
        HeadlessApp headless("wait ZVNewPrinter\nfill address vok.example\npress getPrinters\n" +
                             alertSteps(dir.file("alert.json")) + dumpStep("after.json") + "press cancel\n");
        ZVNewPrinterDlgX dialog(app, setup);
        // Cancel ends the modal run with 1.
        EXPECT_EQ(dialog.doNewPrinterModalDlg(), 1);
        EXPECT_TRUE(headless.backend().errors().empty());
        EXPECT_EQ(alertText(dir.file("alert.json")), c.alert);
        EXPECT_EQ(alertIcon(dir.file("alert.json")), c.icon);
        // Without a security environment no request is sent (0); otherwise exactly one list
        // request goes out.
        EXPECT_EQ(factory->requests.size(), c.requests);
        EXPECT_TRUE(popUpItems("after.json").empty());
        EXPECT_FALSE(okEnabled("after.json"));
        // No case gets as far as an install.
        EXPECT_TRUE(runner.commands.empty());
    }
}

TEST_F(ZVNewPrinterDlgXTest, OkInstallsTheChosenPrinterOfTheTypedServer)
{
    // The second name arrives entity-escaped and must reach the pop-up as a<b>; the reply lists
    // Floor 2 first.
    answerPrinters("<RetVal>0</RetVal><Printers><item0><PrinterName>Floor 2</PrinterName></item0><item1>"
                   "<PrinterName>a&amp;amp;lt;b&amp;gt;</PrinterName></item1></Printers>");
    HeadlessApp headless("wait ZVNewPrinter\nfill address 10.1.2.3\npress getPrinters\n" + dumpStep("list.json") +
                         "choose printers \"Floor 2\"\nfill ppdPath /opt/office.ppd\npress ok\n" +
                         alertSteps(dir.file("created.json")));
    ZVNewPrinterDlgX dialog(app, setup);
    // OK ends the modal run with 0.
    EXPECT_EQ(dialog.doNewPrinterModalDlg(), 0);
    // The administrator learns that the queue exists.
    EXPECT_EQ(alertText(dir.file("created.json")), "Printer added\nThe print queue “Floor 2” was created.");
    EXPECT_TRUE(headless.backend().errors().empty());
    // The pop-up order differs from the reply's and from plain byte order, in which F sorts before
    // a.
    EXPECT_EQ(popUpItems("list.json"), (std::vector<std::string>{"a<b>", "Floor 2"}));
    EXPECT_TRUE(okEnabled("list.json"));
    // The last request client made was for the typed address.
    EXPECT_STREQ(factory->made.back().Server(), "10.1.2.3");
    ASSERT_EQ(runner.commands.size(), 1u);
    EXPECT_EQ(runner.commands[0],
              (std::vector<std::string>{"/usr/sbin/lpadmin", "-p", "_10_1_2_3_Floor_2", "-D", "Floor 2", "-E", "-v",
                                        "zvtrans://10.1.2.3/Floor%202", "-P", "/opt/office.ppd", "-o",
                                        "printer-op-policy=authenticated"}));
    EXPECT_FALSE(dialog.window()->isVisible());
}

TEST_F(ZVNewPrinterDlgXTest, AFailedInstallKeepsTheWindowOpenForAnotherTry)
{
    answerPrinters("<RetVal>0</RetVal><Printers><item0><PrinterName>Color</PrinterName></item0></Printers>");
    // The first install run is scripted to fail with this output from lpadmin.
    runner.results = {{.status = 256, .output = "lpadmin: Unable to connect to server: Connection refused"}};
    runner.systemAnswers = false;
    // The PPD path is filled before the list is fetched, and ok is pressed twice: once into the
    // failure's alert, once more after the dump.
    HeadlessApp headless(
        "wait ZVNewPrinter\nfill address vok.example\nfill ppdPath /opt/office.ppd\npress getPrinters\n"
        "press ok\n" +
        alertSteps(dir.file("alert.json")) + dumpStep("after.json") + "press ok\n");
    ZVNewPrinterDlgX dialog(app, setup);
    EXPECT_EQ(dialog.doNewPrinterModalDlg(), 0);
    EXPECT_TRUE(headless.backend().errors().empty());
    // The cause in the user's words; the status and the tool's words are the trace's.
    EXPECT_EQ(alertText(dir.file("alert.json")), "Can't install printer\nThe printing system could not be reached. "
                                                 "Check that the printing service is running, then try again.");
    EXPECT_EQ(alertIcon(dir.file("alert.json")), "dialog-error");
    // The dump taken after the alert still holds the dialog's window.
    EXPECT_NE(findInDump(readDump(dir.file("after.json")), "window", "ZVNewPrinter"), nullptr);
    // Both presses of ok ran lpadmin; the second ends the run with 0.
    EXPECT_EQ(runner.commands.size(), 2u);
}

TEST_F(ZVNewPrinterDlgXTest, TheChosenDescriptionFileGoesIntoItsField)
{
    // A minimal description file for the open panel to pick.
    zvtest::writeFile(dir.file("laser.ppd"), "*PPD-Adobe: \"4.3\"\n");
    // selectPPD brings up an NSOpenPanel; the script types the file's path into it and presses
    // Open.
    HeadlessApp headless("wait ZVNewPrinter\npress selectPPD\nwait NSOpenPanel\nfill path \"" + dir.file("laser.ppd") +
                         "\"\npress Open\n" + dumpStep("chosen.json") + "press cancel\n");
    ZVNewPrinterDlgX dialog(app, setup);
    EXPECT_EQ(dialog.doNewPrinterModalDlg(), 1);
    EXPECT_TRUE(headless.backend().errors().empty());
    // The field holds the path exactly as chosen.
    EXPECT_EQ(dialog.m_pstxtPPDPath->stringValue(), dir.file("laser.ppd"));
}

} // namespace
