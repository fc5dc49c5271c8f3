// A job's prompt phases end to end on the model's side: the accounting
// server's peer answers the real protocol, a scripted user presses OK in
// the windows the way the prompt window hands the features over, and the
// caches land in a private preference file.
#include "ZVPrintJobDialogs.h"
#include "CFTestSupport.h"
#include "MacUtilTestSupport.h"
#include "PeerRun.h"
#include "TempDir.h"
#include "ZVCache.h"
#include "ZVFolders.h"
#include "ZVPromptWindowsIf.h"
#include "ZVProtocol_Transport.h"
#include "ZVProtocol_YAL.h"
#include "ZVTestKumiroClientFactory.h"
#include "ZVXML_Parser.h"
#include "ZVZarvelinOfficePrefs.h"
#include "zvCFRef.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace zvPrintJobDialogsTest {

using zvtest::newString;

// Seconds in a day, since CFAbsoluteTime counts seconds; the offline cache test moves its injected
// clock forward by 29 and then 31 of these.
constexpr CFTimeInterval kDay = 86400;
// The billing code field. It serves as the key of the code in Billing's values and as the field
// that the recent list and the validation cache are keyed by.
constexpr char kCode[] = "feature_client_billing.ct1";

// The peer's data. The login that Login("918273", "s3cret") sends is the only one accepted, and
// its one account of type usr is why SetLogin records "jdoe/usr". Three of the four codes start
// with "C", which the search test expects for that prefix. The account "broke" gets the no-funds
// answer. The logo body is the content the custom logo test expects on disk.
std::string const kScript = R"({"upgrade": "none",
  "logins": [{"primary": "918273", "secondary": "s3cret", "accounts": [{"name": "jdoe", "valtype": "usr"}]}],
  "billing_codes": [{"name": "4711", "description": "Lab"}, {"name": "C1", "description": "one"},
                    {"name": "C2", "description": "two"}, {"name": "C3", "description": "three"}],
  "insufficient_funds": ["broke"],
  "logo": {"body_hex": "89504e470d0a1a0a"}})";

// Builds a CF string from UTF-8 text. Every CF object this file creates or copies is wrapped with
// zvCFAssume in the same way.
zvCFRef<CFStringRef> String(char const* text)
{
    return zvCFRef<CFStringRef>(zvCFAssume, newString(text));
}

// Reads the whole prompt fixture named by ZV_PROMPT_FIXTURE into one string.
std::string FixtureText()
{
    std::ifstream in(ZV_PROMPT_FIXTURE);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The pre-print dialogs of a popup style.
zvCFRef<CFMutableArrayRef> Dialogs(std::string const& style)
{
    // The style text is first parsed into a dictionary. CopyPhaseDialogs then takes from that
    // dictionary the dialog list that SetDialogs is given.
    zvCFRef const parsed(zvCFAssume,
                         ZVXML_Parser::createDictionaryForXMLData(reinterpret_cast<unsigned char const*>(style.data()),
                                                                  static_cast<long>(style.size())));
    return zvCFRef(zvCFAssume, ZVPromptModel::CopyPhaseDialogs(parsed.get(), false));
}

// Puts dialog items inside the envelope that Dialogs parses, so a test can write only the items of
// the pre-print dialogs.
std::string Style(std::string const& dialogs)
{
    return "<popup_style_response><pre_print_cfg><dialogs>" + dialogs +
           "</dialogs></pre_print_cfg></popup_style_response>";
}

// One edit field: active, not required, with the given default value and one editable view of type
// 2 at 10,10, sized 100 by 22. Only security_mode varies, from secure.
std::string EditField(char const* name, char const* defaultValue, int secure)
{
    return std::string("<") + name + "><active>1</active><field_attributes><default_value>" + defaultValue +
           "</default_value><required_field>0</required_field></field_attributes><views><item0><view_appearance>"
           "<position_x>10</position_x><position_y>10</position_y><width>100</width><height>22</height>"
           "</view_appearance><view_attributes><type>2</type><editable>1</editable><security_mode>" +
           std::to_string(secure) + "</security_mode></view_attributes></item0></views></" + name + ">";
}

// The user as the prompt window plays it: each press of OK hands the
// features over one after the other.
struct ScriptedWindows final : ZVPromptWindowsIf
{
    using Press = std::vector<ZVFeatureAcceptData>;

    // A queued close code wins over the presses. Otherwise every press is tried from the first on
    // each modal show, and the first press that closes the window gives the code. In the offline
    // test, for example, the press for C9 leaves the window open and the press for 4711 then
    // closes it with 0. If no press closes the window, 1 is returned, which the tests treat as
    // cancelling: DoDialogs then gives false.
    int ExecModalDlg(ZVPrintJobDialogsIf* model) override
    {
        shown.push_back(model->zvGetDialogData().title);
        if (onShow)
            onShow(*model);
        if (!results.empty()) {
            int const result = results.front();
            results.pop_front();
            return result;
        }
        for (Press& press : presses) {
            if (std::optional<int> const closed = PressOK(*model, press))
                return *closed;
        }
        return 1; // the user gives up
    }
    // A non-modal show only records its title. The cost preview test relies on this to count how
    // many times the window is shown.
    int ExecNonModalDlg(ZVPrintJobDialogsIf* model) override
    {
        shown.push_back(model->zvGetDialogData().title);
        return 0;
    }
    // Counted so the cost preview test can check that ShowJobInfo asks the window for exactly one
    // update.
    int ExecDialogUpdate(ZVPrintJobDialogsIf*) override
    {
        ++updates;
        return 0;
    }
    void WithdrawPrompt(std::uint32_t) override {}
    // Title and message are joined with ": ", the form the search test expects for its server
    // error.
    void Alert(char const* title, char const* message) override
    {
        alerts.push_back(std::string(title) + ": " + message);
    }
    // The cause is dropped; only title and message are recorded, as for Alert.
    void AlertCause(std::string const&, char const* title, char const* message) override { Alert(title, message); }
    // Each question takes the next queued answer; when the queue is empty the answer is no. The
    // arbitrary code test queues no and then yes, so its first press stays open and its second
    // press is taken.
    bool ConfirmAlert(char const*, char const* message) override
    {
        confirmations.push_back(message);
        bool const yes = !answers.empty() && answers.front();
        if (!answers.empty())
            answers.pop_front();
        return yes;
    }
    // The prompts are sized against this area. The work area test sets it per case.
    ZVScreenArea WorkArea() override { return workArea; }
    void BecomeFrontMostApp() override {}
    bool AppEnding() override { return false; }
    void SaveFrontAppIfNotSelf() override {}
    void RestoreFrontApp() override {}

    // The window's close code, or nothing while it stays open.
    std::optional<int> PressOK(ZVPrintJobDialogsIf& model, Press press)
    {
        // Features are handed to the model in order, and a result of zero moves on to the next
        // one. On any other result, the message (and the second message after " | ") is recorded
        // as an alert, and data.valid decides the outcome. A valid result closes the window with 0
        // when accepted and -1 otherwise. An invalid one leaves it open, so the caller tries the
        // next press. When every feature passes, the window closes with 0.
        for (ZVFeatureAcceptData& data : press) {
            if (model.HandleFeatureAccept(data) == 0)
                continue;
            if (!data.message.empty())
                alerts.push_back(data.message + (data.secondMessage.empty() ? "" : " | " + data.secondMessage));
            if (data.valid)
                return data.accepted ? 0 : -1;
            return std::nullopt;
        }
        // Every feature of the press was taken, so OK closes the window normally.
        return 0;
    }

    // One list of features per press of OK. It is never consumed, so each modal show replays it
    // from the start.
    std::vector<Press> presses;
    // Close codes returned without any press, one per modal show, in order; the failing dialog
    // test queues one code per dialog.
    std::deque<int> results;
    // Answers to ConfirmAlert, used front first.
    std::deque<bool> answers;
    // The monitor the prompts open on, as the window layer tells it.
    ZVScreenArea workArea{1440, 900};
    // Runs after the title is recorded and before the close code is chosen. Tests use it to call
    // the model while its dialog is up, and may even set presses from inside it.
    std::function<void(ZVPrintJobDialogsIf&)> onShow;
    // Titles of every dialog shown, modal or not, in the order shown.
    std::vector<std::string> shown;
    std::vector<std::string> alerts;
    std::vector<std::string> confirmations;
    int updates = 0;
};

// Field values are keyed "feature.field", as Login and Billing spell them.
ZVFeatureAcceptData Feature(char const* name, std::map<std::string, std::string> values)
{
    ZVFeatureAcceptData data;
    data.featureName = name;
    data.values = std::move(values);
    return data;
}

// The primary ID goes in as the user's ID and the secondary ID as the password. The secrets test
// expects only the primary ID to reach the preference file.
ZVFeatureAcceptData Login(char const* primary, char const* secondary)
{
    return Feature("feature_logon", {{"feature_logon.primaryID", primary}, {"feature_logon.secondaryID", secondary}});
}

// ct2 is always "1" here, and every expected zvSetCombinedJobInfo record ends in "/1". items
// stands for the combo box's list as shown, which the recent-code test feeds back from what it was
// offered.
ZVFeatureAcceptData Billing(char const* code, std::vector<std::string> items = {})
{
    ZVFeatureAcceptData data = Feature("feature_client_billing", {{kCode, code}, {"feature_client_billing.ct2", "1"}});
    data.comboItems[kCode] = std::move(items);
    return data;
}

// The job side the model talks to. It records what the model hands back (logins, combined job
// info, release key, login cache calls) and answers every other question with a fixed value. Its
// accounting server connects through the client factory installed in SetUp.
struct FakeJob final : ZVPromptJobIf
{
    // The account decides the server's answers: "broke" is the account kScript marks as short of
    // funds.
    explicit FakeJob(ScriptedWindows& w, std::string who = "jdoe") : windows(w), account(std::move(who)) {}

    std::uint32_t JobKey() const override { return 7; }
    // The feature bits of the job. With the default 0x06 the failing dialog test expects the
    // Rename dialog dropped; with 0x16 it is shown.
    int FeatureSelection() const override { return selection; }
    bool UseCustomLogo() const override { return customLogo; }
    CFStringRef Language() const override { return CFSTR("EN"); }
    zvCFRef<CFStringRef> CopyAccount() const override { return String(account.c_str()); }
    zvCFRef<CFStringRef> CopyDocument() const override { return String(document.c_str()); }
    // Stores the document name the model sets.
    void SetDocument(CFStringRef text) override { document = utf8Of(text); }
    void SetReleaseKey(CFStringRef key) override { releaseKey = utf8Of(key); }
    ZVProtocol_YAL& AccountingServer() override { return yal; }
    ZVPromptWindowsIf& Windows() override { return windows; }
    bool BackendWaits() override { return true; }
    unsigned CupsJobId() override { return 0; }
    // Records each login as "name/type"; it is empty whenever the login never succeeds.
    void SetLogin(CFStringRef name, CFStringRef type) override { logins.push_back(utf8Of(name) + "/" + utf8Of(type)); }
    // Records the code and the billable flag as "code/billable", and always reports success.
    bool zvSetCombinedJobInfo(CFStringRef code, int billable) override
    {
        combined.push_back(utf8Of(code) + "/" + std::to_string(billable));
        return true;
    }
    // Only counts the calls: the login test expects one per successful login and none otherwise.
    int zvCacheLogin(CFStringRef, CFStringRef, CFStringRef, CFStringRef) override
    {
        ++cachedLogins;
        return 0;
    }

    ScriptedWindows& windows;
    std::string account;
    std::string document = "report.pdf";
    std::string releaseKey;
    int selection = 0x06;
    bool customLogo = false;
    // The accounting server object the model reaches through AccountingServer(); where it connects
    // is decided by the fixture's factory.
    ZVProtocol_YAL yal{CFSTR("127.0.0.1"), nullptr};
    std::vector<std::string> logins;
    std::vector<std::string> combined;
    int cachedLogins = 0;
};

// Each test gets a running peer, a factory sending every connection to it, a cache domain of its
// own, and temporary HOME and ZV_ROOT directories, so preferences and logos land in directories
// removed after the test.
class PrintJobDialogsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The peer must be up before its port is read and captured by the factory.
        ASSERT_TRUE(peer.ready());
        unsigned short const port = peer.port();
        // Built per connection: the given server is kept, but the port becomes the peer's, or 1
        // while serverDown is set. Since serverDown is read at connect time, a test can switch the
        // server off between runs, as the offline cache test does. Every connection also gets the
        // same authentication protocol setting and a logon timeout of 5.
        factory = std::make_shared<zvtest::ZVTestKumiroClientFactory>(
            [this, port](ZVKumiroConnectionParametersIf const& given) {
                // A closed port stands for the server being unreachable.
                ZVKumiroConnectionParameters used(given.Server(), serverDown ? 1 : port);
                used.AuthenticationProtocols(16).LogonTimeout(5);
                return used;
            });
        // From here on, transport connections are made through this factory; TearDown puts the
        // transport back to none.
        ZVProtocol_Transport::SetKumiroClientFactoryIf(factory);
        // A counter kept across tests, so each SetUp makes a new domain. In process 4242, for
        // example, the third test uses "zvtest.dialogs.4242.3". Recent lists and validation dates
        // written by one test therefore never reach another.
        static int run = 0;
        domain = String(("zvtest.dialogs." + std::to_string(getpid()) + "." + std::to_string(++run)).c_str());
        // The cache reads its application ID from here; the fixture holds domain, which keeps the
        // string alive until TearDown clears the pointer.
        ZVCache::sApplicationID = domain.get();
    }
    void TearDown() override
    {
        // Cleared before the fixture's members, domain among them, are destroyed.
        ZVCache::sApplicationID = nullptr;
        ZVProtocol_Transport::SetKumiroClientFactoryIf(nullptr);
    }

    // Runs the dialogs of style through a new model of job.
    bool Run(FakeJob& job, std::string const& style, ZVPromptClock clock = {})
    {
        // A new model for each call, so only what the cache and preference file stored carries
        // from one run to the next. The true passed to DoDialogs makes the run modal.
        ZVPrintJobDialogs dialogs(job, std::move(clock));
        auto const list = Dialogs(style);
        dialogs.SetDialogs(list.get());
        return dialogs.DoDialogs(true);
    }

    std::string PreferenceFile() const
    {
        // The plist that the model's cache writes for this test's domain under the temporary HOME.
        return zvtest::readAll(home.path() + "/.config/zarvelin/" + utf8Of(domain.get()) + ".plist");
    }

    // The recent values the cache holds for field, in stored order, with the most recent first.
    // Both a missing entry and a non-array entry give an empty list.
    std::vector<std::string> Recent(char const* field)
    {
        zvCFRef const key(zvCFAssume, ZVCache::CreateRecentKey(String(field).get()));
        zvCFRef const stored(zvCFAssume, ZVCache::CopyObject(key.get()));
        std::vector<std::string> items;
        if (!stored || CFGetTypeID(stored.get()) != CFArrayGetTypeID())
            return items;
        auto const list = static_cast<CFArrayRef>(stored.get());
        for (CFIndex i = 0; i < CFArrayGetCount(list); ++i)
            items.push_back(utf8Of(static_cast<CFStringRef>(CFArrayGetValueAtIndex(list, i))));
        return items;
    }

    // The offline validation date of the code, if it is cached.
    std::optional<CFAbsoluteTime> ValidatedAt(char const* code)
    {
        // The validation cache holds one dictionary per server host and field, mapping each code
        // to the date of its last online validation. Only code varies here; the field is always
        // kCode.
        zvCFRef const key(zvCFAssume, ZVCache::CreateValidationKey(CFSTR("127.0.0.1"), String(kCode).get()));
        zvCFRef const stored(zvCFAssume, ZVCache::CopyObject(key.get()));
        if (!stored || CFGetTypeID(stored.get()) != CFDictionaryGetTypeID())
            return std::nullopt;
        auto const date = CFDictionaryGetValue(static_cast<CFDictionaryRef>(stored.get()), String(code).get());
        if (date == nullptr)
            return std::nullopt;
        return CFDateGetAbsoluteTime(static_cast<CFDateRef>(date));
    }

    // Counts the peer's "call" log entries for op; the tests use it to prove that a step made no
    // server call.
    std::size_t Calls(char const* op) const { return peer.log("call", {std::string("\"op\": \"") + op + "\""}).size(); }

    // Port 0 lets the peer pick a free port, which SetUp reads back.
    zvkumirotest::Peer peer{"accounting_server.py", kScript, {"--host", "127.0.0.1", "--port", "0"}};
    std::shared_ptr<zvtest::ZVTestKumiroClientFactory> factory;
    // When set, the factory sends connections to port 1, which stands for an unreachable server.
    std::atomic<bool> serverDown{false};
    zvtest::TempDir home;
    zvtest::TempDir root;
    // Declared after home and root so their paths exist when the environment is set; members are
    // built in declaration order.
    zvtest::ScopedEnv homeSetting{"HOME", home.path().c_str()};
    zvtest::ScopedEnv rootSetting{"ZV_ROOT", root.path().c_str()};
    zvCFRef<CFStringRef> domain;
    // The windows for tests that build one job; tests with several cases make a fresh
    // ScriptedWindows per case.
    ScriptedWindows windows;
};

// The first dialog of the fixture. A nested view item also closes with "</item0>", so the search
// requires the following "\n  <item1>" to find the end of the top-level item. The 8 added to end
// keeps the closing tag itself.
std::string const kLoginFixtureDialog = [] {
    std::string const text = FixtureText();
    auto const begin = text.find("<item0>"), end = text.find("</item0>\n  <item1>");
    return Style(text.substr(begin, end + 8 - begin));
}();

// The second dialog of the fixture, renamed item0 so that it becomes the only dialog; the 7 skips
// the "<item1>" tag.
std::string const kBillingFixtureDialog = [] {
    std::string const text = FixtureText();
    auto const begin = text.find("<item1>"), end = text.find("</item1>");
    return Style("<item0>" + text.substr(begin + 7, end - begin - 7) + "</item0>");
}();

// Each password becomes one press of OK, so one modal show tries them in order. In the "three
// wrong" case, the third failure cancels the job, so the fourth, correct password is never sent.
// That last alert carries "Last attempt. Cancelling job." on a new line.
TEST_F(PrintJobDialogsTest, LoginAllowsThreeAttemptsAndCancelsTheJobAfterTheThird)
{
    // The alert's title, then its text.
    std::string const invalid =
        "The system could not log you on | Please verify that the ID and Password fields are correct.";
    struct Case
    {
        char const* name;
        std::vector<char const*> passwords;
        bool done;
        std::vector<std::string> alerts;
    } const cases[] = {
        {"right at once", {"s3cret"}, true, {}},
        {"right at the third", {"bad", "worse", "s3cret"}, true, {invalid, invalid}},
        {"three wrong",
         {"bad", "worse", "worst", "s3cret"},
         false,
         {invalid, invalid, invalid + "\nLast attempt. Cancelling job."}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedWindows user;
        for (char const* password : c.passwords)
            user.presses.push_back({Login("918273", password)});
        FakeJob job(user);
        EXPECT_EQ(Run(job, kLoginFixtureDialog), c.done);
        EXPECT_EQ(user.alerts, c.alerts);
        // A successful login is recorded once, with the account and type from kScript.
        EXPECT_EQ(job.logins, c.done ? std::vector<std::string>{"jdoe/usr"} : std::vector<std::string>{});
        EXPECT_EQ(job.cachedLogins, c.done ? 1 : 0);
    }
}

// HandleFeatureAccept is called from onShow, while the login dialog is up. The result is then read
// from data and from the attempts count; the queued 1 closes the window afterwards.
TEST_F(PrintJobDialogsTest, UnreachableServerShowsAConnectionErrorAndCostsNoAttempt)
{
    serverDown = true;
    ScriptedWindows user;
    FakeJob job(user);
    ZVPrintJobDialogs dialogs(job);
    int attemptsAfter = -1;
    ZVFeatureAcceptData data = Login("918273", "s3cret");
    user.onShow = [&](ZVPrintJobDialogsIf& model) {
        EXPECT_EQ(model.HandleFeatureAccept(data), -1);
        // Read while the dialog is still shown: an unreachable server leaves all three attempts.
        attemptsAfter = dialogs.Model().LoginAttemptsLeft();
    };
    user.results = {1};
    auto const list = Dialogs(kLoginFixtureDialog);
    dialogs.SetDialogs(list.get());
    EXPECT_FALSE(dialogs.DoDialogs(true));
    EXPECT_FALSE(data.valid) << "the dialog stays open for another try";
    EXPECT_EQ(data.message, "Unable to connect to the accounting server");
    EXPECT_EQ(data.secondMessage, "Please try again later.");
    EXPECT_EQ(attemptsAfter, 3);
    EXPECT_TRUE(job.logins.empty());
}

TEST_F(PrintJobDialogsTest, BillingCodeValidationResults)
{
    // Online validation mode 0 lets the server answer arbitrary for an unknown code, while a known
    // code still comes back valid.
    std::string const arbitrary =
        Style("<item0><title>Any code</title><width>300</width><height>200</height><features><feature_client_billing>"
              "<active>1</active><fields><ct1><active>1</active><field_attributes><required_field>0</required_field>"
              "</field_attributes><validation><table_validation><online_validation_mode>0</online_validation_mode>"
              "</table_validation></validation><views><item0><view_attributes><type>3</type><editable>1</editable>"
              "<mru><regular><size>5</size></regular></mru></view_attributes></item0></views></ct1></fields>"
              "</feature_client_billing></features></item0>");
    struct Case
    {
        char const* name;
        std::string style;
        char const* account;
        char const* code;
        std::uint32_t validation;
    } const cases[] = {
        {"known code", kBillingFixtureDialog, "jdoe", "4711", kZVValidationValid},
        {"unknown code", kBillingFixtureDialog, "jdoe", "NOPE", kZVValidationInvalid},
        {"no funds", kBillingFixtureDialog, "broke", "4711", kZVValidationNoFunds},
        {"unknown while arbitrary codes are allowed", arbitrary, "jdoe", "ZZZ", kZVValidationArbitrary},
        {"known while arbitrary codes are allowed", arbitrary, "jdoe", "4711", kZVValidationValid},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedWindows user;
        FakeJob job(user, c.account);
        ZVPrintJobDialogs dialogs(job);
        // A value none of the results uses; it stays if onShow never runs.
        std::uint32_t result = 99;
        user.onShow = [&](ZVPrintJobDialogsIf&) {
            ZVFeatureAcceptData data = Billing(c.code);
            result = dialogs.HandleTableValidations(data);
        };
        user.results = {1};
        auto const list = Dialogs(c.style);
        dialogs.SetDialogs(list.get());
        dialogs.DoDialogs(true);
        EXPECT_EQ(result, c.validation);
    }
}

TEST_F(PrintJobDialogsTest, RefusedCodesKeepTheDialogOpenWithTheirMessage)
{
    // Inserts a label with the text "Project" right after the ct1 opening. The test expects the
    // "not valid" message to use the label instead of "Billing Code", while the no-funds sentence
    // keeps its own wording.
    std::string labelled = kBillingFixtureDialog;
    std::string const field = "<ct1><active>1</active>";
    labelled.replace(labelled.find(field), field.size(),
                     field + "<labels><item0><position_x>10</position_x><position_y>40</position_y><width>80</width>"
                             "<height>20</height><label_text>Project</label_text></item0></labels>");
    struct Case
    {
        char const* name;
        std::string style;
        char const* account;
        char const* code;
        std::vector<std::string> alerts;
    } const cases[] = {
        {"unknown", kBillingFixtureDialog, "jdoe", "NOPE", {"Billing Code is not valid"}},
        // The code the user entered, in a sentence each language words whole.
        {"no funds", kBillingFixtureDialog, "broke", "4711", {"The billing code “4711” has insufficient funds"}},
        {"unknown, labelled", labelled, "jdoe", "NOPE", {"Project is not valid"}},
        {"no funds, labelled", labelled, "broke", "4711", {"The billing code “4711” has insufficient funds"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedWindows user;
        user.presses = {{Billing(c.code)}};
        FakeJob job(user, c.account);
        // The only press leaves the dialog open, so ExecModalDlg falls back to 1 and the job is
        // not done.
        EXPECT_FALSE(Run(job, c.style));
        EXPECT_EQ(user.alerts, c.alerts);
        EXPECT_TRUE(job.combined.empty());
    }
}

TEST_F(PrintJobDialogsTest, EmptyOptionalCodeIsAcceptedWithoutAServerCall)
{
    // An empty code, with ct2 still "1", gives the combined record "/1".
    windows.presses = {{Billing("")}};
    FakeJob job(windows);
    EXPECT_TRUE(Run(job, kBillingFixtureDialog));
    EXPECT_EQ(job.combined, std::vector<std::string>{"/1"});
    EXPECT_EQ(Calls("validatecbinfo"), 0u);
}

TEST_F(PrintJobDialogsTest, ArbitraryCodeIsTakenOnlyWhenTheUserSaysYes)
{
    // The same arbitrary-code style as in the validation results test.
    std::string const style =
        Style("<item0><title>Any code</title><width>300</width><height>200</height><features><feature_client_billing>"
              "<active>1</active><fields><ct1><active>1</active><field_attributes><required_field>0</required_field>"
              "</field_attributes><validation><table_validation><online_validation_mode>0</online_validation_mode>"
              "</table_validation></validation><views><item0><view_attributes><type>3</type><editable>1</editable>"
              "<mru><regular><size>5</size></regular></mru></view_attributes></item0></views></ct1></fields>"
              "</feature_client_billing></features></item0>");
    windows.answers = {false, true};
    // Both presses send ZZZ with C1 as the list shown. The saved recent list expects ZZZ in front,
    // followed by that list.
    windows.presses = {{Billing("ZZZ", {"C1"})}, {Billing("ZZZ", {"C1"})}};
    FakeJob job(windows);
    EXPECT_TRUE(Run(job, style));
    EXPECT_TRUE(windows.alerts.empty()) << "No keeps the dialog open without an alert";
    EXPECT_EQ(windows.confirmations,
              (std::vector<std::string>{"This billing code is not known yet and will be added. Continue?",
                                        "This billing code is not known yet and will be added. Continue?"}));
    EXPECT_EQ(job.combined, std::vector<std::string>{"ZZZ/1"});
    EXPECT_EQ(Recent(kCode), (std::vector<std::string>{"ZZZ", "C1"}));
}

TEST_F(PrintJobDialogsTest, RecentCodesAreOfferedMostRecentFirstAndAChosenOneMovesToTheFront)
{
    zvCFRef const key(zvCFAssume, ZVCache::CreateRecentKey(String(kCode).get()));
    // Seeds the recent list, with the most recent first, before the dialog is shown.
    zvCFRef const stored(zvCFAssume, CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    for (char const* code : {"C3", "C2", "C1"})
        CFArrayAppendValue(stored.get(), String(code).get());
    ASSERT_TRUE(ZVCache::SetObject(key.get(), stored.get()));

    std::vector<std::string> offered;
    windows.onShow = [&](ZVPrintJobDialogsIf& model) {
        for (ZVFeatureT const& feature : model.zvGetDialogData().features)
            for (ZVComboBoxT const& combo : feature.comboBoxes)
                offered = combo.items;
        // The offered list is only known once the dialog is up, so the press is set here;
        // ExecModalDlg reads presses after onShow returns.
        windows.presses = {{Billing("C1", offered)}};
    };
    FakeJob job(windows);
    EXPECT_TRUE(Run(job, kBillingFixtureDialog));
    EXPECT_EQ(offered, (std::vector<std::string>{"C3", "C2", "C1"}));
    EXPECT_EQ(Recent(kCode), (std::vector<std::string>{"C1", "C3", "C2"}));

    // Second run: C1 is already first, so the order stays, and C1 appears once, not twice.
    EXPECT_TRUE(Run(job, kBillingFixtureDialog));
    EXPECT_EQ(offered, (std::vector<std::string>{"C1", "C3", "C2"}));
    EXPECT_EQ(Recent(kCode), (std::vector<std::string>{"C1", "C3", "C2"})) << "listed once";
}

TEST_F(PrintJobDialogsTest, OfflineCacheIsFilledOnlineAndPrunedAfterThirtyDays)
{
    // The clock the model is given reads now, so each run sees the time set just before it.
    CFAbsoluteTime now = 800000000;
    ZVPromptClock const clock = [&now] { return now; };
    CFAbsoluteTime const start = now;
    {
        windows.presses = {{Billing("4711")}};
        FakeJob job(windows);
        ASSERT_TRUE(Run(job, kBillingFixtureDialog, clock));
        EXPECT_EQ(ValidatedAt("4711"), std::optional<CFAbsoluteTime>(start)) << "filled on the online success";
    }
    serverDown = true;
    // At 29 days, or 2,505,600 seconds after start, the cached date is still within thirty days,
    // so 4711 passes with the server down. C9 was never validated online and is refused.
    now = start + 29 * kDay;
    {
        ScriptedWindows user;
        user.presses = {{Billing("C9")}, {Billing("4711")}};
        FakeJob job(user);
        EXPECT_TRUE(Run(job, kBillingFixtureDialog, clock));
        EXPECT_EQ(user.alerts, std::vector<std::string>{"Billing Code is not valid"}) << "never validated";
        EXPECT_EQ(job.combined, std::vector<std::string>{"4711/1"});
        EXPECT_EQ(ValidatedAt("4711"), std::optional<CFAbsoluteTime>(now)) << "refreshed";
    }
    // From the refreshed date, 31 days, or 2,678,400 seconds, is more than thirty days (2,592,000
    // seconds). The code is therefore refused and its entry removed.
    now += 31 * kDay;
    {
        ScriptedWindows user;
        user.presses = {{Billing("4711")}};
        FakeJob job(user);
        EXPECT_FALSE(Run(job, kBillingFixtureDialog, clock));
        EXPECT_EQ(user.alerts, std::vector<std::string>{"Billing Code is not valid"});
        EXPECT_EQ(ValidatedAt("4711"), std::nullopt) << "pruned";
    }
}

TEST_F(PrintJobDialogsTest, SecretsNeverReachThePreferenceFile)
{
    // All four fields default to "%last". The badge is marked secure; the password and release key
    // are not, yet the test expects all three kept out of the plist, while the user ID is written.
    std::string const style = Style(
        "<item0><title>Who</title><width>300</width><height>200</height><features>"
        "<feature_logon><active>1</active><fields>" +
        EditField("primaryID", "%last", 0) + EditField("secondaryID", "%last", 0) + EditField("badge", "%last", 1) +
        "</fields></feature_logon><feature_release_key><active>1</active><fields>" +
        EditField("release_key", "%last", 0) + "</fields></feature_release_key></features></item0>");
    ZVFeatureAcceptData login = Login("918273", "s3cret");
    login.values["feature_logon.badge"] = "B-9911";
    // One press carries both features, login first and release key second; the release key still
    // reaches the job through SetReleaseKey.
    windows.presses = {{login, Feature("feature_release_key", {{"feature_release_key.release_key", "RK-7731"}})}};
    FakeJob job(windows);
    ASSERT_TRUE(Run(job, style));
    EXPECT_EQ(job.releaseKey, "RK-7731");
    std::string const written = PreferenceFile();
    EXPECT_NE(written.find("918273"), std::string::npos) << "the user ID is remembered";
    for (char const* secret : {"s3cret", "B-9911", "RK-7731"})
        EXPECT_EQ(written.find(secret), std::string::npos) << secret;
}

// The full fixture has three dialogs, and each case queues one close code per dialog. A 1 (cancel)
// or a -1 stops the run there and skips the rest. After every run the model must hold no dialogs,
// show nothing and have its dialog data reset.
TEST_F(PrintJobDialogsTest, FailingDialogDropsTheRestAndRenameNeedsItsFeatureBit)
{
    std::string const text = FixtureText();
    struct Case
    {
        char const* name;
        int selection;
        std::deque<int> results;
        bool done;
        std::vector<std::string> shown;
    } const cases[] = {
        {"all shown", 0x16, {0, 0, 0}, true, {"Sign in", "Billing", "Rename"}},
        {"rename dropped", 0x06, {0, 0, 0}, true, {"Sign in", "Billing"}},
        {"cancelled first", 0x16, {1, 0, 0}, false, {"Sign in"}},
        {"window failure second", 0x16, {0, -1, 0}, false, {"Sign in", "Billing"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedWindows user;
        user.results = c.results;
        FakeJob job(user);
        job.selection = c.selection;
        ZVPrintJobDialogs dialogs(job);
        auto const list = Dialogs(text);
        dialogs.SetDialogs(list.get());
        EXPECT_EQ(dialogs.DoDialogs(true), c.done);
        EXPECT_EQ(user.shown, c.shown);
        EXPECT_TRUE(dialogs.DialogsEmpty());
        EXPECT_FALSE(dialogs.IsShown());
        EXPECT_TRUE(dialogs.zvGetDialogData().features.empty()) << "reset after the modal run";
    }
}

// The style asks for a 1600 by 1000 window. A 600 by 400 work area clips it to exactly that area,
// and a 2560 by 1400 work area keeps it whole. The queued 1 closes each run at once.
TEST_F(PrintJobDialogsTest, PromptsAreKeptToTheWorkAreaOfTheirMonitor)
{
    struct Case
    {
        char const* name;
        ZVScreenArea area;
        std::pair<int, int> size;
    };
    for (Case const& c : {
             Case{"a small monitor clips the prompt", {600, 400}, {600, 400}},
             Case{"a large monitor leaves it whole", {2560, 1400}, {1600, 1000}},
         }) {
        SCOPED_TRACE(c.name);
        windows.workArea = c.area;
        std::pair<int, int> shownSize;
        windows.onShow = [&shownSize](ZVPrintJobDialogsIf& model) {
            shownSize = {model.zvGetDialogData().width, model.zvGetDialogData().height};
        };
        windows.results = {1};
        FakeJob job(windows);
        ZVPrintJobDialogs dialogs(job);
        auto const list = Dialogs(Style("<item0><title>Wide</title><width>1600</width><height>1000</height></item0>"));
        dialogs.SetDialogs(list.get());
        dialogs.DoDialogs(true);
        EXPECT_EQ(shownSize, c.size);
    }
}

TEST_F(PrintJobDialogsTest, CostPreviewStaysShownAndTakesTheJobInfo)
{
    FakeJob job(windows);
    ZVPrintJobDialogs dialogs(job);
    auto const list = Dialogs(kBillingFixtureDialog);
    dialogs.SetDialogs(list.get());
    // A non-modal run shows the dialog and returns true; the second call expects no second show.
    EXPECT_TRUE(dialogs.DoDialogs(false));
    EXPECT_TRUE(dialogs.DoDialogs(false));
    EXPECT_EQ(windows.shown, std::vector<std::string>{"Billing"}) << "shown once";
    EXPECT_TRUE(dialogs.IsShown());

    // Only the cost is given; the other three job details are passed as null.
    dialogs.ShowJobInfo(CFSTR("1.500 EUR"), nullptr, nullptr, nullptr);
    EXPECT_EQ(windows.updates, 1);
    ZVLableT const* cost = nullptr;
    // Looks up the cost label by name; the test needs it to exist and to carry the new text,
    // marked as changed.
    for (ZVLableT const& label : dialogs.zvGetDialogData().labels)
        if (label.name == "feature_costpreview.jobcost")
            cost = &label;
    ASSERT_NE(cost, nullptr);
    EXPECT_EQ(cost->text, "1.500 EUR");
    EXPECT_TRUE(cost->changed);
}

TEST_F(PrintJobDialogsTest, CustomLogoIsWrittenSafelyOrTheBuiltInOneIsUsed)
{
    std::string const style =
        Style("<item0><title>Logo</title><width>300</width><height>200</height><features><feature_logon>"
              "<active>1</active><fields><primaryID><active>1</active><field_logo><width>64</width><height>32</height>"
              "</field_logo></primaryID></fields></feature_logon></features></item0>");
    std::string const folder = root.path() + "/Library/Application Support/Zarvelin";
    // A value no run produces, so an empty result below can only come from the model.
    std::string logoPath = "<not shown>";
    windows.onShow = [&](ZVPrintJobDialogsIf& model) { logoPath = model.zvGetDialogData().logos.at(0).customLogoPath; };
    // One close code for each of the four runs.
    windows.results = {1, 1, 1, 1};
    FakeJob job(windows);
    job.customLogo = true;
    // A per-process name, so runs of the test in different processes use different files.
    std::string const name = "logo-" + std::to_string(getpid()) + ".png";

    // A name reaching out of the folder gives no custom path and no logo call to the peer.
    ZVZarvelinOfficePrefs::zvSetLogoFile("../" + name);
    Run(job, style);
    EXPECT_EQ(logoPath, "") << "a name leaving the folder";
    EXPECT_EQ(Calls("logo"), 0u);

    ZVZarvelinOfficePrefs::zvSetLogoFile(name);
    Run(job, style);
    EXPECT_EQ(logoPath, "") << "the folder is missing";

    ASSERT_TRUE(zvMakeFolders(folder, 0755));
    std::string const elsewhere = root.file("elsewhere");
    zvtest::writeFile(elsewhere, "keep");
    // A link planted at the target name pointing elsewhere. The run must replace it with a regular
    // file holding the peer's logo bytes and leave "elsewhere" untouched.
    ASSERT_EQ(symlink(elsewhere.c_str(), (folder + "/" + name).c_str()), 0);
    Run(job, style);
    EXPECT_EQ(logoPath, folder + "/" + name);
    EXPECT_EQ(zvtest::readAll(logoPath), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(zvtest::readAll(elsewhere), "keep") << "the planted link is replaced, not followed";
    struct stat info
    {
    };
    ASSERT_EQ(lstat(logoPath.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));

    // A further run shows the same path without another logo call to the peer.
    std::size_t const fetched = Calls("logo");
    Run(job, style);
    EXPECT_EQ(logoPath, folder + "/" + name);
    EXPECT_EQ(Calls("logo"), fetched) << "fetched once per run";
    // Puts the logo name preference back to a fixed value, so the per-process name set here
    // doesn't reach later tests.
    ZVZarvelinOfficePrefs::zvSetLogoFile("PrintoraLogo.png");
}

TEST(CustomLogoFile, RefusesUnsafeNamesAndOversizedLogos)
{
    zvtest::TempDir folder;
    struct Case
    {
        std::string name;
        std::size_t size;
        bool written;
    } const cases[] = {
        {"logo.png", 16, true},  {"", 16, false},
        {"a/b.png", 16, false},  {"..", 16, false},
        {"x..png", 16, false},   {"big.png", ZVPrintJobDialogs::kMaxLogoBytes + 1, false},
        {"empty.png", 0, false}, {"max.png", ZVPrintJobDialogs::kMaxLogoBytes, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const bytes(c.size, 'L');
        zvCFRef const data(zvCFAssume, CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>(bytes.data()),
                                                    static_cast<CFIndex>(bytes.size())));
        EXPECT_EQ(zvWriteCustomLogo(folder.path(), c.name, data.get()), c.written);
        // The file check is made only for names that point to a plain entry of the folder; the
        // other names would resolve elsewhere or to the folder itself.
        if (!c.name.empty() && c.name.find('/') == std::string::npos && c.name != "..") {
            EXPECT_EQ(access(folder.file(c.name).c_str(), F_OK) == 0, c.written);
        }
    }
}

TEST_F(PrintJobDialogsTest, BillingCodeSearchListsTheCodesOrTellsTheUserWhyNot)
{
    FakeJob job(windows);
    ZVPrintJobDialogs dialogs(job);
    zvCFRef<CFArrayRef> list;
    std::uint32_t enumId = 0;
    // The prefix "C" lists the three C codes of kScript in order and hands back the enumeration id
    // to delete later.
    ASSERT_TRUE(dialogs.FetchBillingCodes(CFSTR("C"), false, true, list, enumId));
    std::vector<std::string> names;
    for (CFIndex i = 0; i < CFArrayGetCount(list.get()); ++i)
        names.push_back(utf8Of(static_cast<CFStringRef>(
            CFDictionaryGetValue(static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(list.get(), i)), CFSTR("name")))));
    EXPECT_EQ(names, (std::vector<std::string>{"C1", "C2", "C3"}));
    EXPECT_TRUE(windows.alerts.empty());
    dialogs.zvDeleteEnum(enumId);
    // The deletion reaches the peer's log on its own time, so this waits for the entry instead of
    // reading the log once.
    EXPECT_TRUE(peer.awaitLog("enumeration", {"\"enumid\": " + std::to_string(enumId), "\"deleted\""}));

    serverDown = true;
    FakeJob unreachable(windows);
    ZVPrintJobDialogs offline(unreachable);
    // With the server unreachable, the search fails and shows exactly one alert with the title and
    // message below.
    EXPECT_FALSE(offline.FetchBillingCodes(CFSTR("C"), false, true, list, enumId));
    ASSERT_EQ(windows.alerts.size(), 1u);
    EXPECT_EQ(windows.alerts[0],
              "Accounting server error: Can't search billing codes.\nPlease contact your administrator.");
}

} // namespace zvPrintJobDialogsTest
