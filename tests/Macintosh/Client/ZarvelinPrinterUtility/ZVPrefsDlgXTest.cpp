// The preferences dialog over a private product tree (ZV_ROOT) and a
// made-up interface list: the rules between its controls worked on
// directly, its runs driven by a scripted user.
#include "ZVPrefsDlgX.h"
#include "SuiteRoot.h"
#include "TraceTestSupport.h"
#include "ZVPrivilegedStepFailure.h"
#include "ZVSetupHelperClient.h"
#include "ZVStringConv.h"
#include "ZVTrace.h"
#include "ZVVersion.h"

#include "Authorization.h"
#include "FakeInterfaces.h"
#include "FakeKumiroFactory.h"
#include "ScopedEnv.h"
#include "SetupDlgTestSupport.h"
#include "TempDir.h"
#include "ZVPathRoot.h"
#include "ZVProductFolder.h"
#include "ZVProtocol_Transport.h"
#include "ZVZarvelinOfficePrefs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using zvtest::alertSteps;
using zvtest::alertText;
using zvtest::HeadlessApp;
using zvtest::kUp;
using zvtest::mac;

// The preferences object reads its file from under the root it first saw,
// so the whole run shares one root.
class ZVPrefsDlgXTest : public ::testing::Test
{
protected:
    // The root is set once for the suite and undone after its last test, which matches a
    // preferences object that keeps the first root it saw.
    static void SetUpTestSuite() { root.set(); }
    static void TearDownTestSuite() { root.reset(); }
    void SetUp() override
    {
        // Each test starts with an existing product folder, the fake request factory and the setup
        // helper built for the tests. Cases that need a missing folder or another helper change
        // these after SetUp.
        std::filesystem::create_directories(productFolder());
        ZVProtocol_Transport::SetKumiroClientFactoryIf(factory);
        zvSetSetupHelperPathForTesting(ZV_SETUP_HELPER);
    }
    void TearDown() override
    {
        // Undo the hooks SetUp or a test installed and remove the folder. Then reread the
        // preferences file, which is now absent, so the next test does not start from values this
        // one loaded.
        ZVProtocol_Transport::SetKumiroClientFactoryIf(nullptr);
        AuthorizationSetToolRunnerForTesting({});
        std::filesystem::remove_all(productFolder());
        ZVZarvelinOfficePrefs::zvReadPrefsFile();
    }

    // The machine's interfaces for the cases that look at them.
    void addInterfaces()
    {
        // Loopback, eth0 with both a hardware address and an IPv4 address, and wlan1 with only an
        // address; eth0 is added twice, once per address.
        interfaces.add("lo", kUp | IFF_LOOPBACK, "127.0.0.1");
        interfaces.add("eth0", kUp, mac({0x00, 0x1b, 0x63, 0xaa, 0xbb, 0xcc}));
        interfaces.add("eth0", kUp, "10.0.0.5");
        interfaces.add("wlan1", kUp, "10.0.1.5");
    }

    // Traces to the file while the object lives: what the alerts leave out
    // must be there.
    struct ScopedTraceFile
    {
        explicit ScopedTraceFile(std::string const& path)
        {
            // Starts tracing at trace severity into path and expects 0. The destructor shuts
            // tracing down, and tests read the file only after the object's scope ends.
            EXPECT_EQ(ZVTrace::startTracing(A2Wstring(path), eZVSeverityTrace, true), 0);
        }
        ~ScopedTraceFile() { ZVTrace::finalShutdown(); }
        // Not copyable, so each start is matched by one shutdown.
        ScopedTraceFile(ScopedTraceFile const&) = delete;
        ScopedTraceFile& operator=(ScopedTraceFile const&) = delete;
    };

    // Only the message text of each trace line, in file order, so tests can match whole messages.
    std::vector<std::string> traced(std::string const& path) const
    {
        std::vector<std::string> messages;
        for (zvtest::TraceLine const& line : zvtest::readTraceLines(path))
            messages.push_back(line.message);
        return messages;
    }

    // Paths inside the suite's root, so the real product folder is never touched.
    static std::string productFolder() { return zvRootedPath("/Library/Application Support/Zarvelin"); }
    static std::string prefsPath() { return productFolder() + "/ZarvelinOfficePrefs"; }
    static std::string vokFile(char const* name) { return productFolder() + "/VOK/" + name; }

    // The dialog's window over these preferences, without a modal run.
    ZVPrefsDlgX& loaded(ZVPrefsDlgX& dialog, std::string const& prefs)
    {
        // The file is written first. Then the window is asked for and made key, so the controls
        // can be clicked and read without a modal run.
        zvtest::writeFile(prefsPath(), prefs);
        EXPECT_NE(dialog.window(), nullptr);
        dialog.window()->makeKeyAndOrderFront();
        return dialog;
    }
    // A script step that dumps the window tree to a quoted temp path.
    std::string dumpStep(char const* name) { return "dump \"" + dir.file(name) + "\"\n"; }

    static inline zvtest::SuiteRoot root;
    zvtest::TempDir dir;
    zvtest::FakeInterfaces interfaces;
    // Installs the fake interface list for the test's lifetime; it is declared after interfaces,
    // so it is destroyed before them.
    zvtest::ScopedFakeInterfaces interfaceSource{interfaces};
    std::shared_ptr<zvtest::FakeKumiroFactory> factory = std::make_shared<zvtest::FakeKumiroFactory>();
    zvtest::FakeUtilityApp app;
};

// The five feature boxes as the bits they stand for.
int boxBits(ZVPrefsDlgX const& d)
{
    // A box adds its bit only when it is on. Bit 0x01 has no box, so a stored 0x01 shows as 0.
    auto bit = [](std::shared_ptr<NSButton> const& box, int value) {
        return box->state() == NSControlStateValueOn ? value : 0;
    };
    return bit(d.m_pbttnClientBillingChk, 0x02) | bit(d.m_pbttnPrompt4LoginChk, 0x04) |
           bit(d.m_pbttnCostPrevChk, 0x08) | bit(d.m_pbttnAllowDocRenameChk, 0x10) | bit(d.m_pbttnReleaseKeyChk, 0x20);
}

bool loginOptionsEnabled(ZVPrefsDlgX const& d)
{
    // The three login options are checked both with a conjunction and with a disjunction, so the
    // expectation fails whenever some are enabled and others are not.
    bool const all =
        d.m_pbttnCacheLoginChk->isEnabled() && d.m_pbttnPrompt4PwdChk->isEnabled() && d.m_ptxtUserIDLabel->isEditable();
    bool const any =
        d.m_pbttnCacheLoginChk->isEnabled() || d.m_pbttnPrompt4PwdChk->isEnabled() || d.m_ptxtUserIDLabel->isEditable();
    EXPECT_EQ(all, any) << "the login options go together";
    return all;
}

TEST_F(ZVPrefsDlgXTest, FeatureBoxesFollowTheirRules)
{
    // stored is the Feature Selection value loaded, clicked picks the box pressed once, after is
    // boxBits afterwards, and loginOptions says whether the login options are then enabled.
    struct Case
    {
        char const* name;
        int stored;
        std::function<std::shared_ptr<NSButton>(ZVPrefsDlgX&)> clicked;
        int after;
        bool loginOptions;
    } const cases[] = {
        {"release key turns billing and login off", 0x0E, [](ZVPrefsDlgX& d) { return d.m_pbttnReleaseKeyChk; }, 0x28,
         false},
        {"login turns the release key off", 0x20, [](ZVPrefsDlgX& d) { return d.m_pbttnPrompt4LoginChk; }, 0x04, true},
        {"billing turns the release key off", 0x20, [](ZVPrefsDlgX& d) { return d.m_pbttnClientBillingChk; }, 0x02,
         false},
        {"login off greys its options", 0x06, [](ZVPrefsDlgX& d) { return d.m_pbttnPrompt4LoginChk; }, 0x02, false},
        {"cost preview stands alone", 0x24, [](ZVPrefsDlgX& d) { return d.m_pbttnCostPrevChk; }, 0x2C, true},
        {"rename stands alone", 0x01, [](ZVPrefsDlgX& d) { return d.m_pbttnAllowDocRenameChk; }, 0x10, false},
    };
    // A new dialog per case, so each starts from its own stored bits.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessApp headless("");
        ZVPrefsDlgX dialog(app);
        ZVPrefsDlgX& d = loaded(dialog, "Feature Selection = " + std::to_string(c.stored) + "\n");
        // The mask drops bit 0x01, which no box shows: stored 0x01 loads as 0, and clicking rename
        // then gives 0x10.
        EXPECT_EQ(boxBits(d), c.stored & 0x3E);
        EXPECT_FALSE(d.m_pbttnReleaseKeyChk->isHidden());
        EXPECT_FALSE(d.m_pbttnAllowDocRenameChk->isHidden());
        // For 0x0E (billing 0x02, login 0x04, cost 0x08), clicking the release key clears billing
        // and login and keeps cost, giving 0x08 | 0x20 = 0x28. A stored 0x24 loads with login and
        // the release key both on, and clicking cost preview only adds 0x08, giving 0x2C.
        c.clicked(d)->performClick();
        EXPECT_EQ(boxBits(d), c.after);
        EXPECT_EQ(loginOptionsEnabled(d), c.loginOptions);
    }
}

TEST_F(ZVPrefsDlgXTest, TheNameModeDecidesWhichControlsWorkAndWhenOkIs)
{
    // interfaceChoice covers the interface pop-up and the link-local box; dnsControls covers the
    // DNS field, the register box and Generate.
    struct Case
    {
        char const* name;
        NSInteger mode;
        char const* dns;
        bool interfaceChoice;
        bool dnsControls;
        bool ok;
    } const cases[] = {
        {"interface address", 1, "", true, false, true},
        {"local host name", 2, "", false, false, true},
        {"DNS id given", 3, "ws.example", true, true, true},
        {"DNS id missing", 3, "", true, true, false},
    };
    HeadlessApp headless("");
    ZVPrefsDlgX dialog(app);
    // One dialog serves all cases, so they run in order and each starts from the mode and DNS id
    // the one before left. No interfaces are added here, so en7 is not among them.
    ZVPrefsDlgX& d = loaded(dialog, "TEBSysNameMode = 3\nDNSMachineID = ws.example\nIPAddrInterfaceName = en7;\n");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Returns false when the mode's radio cell cannot be chosen as a user would choose it.
        ASSERT_TRUE(d.m_pmtrxTEBSysNameMode->zvUserChooseCell(c.mode));
        EXPECT_EQ(d.m_iTEBSysNameMode, c.mode);
        // The DNS field is typed into only in mode 3, where it is editable; an empty id there is
        // what turns OK off.
        if (c.dnsControls) {
            ASSERT_TRUE(d.m_ptxtDNSHostnameEdit->zvUserEdit(c.dns));
        }
        EXPECT_EQ(d.m_ppbtnInterface->isEnabled(), c.interfaceChoice);
        EXPECT_EQ(d.m_pbttnSkipLinkLocalAddrChk->isEnabled(), c.interfaceChoice);
        // "Other" is chosen (en7 is not on this machine): its field follows the mode.
        EXPECT_EQ(d.m_ptxtInterfaceEdit->isEditable(), c.interfaceChoice);
        EXPECT_EQ(d.m_ptxtDNSHostnameEdit->isEditable(), c.dnsControls);
        EXPECT_EQ(d.m_pbttnRegWithDNSSvrChk->isEnabled(), c.dnsControls);
        EXPECT_EQ(d.m_pbttnGenerateDNSHostname->isEnabled(), c.dnsControls);
        EXPECT_EQ(d.m_pbttnOK->isEnabled(), c.ok);
    }
}

// Save waits for a currency the amounts' library knows, or none; while it
// waits it says why at the field and, beside Save, on which tab.
TEST_F(ZVPrefsDlgXTest, SaveWaitsForACurrencyCodeTheAmountsLibraryKnowsOrNone)
{
    struct Case
    {
        // Lower case and spaces around the code are accepted, as is an empty field. A four-letter
        // word, an unknown three-letter code and a currency sign are not.
        char const* typed;
        bool ok;
    } const cases[] = {
        {"EUR", true}, {"chf", true}, {" jpy ", true}, {"", true}, {"EURO", false}, {"XQZ", false}, {"€", false},
    };
    HeadlessApp headless("");
    ZVPrefsDlgX dialog(app);
    // One dialog for all entries, each typed over the last. The stored DNS id keeps that rule from
    // turning OK off.
    ZVPrefsDlgX& d = loaded(dialog, "DNSMachineID = ws.example\n");
    EXPECT_EQ(d.m_ptxtCurrency->stringValue(), "") << "none is guessed when none is stored";
    for (Case const& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(d.m_ptxtCurrency->zvUserEdit(c.typed));
        // OK, the field's error and the hint beside Save change together with each edit.
        EXPECT_EQ(d.m_pbttnOK->isEnabled(), c.ok);
        EXPECT_EQ(d.m_ptxtCurrency->zvErrorText(),
                  c.ok ? ""
                       : "Not a currency code. Type one such as EUR, or leave the field empty to show amounts "
                         "without a currency sign.");
        EXPECT_EQ(d.m_ptxtSaveHint->stringValue(),
                  c.ok ? "" : "Save is unavailable: the currency code on the “Prompts” tab is not valid.");
    }
}

// An empty DNS machine id keeps Save off only where it names the
// workstation, and says so where it is typed and beside Save; the first
// tab's cause is named first.
TEST_F(ZVPrefsDlgXTest, SaveSaysWhichFieldOnWhichTabItWaitsFor)
{
    HeadlessApp headless("");
    ZVPrefsDlgX dialog(app);
    // Mode 3 makes the DNS id required, so clearing it turns OK off.
    ZVPrefsDlgX& d = loaded(dialog, "TEBSysNameMode = 3\nDNSMachineID = ws.example\n");
    ASSERT_TRUE(d.m_ptxtDNSHostnameEdit->zvUserEdit(""));
    EXPECT_FALSE(d.m_pbttnOK->isEnabled());
    EXPECT_EQ(d.m_ptxtDNSHostnameEdit->zvErrorText(), "Type the DNS machine ID, or press Generate.");
    EXPECT_EQ(d.m_ptxtSaveHint->stringValue(),
              "Save is unavailable: the DNS machine ID on the “Workstation” tab is empty.");
    // With both fields wrong, the hint names the currency and its tab, not the empty id.
    ASSERT_TRUE(d.m_ptxtCurrency->zvUserEdit("EURO"));
    EXPECT_EQ(d.m_ptxtSaveHint->stringValue(),
              "Save is unavailable: the currency code on the “Prompts” tab is not valid.");
    ASSERT_TRUE(d.m_ptxtCurrency->zvUserEdit("EUR"));
    // The cell is selected by tag in code, then radioTebSysNameMode runs as a click's action
    // would. In mode 2 the still empty DNS id no longer counts.
    d.m_pmtrxTEBSysNameMode->selectCellWithTag(2);
    d.radioTebSysNameMode();
    EXPECT_TRUE(d.m_pbttnOK->isEnabled()) << "the local host name needs no id";
    EXPECT_EQ(d.m_ptxtDNSHostnameEdit->zvErrorText(), "");
    EXPECT_EQ(d.m_ptxtSaveHint->stringValue(), "");
}

TEST_F(ZVPrefsDlgXTest, TheCurrencyIsShownAndSavedAsItsUpperCaseCode)
{
    // EUR is stored; the user then types chf in lower case.
    zvtest::writeFile(prefsPath(), "DNSMachineID = ws.example\nCurrency = EUR\n");
    HeadlessApp headless("wait ZVPrefsDlgX\ndump \"" + dir.file("before.json") + "\"\nfill currency chf\npress ok\n");
    ZVPrefsDlgX dialog(app);
    // OK ends the modal run with 0 after saving.
    EXPECT_EQ(dialog.doPrefsdalDlg(), 0);
    EXPECT_TRUE(headless.backend().errors().empty());
    rapidjson::Document const before = zvtest::readDump(dir.file("before.json"));
    rapidjson::Value const* shown = zvtest::findInDump(before, "id", "currency");
    ASSERT_NE(shown, nullptr);
    EXPECT_STREQ((*shown)["text"].GetString(), "EUR");
    // The typed code is written in upper case.
    EXPECT_NE(zvtest::readAll(prefsPath()).find("Currency = CHF\n"), std::string::npos) << zvtest::readAll(prefsPath());
}

TEST_F(ZVPrefsDlgXTest, ASaveThatFailsSaysWhatToDoAndKeepsTheWindowOpen)
{
    // A folder where the file goes: it cannot be written, even by root.
    std::filesystem::create_directories(prefsPath());
    // Fill the DNS id so OK is enabled, press it into the failing save, record the alert, dump the
    // window and cancel.
    HeadlessApp headless("wait ZVPrefsDlgX\nfill dnsName ws.example\npress ok\n" + alertSteps(dir.file("alert.json")) +
                         dumpStep("after.json") + "press cancel\n");
    ZVPrefsDlgX dialog(app);
    // The run still ends by cancel, with 1, after the failed save.
    EXPECT_EQ(dialog.doPrefsdalDlg(), 1);
    EXPECT_TRUE(headless.backend().errors().empty());
    // The helper's own words ("Is a directory") are the trace's.
    EXPECT_EQ(alertText(dir.file("alert.json")),
              "Can't save the preferences file\nYour changes are still in the window. "
              "Save again; if it fails again, contact your administrator.");
    EXPECT_EQ(zvtest::alertIcon(dir.file("alert.json")), "dialog-error");
    rapidjson::Document const after = zvtest::readDump(dir.file("after.json"));
    rapidjson::Value const* field = zvtest::findInDump(after, "id", "dnsName");
    ASSERT_NE(field, nullptr) << "the window is still open";
    // The typed text survives the failure.
    EXPECT_STREQ((*field)["text"].GetString(), "ws.example");
}

TEST_F(ZVPrefsDlgXTest, TheInterfaceChoicesAreTheMachinesOwn)
{
    addInterfaces();
    struct Case
    {
        // stored is IPAddrInterfaceName and item the expected pop-up index. A trailing semicolon
        // is accepted on a listed name, and a name the machine lacks selects Other and leaves the
        // field editable.
        char const* stored;
        NSInteger item;
        bool fieldEditable;
    } const cases[] = {{"", 0, false}, {"eth0", 1, false}, {"wlan1;", 2, false}, {"en0;", 3, true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.stored);
        HeadlessApp headless("");
        ZVPrefsDlgX dialog(app);
        ZVPrefsDlgX& d = loaded(dialog, std::string("TEBSysNameMode = 1\nIPAddrInterfaceName = ") + c.stored + "\n");
        // Loopback is left out. None comes first and Other last, with the machine's named
        // interfaces between them.
        EXPECT_EQ(d.m_ppbtnInterface->itemTitles(), (std::vector<std::string>{"None", "eth0", "wlan1", "Other"}));
        EXPECT_EQ(d.m_ppbtnInterface->indexOfSelectedItem(), c.item);
        // The field keeps the stored text unchanged, semicolon included.
        EXPECT_EQ(d.m_ptxtInterfaceEdit->stringValue(), c.stored);
        EXPECT_EQ(d.m_ptxtInterfaceEdit->isEditable(), c.fieldEditable);
    }
}

TEST_F(ZVPrefsDlgXTest, PickingAnInterfaceFillsItsStoredFormAndOtherKeepsTheText)
{
    addInterfaces();
    HeadlessApp headless("");
    ZVPrefsDlgX dialog(app);
    // bond0 is not on the machine, so the window opens on Other.
    ZVPrefsDlgX& d = loaded(dialog, "TEBSysNameMode = 1\nIPAddrInterfaceName = bond0;\n");
    ASSERT_TRUE(d.m_ppbtnInterface->zvUserChooseItem(2));
    // Choosing wlan1 fills the field with the stored form, the name and a semicolon, and locks the
    // field.
    EXPECT_EQ(d.m_ptxtInterfaceEdit->stringValue(), "wlan1;");
    EXPECT_FALSE(d.m_ptxtInterfaceEdit->isEditable());
    ASSERT_TRUE(d.m_ppbtnInterface->zvUserChooseItem(3));
    // Choosing Other keeps the text and starts editing it.
    EXPECT_EQ(d.m_ptxtInterfaceEdit->stringValue(), "wlan1;");
    EXPECT_TRUE(d.m_ptxtInterfaceEdit->zvIsBeingEdited());
    ASSERT_TRUE(d.m_ppbtnInterface->zvUserChooseItem(0));
    // None clears the field.
    EXPECT_EQ(d.m_ptxtInterfaceEdit->stringValue(), "");
    EXPECT_FALSE(d.m_ptxtInterfaceEdit->isEditable());
}

TEST_F(ZVPrefsDlgXTest, GenerateMakesTheIdFromTheMacAddressAndKeepsTheDomain)
{
    addInterfaces();
    struct Case
    {
        char const* typed;
        char const* generated;
    } const cases[] = {
        {"old-name.corp.example", "001b63aabbcc.corp.example"},
        {"plain", "001b63aabbcc"},
        {"trailing.", "001b63aabbcc."},
    };
    HeadlessApp headless("");
    ZVPrefsDlgX dialog(app);
    // Mode 3 enables Generate; the only hardware address here is eth0's, 00:1b:63:aa:bb:cc.
    ZVPrefsDlgX& d = loaded(dialog, "TEBSysNameMode = 3\nDNSMachineID = x\n");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.typed);
        // The generated id is the address's hex digits followed by whatever came from the typed
        // text's first dot on: old-name.corp.example gives 001b63aabbcc.corp.example, plain has no
        // dot and keeps nothing, and trailing. keeps only the dot.
        ASSERT_TRUE(d.m_ptxtDNSHostnameEdit->zvUserEdit(c.typed));
        d.m_pbttnGenerateDNSHostname->performClick();
        EXPECT_EQ(d.m_ptxtDNSHostnameEdit->stringValue(), c.generated);
    }
}

TEST_F(ZVPrefsDlgXTest, GenerateWithoutAMacAddressSaysSoAndChangesNothing)
{
    // ppp0 has an address but no hardware address.
    interfaces.add("ppp0", kUp, "10.9.9.9");
    zvtest::writeFile(prefsPath(), "TEBSysNameMode = 3\nDNSMachineID = ws.example\n");
    HeadlessApp headless("wait ZVPrefsDlgX\npress generate\n" + alertSteps(dir.file("alert.json")) + "press cancel\n");
    ZVPrefsDlgX dialog(app);
    {
        // Tracing stops at the end of this block, before its file is read.
        ScopedTraceFile const trace(dir.file("trace.log"));
        EXPECT_EQ(dialog.doPrefsdalDlg(), 1);
    }
    std::vector<std::string> const messages = traced(dir.file("trace.log"));
    // The developer's message, with its error code, goes to the trace.
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "[zvSetupFailure] Can't get MAC address of 'ppp0' interface. Error: -1"),
              messages.end());
    EXPECT_TRUE(headless.backend().errors().empty());
    // What failed and what to do, without the developer's text and code.
    EXPECT_EQ(alertText(dir.file("alert.json")), "Can't generate a machine ID\nThe network interface “ppp0” has no "
                                                 "hardware address. Please type the DNS machine ID yourself.");
    // The stored id is left as it was.
    EXPECT_EQ(dialog.m_ptxtDNSHostnameEdit->stringValue(), "ws.example");
}

TEST_F(ZVPrefsDlgXTest, OkWritesTheThreeFilesAndAsksNoDaemonThatDoesNotRun)
{
    // Feature Selection 15 is 0x0F. Bit 0x01 has no box, so the saved value is 14 (0x0E).
    zvtest::writeFile(prefsPath(), "Feature Selection = 15\nTEBSysNameMode = 3\nDNSMachineID = old.example\n"
                                   "UseCachedLogin = false\n");
    // Set the YAL server and the DNS id, check two boxes, relabel the user id field and save.
    HeadlessApp headless("wait ZVPrefsDlgX\nfill yalServer yal.example:2910\nfill dnsName ws-9.example\n"
                         "check ignoreControlJobs on\ncheck cacheLogin on\nfill userIDLabel Badge\npress ok\n");
    ZVPrefsDlgX dialog(app);
    EXPECT_EQ(dialog.doPrefsdalDlg(), 0);
    EXPECT_TRUE(headless.backend().errors().empty());
    std::string const prefs = zvtest::readAll(prefsPath());
    // Each line must appear somewhere in the file; the ignoreControlJobs box is saved under
    // IgnoreSuppliesLevelJob.
    for (char const* line : {"Feature Selection = 14\n", "TEBSysNameMode = 3\n", "DNSMachineID = ws-9.example\n",
                             "IgnoreSuppliesLevelJob = true\n", "UseCachedLogin = true\n", "UserIDLabelText = Badge\n"})
        EXPECT_NE(prefs.find(line), std::string::npos) << line << " in\n" << prefs;
    // The YAL server and the DNS id also go into files of their own under VOK, with no line break.
    EXPECT_EQ(zvtest::readAll(vokFile("ZVVOKYAL.cfg")), "yal.example:2910");
    EXPECT_EQ(zvtest::readAll(vokFile("ZVVOKSYS.cfg")), "ws-9.example");
    // No request reached the factory, and the app was asked nothing.
    EXPECT_TRUE(factory->requests.empty());
    EXPECT_EQ(app.asked, 0);
    EXPECT_FALSE(dialog.window()->isVisible());
}

TEST_F(ZVPrefsDlgXTest, CancelWritesNothing)
{
    std::string const stored = "Feature Selection = 6\nDNSMachineID = ws.example\n";
    zvtest::writeFile(prefsPath(), stored);
    // Change a box and a field, then cancel.
    HeadlessApp headless("wait ZVPrefsDlgX\ncheck costPreview on\nfill yalServer yal.example\npress cancel\n");
    ZVPrefsDlgX dialog(app);
    // Cancel ends the run with 1.
    EXPECT_EQ(dialog.doPrefsdalDlg(), 1);
    EXPECT_TRUE(headless.backend().errors().empty());
    EXPECT_EQ(zvtest::readAll(prefsPath()), stored);
    // The VOK file a save would write is never made.
    EXPECT_FALSE(std::filesystem::exists(vokFile("ZVVOKYAL.cfg")));
}

// The run that saves makes the product folder where it is missing: no
// second password prompt, no alert of its own.
TEST_F(ZVPrefsDlgXTest, WithoutTheProductFolderSaveMakesItInTheSameRun)
{
    // The folder SetUp made is removed before the run.
    std::filesystem::remove_all(productFolder());
    HeadlessApp headless("wait ZVPrefsDlgX\nfill dnsName ws.example\npress ok\n");
    ZVPrefsDlgX dialog(app);
    EXPECT_EQ(dialog.doPrefsdalDlg(), 0);
    EXPECT_TRUE(headless.backend().errors().empty());
    auto const& shown = headless.backend().shownWindows();
    // No alert of any kind was shown.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "NSAlert"), 0);
    EXPECT_NE(zvtest::readAll(prefsPath()).find("DNSMachineID = ws.example\n"), std::string::npos);
}

// Each cause the setup helper gives has an alert of its own, shown once,
// with its remedy, and the window keeps what was typed. A stand-in helper
// ends with each cause's status.
TEST_F(ZVPrefsDlgXTest, EachFailedSaveSaysItsOwnCauseAndRemedyOnce)
{
    struct Case
    {
        // status is the script's exit code; message is the alert's first line and informativeStart
        // the start of the rest.
        int status;
        char const* message;
        char const* informativeStart;
    } const cases[] = {
        {kZVSetupHelperNoSpace, "The disk is full", "There is no space left on the file system at “"},
        {kZVSetupHelperNotWritable, "The preferences file can't be changed", "The file system at “"},
        {kZVSetupHelperNoProductFolder, "The product folder can't be made", "The preferences are kept in the folder “"},
        {kZVSetupHelperFailed, "Can't save the preferences file", "Your changes are still in the window. Save again"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.message);
        std::string const helper = dir.file("helper-" + std::to_string(c.status));
        // The script writes to stderr and exits with the case's status; owner_all makes it
        // executable.
        zvtest::writeFile(helper, "#!/bin/sh\necho 'out of luck' >&2\nexit " + std::to_string(c.status) + "\n");
        std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
        // The dialog's save now runs this script as its helper.
        zvSetSetupHelperPathForTesting(helper);
        HeadlessApp headless("wait ZVPrefsDlgX\nfill dnsName ws.example\npress ok\n" +
                             alertSteps(dir.file("alert.json")) + dumpStep("after.json") + "press cancel\n");
        ZVPrefsDlgX dialog(app);
        EXPECT_EQ(dialog.doPrefsdalDlg(), 1);
        EXPECT_TRUE(headless.backend().errors().empty());
        auto const& shown = headless.backend().shownWindows();
        // Exactly one alert, so no second alert follows the cause's own.
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "NSAlert"), 1);
        std::string const text = alertText(dir.file("alert.json"));
        // The alert text is the message, a line break, then the informative text.
        std::size_t const end = text.find('\n');
        EXPECT_EQ(text.substr(0, end), c.message);
        EXPECT_TRUE(text.substr(end + 1).starts_with(c.informativeStart)) << text;
        // The reminder must appear exactly once in every case; lowering the text lets it match
        // whether or not it opens a sentence.
        std::string lower = text;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        std::size_t const reminder = lower.find("your changes are still in the window");
        EXPECT_NE(reminder, std::string::npos) << text;
        EXPECT_EQ(lower.find("your changes are still in the window", reminder + 1), std::string::npos) << text;
        // Checked in every case, the disk-full one included.
        EXPECT_EQ(text.find("free space"), std::string::npos) << "no other cause's advice: " << text;
        EXPECT_EQ(text.find("out of luck"), std::string::npos) << "the helper's words are the trace's: " << text;
        EXPECT_EQ(zvtest::alertIcon(dir.file("alert.json")), "dialog-error");
        rapidjson::Document const after = zvtest::readDump(dir.file("after.json"));
        rapidjson::Value const* field = zvtest::findInDump(after, "id", "dnsName");
        ASSERT_NE(field, nullptr) << "the window is still open";
        EXPECT_STREQ((*field)["text"].GetString(), "ws.example");
    }
}

// The one table of a privileged step's ends: nothing where nothing failed
// or the prompt was closed; else the cause's own title over its remedy,
// the step's own alert only for a failure of the step itself, and the
// step's note after each cause that kept the helper from running.
TEST(ZVPrivilegedStepFailure, EachEndHasTheAlertOfItsCause)
{
    struct Case
    {
        // status is the helper's exit status and end what zvPrivilegedEnd makes of it. A null
        // message means no alert is built, named must occur in the informative text, and noted
        // says whether it ends with the step's note.
        int status;
        ZVPrivilegedEnd end;
        char const* message;
        char const* named; // in the informative text
        bool noted;        // the step's note ends it
    } const cases[] = {
        {0, ZVPrivilegedEnd::kDone, nullptr, nullptr, false},
        {kZVSetupHelperCanceled, ZVPrivilegedEnd::kDismissed, nullptr, nullptr, false},
        {kZVSetupHelperDenied, ZVPrivilegedEnd::kNotAllowed, "Administrator rights were not given",
         "password was not given, or was not accepted", true},
        {kZVSetupHelperNoAgent, ZVPrivilegedEnd::kNoAgent, "Nothing can ask for an administrator's password",
         "or start this program with sudo. From a terminal, start it under a text agent registered for the process "
         "of this program itself (pkttyagent\u00a0--process), as its manual page shows.",
         true},
        {kZVSetupHelperNoPkexec, ZVPrivilegedEnd::kNoPkexec, "pkexec is not installed",
         "installs it with: sudo\u00a0apt\u00a0install\u00a0pkexec", true},
        {kZVSetupHelperNoPolkit, ZVPrivilegedEnd::kNoPolkit, "The polkit service is not running",
         "An administrator starts it with: sudo\u00a0systemctl\u00a0start\u00a0polkit", true},
        {kZVSetupHelperPkexecFailed, ZVPrivilegedEnd::kPkexecFailed, "pkexec failed",
         "It gave this reason: “pkexec must be setuid root”", true},
        {kZVSetupHelperNotStarted, ZVPrivilegedEnd::kNotStarted, "The set-up helper could not start",
         "from the Debian archive:\nsudo\u00a0apt\u00a0install\u00a0--reinstall\u00a0zarvelin-client\nor from the "
         "package file, in the folder that holds "
         "it:\nsudo\u00a0apt\u00a0install\u00a0--reinstall\u00a0./zarvelin-client_",
         true},
        {kZVSetupHelperNotWritable, ZVPrivilegedEnd::kNotWritable, "The preferences file can't be changed",
         "The file system at “/srv” is read-only", true},
        {kZVSetupHelperNoSpace, ZVPrivilegedEnd::kNoSpace, "The disk is full",
         "There is no space left on the file system at “/srv”", true},
        {kZVSetupHelperNoProductFolder, ZVPrivilegedEnd::kNoProductFolder, "The product folder can't be made",
         "which the set-up helper could not make: something that is not a folder stands in its way", true},
        {kZVSetupHelperFailed, ZVPrivilegedEnd::kStepFailed, "The step failed", "the step's remedy", false},
        {kZVSetupHelperRefused, ZVPrivilegedEnd::kStepFailed, "The step failed", "the step's remedy", false},
        {-1, ZVPrivilegedEnd::kStepFailed, "The step failed", "the step's remedy", false},
    };
    // The step's own alert, expected only when the step itself failed.
    ZVAlertText const stepFailed{ZVAlertKind::kFailure, "The step failed", "the step's remedy"};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.status);
        ZVPrivilegedEnd const end = zvPrivilegedEnd(c.status);
        EXPECT_EQ(end, c.end);
        // Success and a closed prompt get no alert.
        if (c.message == nullptr)
            continue;
        // The mount is /srv. In the helper output, the pkexec line, not the password prompt before
        // it, is what the alert quotes as pkexec's reason.
        ZVAlertText const alert = zvPrivilegedStepAlert(end, stepFailed, "The step's note.", ZVMount{"/srv"},
                                                        "Password: \npkexec must be setuid root\n");
        EXPECT_EQ(alert.kind, ZVAlertKind::kFailure);
        EXPECT_EQ(alert.message, c.message);
        EXPECT_NE(alert.informative.find(c.named), std::string::npos) << alert.informative;
        // Every cause except a failed step ends with the step's note after a line break.
        EXPECT_EQ(alert.informative.ends_with("\nThe step's note."), c.noted) << alert.informative;
        // Only the helper's files are mended by reinstalling.
        EXPECT_EQ(alert.informative.find("reinstall") != std::string::npos, c.end == ZVPrivilegedEnd::kNotStarted)
            << alert.informative;
    }
}

// A terminal command (the certificate's) tells the same causes, its
// commands as they are typed, each on the line the alert gives it, going
// on in lower case after the colons and ending with what to do at the
// terminal, never in a window; a failed step or a closed prompt in the
// helper's or pkexec's own words.
TEST(ZVPrivilegedStepFailure, ATerminalReadsEachCauseWithItsCommandsAsTyped)
{
    // Each line except the helper's own words ends by telling the user to run the command again.
    std::string const again = "\nThen run the command again.";
    struct Case
    {
        int status;
        std::string line;
    } const cases[] = {
        {kZVSetupHelperNoPkexec, "pkexec is not installed: this program asks for administrator rights through pkexec. "
                                 "An administrator installs it with: sudo apt install pkexec" +
                                     again},
        {kZVSetupHelperNotStarted,
         "the set-up helper could not start: the installation is damaged. An administrator repairs it by reinstalling "
         "the package, from the Debian archive:\nsudo apt install --reinstall zarvelin-client\nor from the package "
         "file, in the folder that holds it:\nsudo apt install --reinstall ./" +
             std::string(kZVPackageFile) + again},
        {kZVSetupHelperNoPolkit, "the polkit service is not running: this program asks for administrator rights "
                                 "through polkit, whose service does not answer on this computer. An administrator "
                                 "starts it with: sudo systemctl start polkit" +
                                     again},
        {kZVSetupHelperPkexecFailed, "pkexec failed: it gave this reason: “the helper's words”" + again},
        {kZVSetupHelperNoProductFolder,
         "the product folder can't be made: the preferences are kept in the folder “" +
             ZVProductFolder::zvProductFolder() +
             "”, which the set-up helper could not make: something that is not a folder stands in its way, or the "
             "file system refuses it. An administrator must clear the way." +
             again},
        {kZVSetupHelperFailed, "the helper's words\n"},
        {kZVSetupHelperCanceled, "the helper's words\n"},
    };
    for (Case const& c : cases) {
        // The commands keep plain spaces here, unlike the no-break spaces of the alerts; a failed
        // or closed step gives back the helper's words unchanged.
        std::string const line = zvPrivilegedStepLine(c.status, "the helper's words\n");
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(line.find("window"), std::string::npos) << line;
    }
}

// What text() gives in a child once lay() has made the child's world
// (false: it could not, and nothing is given).
std::optional<std::string> saidInAChild(std::function<bool()> const& lay, std::function<std::string()> const& text)
{
    // The child reports through a pipe. The parent reads to end of file before waiting, so a long
    // text cannot leave the child blocked on a full pipe.
    int ends[2];
    if (::pipe(ends) != 0)
        return std::nullopt;
    pid_t const child = ::fork();
    // _exit ends the child without running the copied process's destructors or exit handlers;
    // status 1 means lay() failed or the write was short.
    if (child == 0) {
        ::close(ends[0]);
        if (!lay())
            ::_exit(1);
        std::string const said = text();
        ::_exit(::write(ends[1], said.data(), said.size()) == ssize_t(said.size()) ? 0 : 1);
    }
    ::close(ends[1]);
    std::string said;
    char buffer[512];
    // End of file comes once every write end is closed; the parent closed its own copy first, or
    // this read would never end.
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(got));
    ::close(ends[0]);
    int status = 0;
    // Nothing is given when fork failed, the wait failed or the child did not exit with 0.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return said;
}

// What text() gives in a child whose /etc/group is groups alone, in a
// private mount namespace (root only: nothing otherwise).
std::optional<std::string> withGroupFile(std::string const& groups, std::function<std::string()> const& text)
{
    return saidInAChild(
        [&groups] {
            // A private temp file holds the group lines; 0644 makes it readable like the real
            // file.
            char path[] = "/tmp/zv-group-XXXXXX";
            int const file = ::mkstemp(path);
            // Each step runs only if the one before succeeded. The new mount namespace needs root,
            // making / recursively private keeps the bind mount from reaching the host's view, and
            // the bind puts the temp file over /etc/group.
            bool const laid = file >= 0 && ::write(file, groups.data(), groups.size()) == ssize_t(groups.size()) &&
                              ::fchmod(file, 0644) == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                              ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                              ::mount(path, "/etc/group", nullptr, MS_BIND, nullptr) == 0;
            ::unlink(path);
            // Away from the terminal the tests may run on: the text is the
            // one shown where no terminal is.
            return laid && ::setsid() >= 0;
        },
        text);
}

// polkit asks for the password of a member of the administrators' group
// (Debian's rules name "sudo"), or for root's when the group has none: a
// refusal names whom it asked for, and never a group nobody is in.
TEST(ZVPrivilegedStepFailure, ARefusedPasswordNamesTheGroupOnlyWhenItHasMembers)
{
    struct Case
    {
        char const* group;
        char const* said;
        char const* unsaid;
    } const cases[] = {
        {"sudo:x:27:alice,bob\n",
         "An administrator's password was not given, or was not accepted. The administrators are the members of "
         "the group “sudo”, each with their own password.",
         "root"},
        {"sudo:x:27:\n",
         "The administrator's password was not given, or was not accepted. On this computer the administrator is "
         "root: enter root's password when asked.",
         "sudo"},
        {"wheel:x:10:alice\n",
         "The administrator's password was not given, or was not accepted. On this computer the administrator is "
         "root: enter root's password when asked.",
         "sudo"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.group);
        // root's line is always there; each case adds the group under test.
        std::optional<std::string> const said = withGroupFile("root:x:0:\n" + std::string(c.group), [] {
            return zvPrivilegedStepAlert(ZVPrivilegedEnd::kNotAllowed, {}, {}, {}, {}).informative;
        });
        // Without root the child cannot lay its group file, so the test skips.
        if (!said)
            GTEST_SKIP() << "no private mount namespace for a group file of the test's own";
        EXPECT_EQ(*said, c.said);
        EXPECT_EQ(said->find(c.unsaid), std::string::npos);
    }
}

// What text() gives in a child of a session of its own, with a terminal
// of its own as its controlling terminal or with none.
std::optional<std::string> inASession(bool onATerminal, std::function<std::string()> const& text)
{
    return saidInAChild(
        [onATerminal] {
            // A new session has no controlling terminal. With onATerminal, the child then opens a
            // new pseudo-terminal's other end without O_NOCTTY.
            if (::setsid() < 0)
                return false;
            if (!onATerminal)
                return true;
            // The master is opened with O_NOCTTY so that only the pseudo-terminal's other end can
            // become the controlling terminal.
            int const master = ::posix_openpt(O_RDWR | O_NOCTTY);
            return master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0 &&
                   ::open(::ptsname(master), O_RDWR) >= 0; // a session's first terminal becomes its own
        },
        text);
}

// Without a desktop's agent pkexec asks on the terminal, where the helper's
// run refuses any password: a refusal seen from a terminal names the text
// agent that asks for it instead, and only there.
TEST(ZVPrivilegedStepFailure, ARefusalOnATerminalNamesTheTextAgent)
{
    // The same alert is built in both sessions, and the two are compared on whether it names the
    // text agent.
    for (bool const onATerminal : {true, false}) {
        std::optional<std::string> const said = inASession(onATerminal, [] {
            return zvPrivilegedStepAlert(ZVPrivilegedEnd::kNotAllowed, {}, {}, {}, {}).informative;
        });
        // No skip here: neither session needs root.
        ASSERT_TRUE(said.has_value());
        EXPECT_EQ(said->find("(pkttyagent\u00a0--process)") != std::string::npos, onATerminal) << *said;
    }
}

TEST(ZVPrivilegedStepFailure, TheFileSystemIsWhereThePathsDiskIsMounted)
{
    struct Case
    {
        char const* path;
        char const* mounted;
    } const cases[] = {
        {"/proc/self/status", "/proc"},
        {"/proc/no/such/file", "/proc"},
        {"/proc", "/proc"},
        {"/", "/"},
    };
    // A path that does not exist still maps to the mount point above it, as /proc/no/such/file
    // does.
    for (Case const& c : cases)
        EXPECT_EQ(zvFileSystemOf(c.path).point, c.mounted) << c.path;
}

// A folder mounted read-only on its own is read-only where the disk around
// it is not: the alert names that folder, in words of its own.
TEST(ZVPrivilegedStepFailure, AReadOnlyFolderMountIsNamedInWordsOfItsOwn)
{
    // With folderOnly set, the folder itself is the read-only mount; in the other alert the whole
    // file system at that point is read-only.
    ZVAlertText const folder =
        zvPrivilegedStepAlert(ZVPrivilegedEnd::kNotWritable, {}, {}, ZVMount{"/opt/zv", true}, {});
    EXPECT_EQ(folder.informative, "The folder “/opt/zv” is mounted read-only, or the preferences file is locked, even "
                                  "for administrators.");
    ZVAlertText const whole = zvPrivilegedStepAlert(ZVPrivilegedEnd::kNotWritable, {}, {}, ZVMount{"/opt/zv"}, {});
    EXPECT_EQ(whole.informative, "The file system at “/opt/zv” is read-only or locks the file, even for "
                                 "administrators.");
    // Only the informative text differs; the title is shared.
    EXPECT_EQ(folder.message, whole.message);
}

// The product folder under a read-only bind mount (of a folder of the same
// disk, so on the same device as "/"), seen in a private mount namespace.
TEST(ZVPrivilegedStepFailure, AReadOnlyBindMountOverTheProductFolderIsTheFileSystem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount";
    zvtest::TempDir const dir;
    std::string const source = dir.file("exported");
    std::string const product = dir.file("Application Support/Zarvelin");
    // The source and the product folder lie in one temp dir on one device, so only the bind mount
    // tells them apart.
    std::filesystem::create_directories(source);
    std::filesystem::create_directories(product);
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipeEnds), 0);
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        // In its own mount namespace, the child binds the source over the product folder and
        // remounts that bind read-only, leaving the disk around it writable.
        bool const mounted = ::unshare(CLONE_NEWNS) == 0 &&
                             ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                             ::mount(source.c_str(), product.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                             ::mount(nullptr, product.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
        ZVMount const found = zvFileSystemOf(product + "/ZarvelinOfficePrefs");
        // The child reports the mount point and whether only the folder is read-only; an empty
        // report means the mounts failed.
        std::string const said = mounted ? found.point + (found.folderOnly ? "\nfolder" : "\nwhole") : "";
        bool const written = ::write(pipeEnds[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t got = 0; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (said.empty())
        GTEST_SKIP() << "no private mount namespace here";
    // The mount point is the product folder itself, in canonical form because the temp dir may be
    // reached through a symlink, and only that folder is read-only.
    EXPECT_EQ(said, std::filesystem::canonical(product).string() + "\nfolder");
}

} // namespace
