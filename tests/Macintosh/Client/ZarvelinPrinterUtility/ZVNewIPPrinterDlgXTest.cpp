// The direct-IP queue dialog: its control rules worked on directly, its
// runs driven by a scripted user, its installs recorded instead of run.
#include "ZVNewIPPrinterDlgX.h"

#include "SetupDlgTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using zvtest::alertIcon;
using zvtest::alertSteps;
using zvtest::alertText;
using zvtest::HeadlessApp;

// The window without a modal run, for the rules between its controls.
ZVNewIPPrinterDlgX& zvLoaded(ZVNewIPPrinterDlgX& dialog)
{
    // The dialog's window must exist; making it key and ordering it front lets the checks below
    // type into its fields and see which one takes the focus.
    EXPECT_NE(dialog.window(), nullptr);
    dialog.window()->makeKeyAndOrderFront();
    return dialog;
}

// The runner is declared before the set-up, so it already exists when the set-up's initializer
// takes its three callbacks: commands recorded and played from results, queues reported as those
// commands left them, and whether the printing system answers.
class ZVNewIPPrinterDlgXTest : public ::testing::Test
{
protected:
    zvtest::TempDir dir;
    zvtest::RecordingRunner runner;
    ZVPrinterSetup setup{runner.runner(), runner.reader(), runner.reachable()};
};

TEST_F(ZVNewIPPrinterDlgXTest, OkIsEnabledOnceTheProtocolsFieldsAreFilled)
{
    struct Case
    {
        // Protocol 1 is the port protocol and 0 the queue protocol, as the case names show.
        char const* name;
        NSInteger protocol;
        char const* address;
        char const* printer;
        char const* port;
        char const* queue;
        bool enabled;
    } const cases[] = {
        {"port protocol complete", 1, "10.0.0.9", "Laser", "9100", "", true},
        {"port protocol without port", 1, "10.0.0.9", "Laser", "", "lp", false},
        {"port protocol without address", 1, "", "Laser", "9100", "", false},
        {"port protocol without name", 1, "10.0.0.9", "", "9100", "", false},
        {"queue protocol complete", 0, "10.0.0.9", "Laser", "", "lp", true},
        {"queue protocol without queue", 0, "10.0.0.9", "Laser", "9100", "", false},
        {"queue protocol without name", 0, "10.0.0.9", "", "", "lp", false},
    };
    HeadlessApp headless("");
    ZVNewIPPrinterDlgX dialog(setup);
    ZVNewIPPrinterDlgX& d = zvLoaded(dialog);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each field is typed while the protocol that takes it is chosen.
        ASSERT_TRUE(d.m_pmtrxProtocol->zvUserChooseCell(1));
        ASSERT_TRUE(d.m_ptxtPortEdit->zvUserEdit(c.port));
        ASSERT_TRUE(d.m_pmtrxProtocol->zvUserChooseCell(0));
        ASSERT_TRUE(d.m_ptxtQueueEdit->zvUserEdit(c.queue));
        ASSERT_TRUE(d.m_pmtrxProtocol->zvUserChooseCell(c.protocol));
        ASSERT_TRUE(d.m_ptxtPrinterIP->zvUserEdit(c.address));
        ASSERT_TRUE(d.m_ptxtPrinterName->zvUserEdit(c.printer));
        // OK needs the address, the name and the chosen protocol's own field; the other field's
        // text does not count. For example, "port protocol without port" has the queue "lp" and
        // still leaves OK disabled.
        EXPECT_EQ(d.m_pbttnOK->isEnabled(), c.enabled);
    }
}

TEST_F(ZVNewIPPrinterDlgXTest, TheProtocolEnablesItsFieldAndMovesTheFocusThere)
{
    HeadlessApp headless("");
    ZVNewIPPrinterDlgX dialog(setup);
    ZVNewIPPrinterDlgX& d = zvLoaded(dialog);
    // A fresh dialog starts on the port protocol, with only the port field editable.
    EXPECT_EQ(d.m_iProtocolSelected, 1);
    EXPECT_TRUE(d.m_ptxtPortEdit->isEditable());
    EXPECT_FALSE(d.m_ptxtQueueEdit->isEditable());

    ASSERT_TRUE(d.m_pmtrxProtocol->zvUserChooseCell(0));
    EXPECT_EQ(d.m_iProtocolSelected, 0);
    // Choosing a protocol also moves the focus into that protocol's field.
    EXPECT_TRUE(d.m_ptxtQueueEdit->zvIsBeingEdited());
    EXPECT_TRUE(d.m_ptxtQueueEdit->isEditable());
    EXPECT_FALSE(d.m_ptxtPortEdit->isEditable());
    // An edit typed into the field the chosen protocol does not use is refused, and zvUserEdit
    // reports false.
    EXPECT_FALSE(d.m_ptxtPortEdit->zvUserEdit("9100"));

    ASSERT_TRUE(d.m_pmtrxProtocol->zvUserChooseCell(1));
    EXPECT_TRUE(d.m_ptxtPortEdit->zvIsBeingEdited());
    EXPECT_FALSE(d.m_ptxtQueueEdit->isEditable());
}

TEST_F(ZVNewIPPrinterDlgXTest, ThePortFieldTakesOnlyAnInteger)
{
    HeadlessApp headless("");
    ZVNewIPPrinterDlgX dialog(setup);
    ZVNewIPPrinterDlgX& d = zvLoaded(dialog);
    struct Case
    {
        char const* typed;
        bool taken;
    } const cases[] = {{"9100", true}, {"91a0", false}, {"", true}, {"515 ", true}, {"1.5", false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.typed);
        // The field is set to "7" first, so a refused edit shows up as the field still holding
        // "7".
        ASSERT_TRUE(d.m_ptxtPortEdit->zvUserEdit("7"));
        EXPECT_EQ(d.m_ptxtPortEdit->zvUserEdit(c.typed), c.taken);
        EXPECT_EQ(d.m_ptxtPortEdit->stringValue(), c.taken ? c.typed : "7");
    }
}

TEST_F(ZVNewIPPrinterDlgXTest, TheNameIsSelectedAgainOnlyAfterARunThatMadeAQueue)
{
    struct Case
    {
        char const* name;
        std::string firstRunEnd;
        NSModalResponse firstResult;
        bool selected;
    } const cases[] = {
        {"after a queue was made", "press ok\nwait NSAlert\nanswer OK\n", 0, true},
        {"after a cancelled run", "press cancel\n", 1, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The address is typed last, so the name field is left unselected.
        HeadlessApp run("wait ZVNewIPPrinter\nfill name Laser\nfill ppdPath /opt/laser.ppd\nfill port 9100\n"
                        "fill address 10.0.0.9\n" +
                        c.firstRunEnd + "wait ZVNewIPPrinter\npress cancel\n");
        ZVNewIPPrinterDlgX reused(setup);
        // The first run ends with 0 when OK made a queue and its alert was answered, and with 1
        // when it was cancelled.
        EXPECT_EQ(reused.doNewIPPrinterModalDlg(), c.firstResult);
        bool seen = false;
        bool selected = false;
        // The block is queued without waiting for it, so it runs on the main thread while the
        // second run's window is up; seen being true confirms that timing.
        performSelectorOnMainThread(
            [&] {
                seen = reused.window()->isVisible();
                selected = reused.m_ptxtPrinterName->zvIsBeingEdited();
            },
            false);
        EXPECT_EQ(reused.doNewIPPrinterModalDlg(), 1);
        EXPECT_TRUE(run.backend().errors().empty());
        EXPECT_TRUE(seen);
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(reused.m_ptxtPrinterName->stringValue(), "Laser") << "the fields keep their text";
    }
}

TEST_F(ZVNewIPPrinterDlgXTest, OkInstallsTheDirectQueueAndAFailureKeepsTheWindowOpen)
{
    // Only the first command fails, with status 1 and that output; every later command succeeds.
    // The script therefore presses OK twice: the failure's alert leaves the window open, and the
    // second press installs the queue.
    runner.results = {{.status = 1, .output = "lpadmin: no such device"}};
    HeadlessApp run("wait ZVNewIPPrinter\nfill address 10.0.0.9\nradio protocol 0\nfill queue raw\n"
                    "fill name \"Laser 1\"\nfill ppdPath /opt/laser.ppd\npress ok\n" +
                    alertSteps(dir.file("alert.json")) + "press ok\n" + alertSteps(dir.file("created.json")));
    ZVNewIPPrinterDlgX ip(setup);
    EXPECT_EQ(ip.doNewIPPrinterModalDlg(), 0);
    EXPECT_TRUE(run.backend().errors().empty());
    EXPECT_EQ(alertText(dir.file("alert.json")), "Can't install printer\nThe printing system did not accept the "
                                                 "printer. It gave this reason: “lpadmin: no such device”");
    EXPECT_EQ(alertIcon(dir.file("alert.json")), "dialog-error");
    EXPECT_EQ(alertText(dir.file("created.json")), "Printer added\nThe print queue “Laser 1” was created.");
    ASSERT_EQ(runner.commands.size(), 2u);
    // The retry sends exactly the same command as the failed attempt.
    EXPECT_EQ(runner.commands[1], runner.commands[0]);
    ASSERT_GE(runner.commands[1].size(), 8u);
    EXPECT_EQ(runner.commands[1][0], "/usr/sbin/lpadmin");
    EXPECT_EQ(runner.commands[1][7], "zvpmon://10.0.0.9:0/Laser%201/raw///false");
    EXPECT_TRUE(ip.m_bPrinterCreatedOK);
}

// A queue made through the setup helper tells why the helper did not run,
// each end with its own alert, once, and never pkexec's words; a closed
// password prompt tells nothing. Where the helper ran and said no, its own
// line is the cause. The window stays open for another try.
TEST_F(ZVNewIPPrinterDlgXTest, AQueueThroughTheHelperSaysWhyTheHelperDidNotRun)
{
    // The pkexec text must never reach an alert. The helper's refusal line, by contrast, appears
    // in full as the alert's reason.
    std::string const pkexecs = "Error executing command as another user: pkexec's words";
    std::string const refused = "ZarvelinSetupHelper: refused: the description is not one line of UTF-8 text of at "
                                "most 255 bytes; nothing was changed";
    struct Case
    {
        int status;
        std::string said;        // the helper's or pkexec's words
        char const* message;     // none: no alert
        std::string informative; // its start
    } const cases[] = {
        {kZVSetupHelperDenied, pkexecs, "Administrator rights were not given", "The administrator"},
        {kZVSetupHelperNoAgent, pkexecs, "Nothing can ask for an administrator's password", "No authentication"},
        {kZVSetupHelperNoPkexec, pkexecs, "pkexec is not installed", "This program asks"},
        {kZVSetupHelperNotStarted, pkexecs, "The set-up helper could not start", "The installation is damaged"},
        {kZVSetupHelperFailed, "lpadmin: Bad device-uri \"zvpmon://[::1:9100/Laser/lpq\".\n", "Can't install printer",
         "The printing system did not accept the printer. It gave this reason: “lpadmin: Bad device-uri "
         "\"zvpmon://[::1:9100/Laser/lpq\".”"},
        {kZVSetupHelperRefused, refused + "\n", "Can't install printer",
         "The set-up helper refused the printer's details and changed nothing. It gave this reason: “" + refused + "”"},
        {kZVSetupHelperQueueNotAsAsked, "The printing system reports the queue 'Laser' with the device ''.\n",
         "Can't install printer", "The printing system said it added the printer, but does not show it"},
        {kZVSetupHelperCanceled, pkexecs, nullptr, ""},
    };
    std::string const ppd = dir.file("laser.ppd");
    zvtest::writeFile(ppd, "*PPD-Adobe: \"4.3\"\n");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.status);
        // This set-up routes the install through the fourth callback, which stands for the helper:
        // it writes the case's words into the text and returns the case's status. The fifth
        // callback answers false in every case.
        ZVPrinterSetup throughHelper(
            runner.runner(), runner.reader(), runner.reachable(),
            [&c](std::vector<std::string> const&, std::string const&, std::string& text) {
                text = c.said;
                return c.status;
            },
            [] { return false; });
        // Alert steps are added only when an alert is expected; the run then ends with cancel, so
        // every case returns 1.
        HeadlessApp run("wait ZVNewIPPrinter\nfill address 10.0.0.9\nfill name Laser\nfill port 9100\nfill ppdPath " +
                        ppd + "\npress ok\n" + (c.message != nullptr ? alertSteps(dir.file("alert.json")) : "") +
                        "press cancel\n");
        ZVNewIPPrinterDlgX ip(throughHelper);
        EXPECT_EQ(ip.doNewIPPrinterModalDlg(), 1);
        EXPECT_TRUE(run.backend().errors().empty());
        auto const& shown = run.backend().shownWindows();
        // Each failure shows exactly one alert, and the cancelled password prompt shows none.
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "NSAlert"), c.message != nullptr ? 1 : 0);
        if (c.message == nullptr)
            continue;
        std::string const text = alertText(dir.file("alert.json"));
        // The dump holds the message on the first line and the informative text after it; only the
        // informative text's start is compared.
        EXPECT_EQ(text.substr(0, text.find('\n')), c.message);
        EXPECT_TRUE(text.substr(text.find('\n') + 1).starts_with(c.informative)) << text;
        EXPECT_EQ(text.find("pkexec's words"), std::string::npos) << text;
    }
}

} // namespace
