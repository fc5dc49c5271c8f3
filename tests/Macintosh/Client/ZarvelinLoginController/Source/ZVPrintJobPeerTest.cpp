// Print jobs end to end against the routing server's and the accounting
// server's peers (each on a free port the test factory sends the calls
// to): which prompts a user sees, what the pipe connection is answered,
// the configurations kept for offline use, and the cost preview with its
// polls, texts and release.
#include "PeerRun.h"
#include "PrintJobTestSupport.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVCache.h"
#include "ZVFolders.h"
#include "ZVProtocol_Transport.h"
#include "ZVTestKumiroClientFactory.h"
#include "ZVTestSecurityRoot.h"
#include "ZVZarvelinOfficePrefs.h"
#include "zvMachineIdentity.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace zvjobtest;

std::string const kNoUpgrade = R"("upgrade": "none")";

// A popup style: identification (login, release key) and billing before
// printing, the cost preview after.
std::string style(char const* offlineMode = "2", char const* ct2Active = "0")
{
    // The two parameters are spliced into the literal: offlineMode into ct1's
    // offline_validation_mode, ct2Active into ct2's active flag. The defaults are "2" and "0".
    return std::string(R"({"popup_style_response": {
  "pre_print_cfg": {"dialogs": [
    {"title": "Sign in", "features": {
      "feature_logon": {"active": "1", "fields": {"primaryID": {"active": "1"}}},
      "feature_release_key": {"active": "1", "fields": {"release_key": {"active": "1"}}}}},
    {"title": "Billing", "features": {"feature_client_billing": {"active": "1", "fields": {
      "ct1": {"active": "1", "field_attributes": {"required_field": "0"},
              "validation": {"table_validation": {"online_validation_mode": "1", "offline_validation_mode": ")") +
           offlineMode + R"("}}},
      "ct2": {"active": ")" +
           ct2Active +
           R"(", "field_attributes": {"default_value": "%value=1"}}}}}}]},
  "post_print_cfg": {"dialogs": [
    {"title": "Cost", "features": {"feature_costpreview": {"active": "1", "fields": {
      "jobcost": {"active": "1", "views": [{"view_attributes": {"type": "5"}}]},
      "balance": {"active": "1", "views": [{"view_attributes": {"type": "5"}}]}}}}}]}}})";
}

std::string accountingScript(std::string const& extra = {}, std::string const& popup = style())
{
    // The same popup goes into both settings and tracking under the style id "s1". loginexpiry 5
    // is the five minutes that the login time-out cases count and that is cached as
    // "timeout.<name>.EN". Any extra fields are appended after a comma.
    return "{" + kNoUpgrade + R"(, "settings": {"loginexpiry": 5, "popupstyle": )" + popup +
           R"(, "popupstyleid": "s1", "defprocbtrackmode": "1", "usecustomlogo": false},
  "tracking": {"trackingmode": 1, "popupstyle": )" +
           popup + R"(, "popupstyleid": "s1"})" + (extra.empty() ? "" : ", " + extra) + "}";
}

std::string processUser()
{
    // The account a job is answered with when no one logs in.
    zvCFRef const user(zvCFAssume, zvCopyProcessUserName());
    return utf8Of(user.get());
}

class PrintJobPeerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // An environment whose framework is never reached: the calls go
        // through the test factory installed after it.
        zvtest::ZVTestSecurityRoot::underProductRoot(root.path())
            .writeEnrolled("https://127.0.0.1:1/", ZVLoginControllerApp::kClientName);
        app.CreateSecurityFrameworkEnvironment();
        ASSERT_NE(app.GetClientSecurityEnvironment(), nullptr);
        // The pid and a per-process run count give each test its own cache domain and its own
        // accounting name, so nothing that is cached or remembered per server carries over from
        // another test.
        static int run = 0;
        domain = cfText(("zvtest.printjob." + std::to_string(getpid()) + "." + std::to_string(++run)).c_str());
        ZVCache::sApplicationID = domain.get();
        accountingName = "127.0.1." + std::to_string(run);
        ZVZarvelinOfficePrefs::zvSetUseCachedLogin(false);
    }
    void TearDown() override
    {
        // The login outlives a job (zvIsLoggedIn is static), so it is cleared here, as are the
        // cache domain and the factory, before the next test starts.
        ZVPrintJob::Logout();
        ZVCache::sApplicationID = nullptr;
        ZVProtocol_Transport::SetKumiroClientFactoryIf(nullptr);
    }

    // The routing server names an accounting server of this test's own (a
    // loopback address), so that what the process remembers per server
    // stays with one test.
    std::string routingScript(std::string const& extra = {}) const
    {
        return "{" + kNoUpgrade + R"(, "yal": {"YALName": ")" + accountingName + R"(", "YALIP": ")" + accountingName +
               "\"}" + (extra.empty() ? "" : ", " + extra) + "}";
    }

    // Starts both peers; accounting null leaves the accounting server down.
    void start(std::string const& routing, std::string const* accounting)
    {
        // Port 0 lets the peer pick a free port, which port() reads back afterwards.
        vok = std::make_unique<zvkumirotest::Peer>("routing_server.py", routing,
                                                   std::vector<std::string>{"--store", store.path(), "--port", "0"});
        ASSERT_TRUE(vok->ready());
        // Stays 1 when no accounting peer is started, so accounting calls go to a port that none
        // of this test's peers listens on.
        unsigned short accountingPort = 1;
        if (accounting != nullptr) {
            yal = std::make_unique<zvkumirotest::Peer>(
                "accounting_server.py", *accounting, std::vector<std::string>{"--host", accountingName, "--port", "0"});
            ASSERT_TRUE(yal->ready());
            accountingPort = yal->port();
        }
        unsigned short const routingPort = vok->port();
        // Whatever accounting server the routing server names is this
        // test's peer.
        factory = std::make_shared<zvtest::ZVTestKumiroClientFactory>(
            [routingPort, accountingPort, host = accountingName](ZVKumiroConnectionParametersIf const& given) {
                // A call on the routing protocol's own port keeps its server name but goes to the
                // routing peer's port. Every other call goes to this test's accounting name and
                // peer.
                bool const routing = given.Port() == ZVProtocol_VOK::kPort;
                ZVKumiroConnectionParameters used(routing ? given.Server() : host.c_str(),
                                                  routing ? routingPort : accountingPort);
                used.AuthenticationProtocols(16).LogonTimeout(5);
                return used;
            });
        // Stays installed until TearDown clears it; calling start again replaces both the peers
        // and the factory.
        ZVProtocol_Transport::SetKumiroClientFactoryIf(factory);
    }
    void startBoth(std::string const& routing, std::string const& accounting = accountingScript())
    {
        start(routing, &accounting);
    }
    void startBoth() { startBoth(routingScript()); }

    // A new job of the given selection, set up.
    std::unique_ptr<ZVPrintJob> setUpJob(int selection, unsigned pipeKey = 1)
    {
        // Set before the job is constructed, because the selection decides which prompts the job
        // will show.
        ZVZarvelinOfficePrefs::zvSetFeatureSelection(selection);
        auto job = std::make_unique<ZVPrintJob>(context, pipeKey, CFSTR("127.0.0.1"), CFSTR("Floor 2"),
                                                CFSTR("report.pdf"), CFSTR("Writer"));
        // Lets logInAs's callback reach the job being prompted. It is valid only while the
        // returned pointer lives.
        current = job.get();
        job->Setup();
        return job;
    }
    // A new job of the given selection, set up and through its prompts.
    std::unique_ptr<ZVPrintJob> runJob(int selection, unsigned pipeKey = 1)
    {
        auto job = setUpJob(selection, pipeKey);
        job->PreProcess();
        return job;
    }
    // The user logs in as the account when the login prompt shows.
    void logInAs(char const* account, char const* type)
    {
        // Every window is closed with 0 (OK); only a window whose first feature is the login also
        // sets the account on the current job.
        windows.onModal = [this, account, type](ShownWindow const& window) {
            if (!window.features.empty() && window.features.front() == "feature_logon")
                current->SetLogin(cfText(account).get(), cfText(type).get());
            return 0;
        };
    }

    std::size_t yalCalls(char const* op) const
    {
        // Counts the accounting peer's logged calls whose entry holds the operation text.
        return yal->log("call", {std::string("\"op\": \"") + op + "\""}).size();
    }
    std::size_t vokCalls(char const* op, std::string const& text = {}) const
    {
        // An optional second text narrows the count, for example to a release whose body names a
        // given job.
        std::vector<std::string> texts{std::string("\"op\": \"") + op + "\""};
        if (!text.empty())
            texts.push_back(text);
        return vok->log("call", texts).size();
    }

    // Members are built in order: each directory exists before the variable that points to it is
    // set, and the variables are restored before the directories go. context needs windows,
    // answers, app and clocks, so it must come after them.
    zvtest::TempDir home;
    zvtest::TempDir root;
    zvtest::TempDir store;
    zvtest::ScopedEnv homeSetting{"HOME", home.path().c_str()};
    zvtest::ScopedEnv cacheHome{"XDG_CACHE_HOME", nullptr};
    zvtest::ScopedEnv rootSetting{"ZV_ROOT", root.path().c_str()};
    zvCFRef<CFStringRef> domain;
    std::string accountingName;
    std::unique_ptr<zvkumirotest::Peer> vok;
    std::unique_ptr<zvkumirotest::Peer> yal;
    std::shared_ptr<zvtest::ZVTestKumiroClientFactory> factory;
    ScriptedWindows windows;
    RecordingAnswers answers;
    ZVLoginControllerApp app;
    ManualClocks clocks;
    ZVPrintJobContext context{windows, answers, app, "EN", clocks.clock()};
    ZVPrintJob* current = nullptr;
};

TEST_F(PrintJobPeerTest, TheFeatureSelectionDecidesWhichPromptsTheUserSees)
{
    startBoth();
    logInAs("jdoe", "usr");
    std::string const user = processUser();
    struct Case
    {
        int selection;
        std::vector<std::string> windows;
        std::string account;
    } const cases[] = {
        // A release key without login is dropped once login or billing is on.
        {0x26, {"feature_logon", "feature_client_billing"}, "jdoe"},
        {0x06, {"feature_logon", "feature_client_billing"}, "jdoe"},
        {0x24, {"feature_logon"}, "jdoe"},
        {0x20, {"feature_release_key"}, user},
        // Without login the job runs as the process's user.
        {0x00, {}, user},
        {0x02, {"feature_client_billing"}, user},
    };
    for (Case const& c : cases) {
        // Answers pile up across cases, so back() is this case's answer; windows are cleared so
        // that only this case's windows count.
        windows.shown.clear();
        auto const job = runJob(c.selection);
        EXPECT_EQ(windows.firstFeatures(), c.windows) << std::hex << c.selection;
        std::vector<ReceivedAnswer> const received = answers.answers();
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(received.back().cancelType, ePipe_CancelType_Proceed) << std::hex << c.selection;
        EXPECT_EQ(received.back().account, c.account) << std::hex << c.selection;
        EXPECT_EQ(received.back().accountType, "usr") << std::hex << c.selection;
        // Without the logout, the next case would reuse this login and show no login prompt.
        ZVPrintJob::Logout();
    }
    EXPECT_TRUE(windows.alerts.empty());
}

// The backend stops waiting while the job's sign-in is open: its window is
// withdrawn, or the user's OK comes just then. Either way the job answers
// nothing and goes.
TEST_F(PrintJobPeerTest, AJobWhoseBackendLeavesDuringItsPromptAnswersNothingAndGoes)
{
    startBoth();
    struct Case
    {
        char const* name;
        int closedWith;
    } const cases[] = {{"withdrawn", -1}, {"OK as the backend left", 0}};
    for (Case const& c : cases) {
        // The backend waits when the prompt opens and stops waiting while it is up, whichever way
        // the window then closes.
        answers.backendWaits = true;
        windows.shown.clear();
        windows.onModal = [this, &c](ShownWindow const&) {
            answers.backendWaits = false;
            return c.closedWith;
        };
        auto const job = runJob(0x06);
        EXPECT_EQ(windows.firstFeatures(), std::vector<std::string>{"feature_logon"}) << c.name;
        EXPECT_TRUE(answers.answers().empty()) << c.name;
        EXPECT_TRUE(job->IsMarkedForRemoval()) << c.name;
        EXPECT_FALSE(job->NeedsPostProcessing()) << c.name;
    }
}

// The application ends while the job's sign-in is open (a SIGTERM at logout,
// the menu's Quit): the prompt closes without the user's word, and even an
// OK pressed just then is not the user's last word on a controller that
// goes. The job answers nothing, so that its backend holds it; only the
// user's own Cancel ends it.
TEST_F(PrintJobPeerTest, OnlyTheUsersOwnCancelEndsAJobWhosePromptCloses)
{
    startBoth();
    struct Case
    {
        char const* name;
        int closedWith;
        bool ending;
        std::vector<EPipe_CancelType> answered;
    } const cases[] = {
        {"closed by the ending application", -1, true, {}},
        {"OK as the application ends", 0, true, {}},
        {"the user's Cancel", 1, false, {ePipe_CancelType_UserCancelled}},
    };
    for (Case const& c : cases) {
        answers.backendWaits = true;
        windows.ending = false;
        windows.onModal = [this, &c](ShownWindow const&) {
            windows.ending = c.ending;
            return c.closedWith;
        };
        // Answers pile up, so only those added by this case are compared.
        std::size_t const before = answers.answers().size();
        auto const job = runJob(0x06);
        std::vector<EPipe_CancelType> answered;
        for (std::size_t n = before; n < answers.answers().size(); ++n)
            answered.push_back(answers.answers()[n].cancelType);
        EXPECT_EQ(answered, c.answered) << c.name;
    }
}

TEST_F(PrintJobPeerTest, ADepartmentAccountGetsNoBillingPromptAndNoUserConfiguration)
{
    startBoth();
    logInAs("Sales", "dpt");
    // 0x06 asks for both login and billing, yet a "dpt" account sees only the login and is
    // answered with no code.
    auto const job = runJob(0x06);
    EXPECT_EQ(windows.firstFeatures(), std::vector<std::string>{"feature_logon"});
    ASSERT_EQ(answers.answers().size(), 1u);
    EXPECT_EQ(answers.answers()[0].account, "Sales");
    EXPECT_EQ(answers.answers()[0].accountType, "dpt");
    EXPECT_EQ(answers.answers()[0].code, "");
    // No user configuration and no billing codes are fetched for it.
    EXPECT_EQ(yalCalls("gettrackinginfo"), 0u);
    EXPECT_EQ(yalCalls("enumbc"), 0u);
}

TEST_F(PrintJobPeerTest, ALoginServesTheNextJobsOfItsServerUntilItsTimeOutOrALogout)
{
    startBoth();
    logInAs("jdoe", "usr");
    struct Step
    {
        char const* name;
        std::int64_t secondsLater;
        bool logout;
        bool prompted;
    } const steps[] = {
        {"first job", 0, false, true},
        {"a minute later", 60, false, false},
        {"at the end of the five minutes", 240, false, false},
        {"a second after them", 1, false, true},
        {"right after that login", 1, false, false},
        {"after a logout", 1, true, true},
    };
    for (Step const& step : steps) {
        // Worked with loginexpiry 5: 0 + 60 + 240 = 300 s after the login still counts as logged
        // in; at 301 s the user is prompted again, and that new login covers the next job one
        // second later.
        clocks.monotonic += step.secondsLater;
        if (step.logout)
            ZVPrintJob::Logout();
        windows.shown.clear();
        auto const job = runJob(0x04);
        EXPECT_EQ(windows.shown.size(), step.prompted ? 1u : 0u) << step.name;
        EXPECT_EQ(answers.answers().back().account, "jdoe") << step.name;
    }
    // Still true, because the final step logged in again.
    EXPECT_TRUE(ZVPrintJob::zvIsLoggedIn());
}

// Jobs that come together are set up together, both before the first one's
// sign-in: when it has ended, the second asks for no sign-in of its own
// where that login covers it, and asks where it does not.
TEST_F(PrintJobPeerTest, AJobSetUpBeforeAnotherJobsSignInAsksOnlyWhatThatSignInLeftUncovered)
{
    // The routing peer answers the second GetYALName with another accounting name, so the second
    // job belongs to another server.
    std::string const otherServer =
        R"("rules": [{"op": "GetYALName", "nth": 2, "action": "fields", "fields": {"YALName": "other.example"}}])";
    struct Case
    {
        char const* name;
        std::string routingRules;    // the second job's routing answer
        int firstSignIn;             // 0: the user signs in, 1: cancels
        std::int64_t secondsBetween; // from the sign-in to the second job's prompt
        bool secondAsks;
    } const cases[] = {
        {"same server, signed in", "", 0, 0, false},
        {"same server, its login time-out over meanwhile", "", 0, 5 * 60 + 1, true},
        {"another server", otherServer, 0, 0, true},
        {"sign-in cancelled", "", 1, 0, true},
    };
    for (Case const& c : cases) {
        // Starts new peers for each case, since each case has its own routing rules.
        startBoth(routingScript(c.routingRules));
        // Both jobs are set up before the first job's prompts run.
        auto const first = setUpJob(0x04, 1);
        auto const second = setUpJob(0x04, 2);
        windows.onModal = [&](ShownWindow const&) {
            if (c.firstSignIn == 0)
                first->SetLogin(cfText("jdoe").get(), cfText("usr").get());
            return c.firstSignIn;
        };
        ASSERT_TRUE(first->PreProcess()) << c.name;
        // 5 × 60 + 1 = 301 s, one second past the five-minute login.
        clocks.monotonic += c.secondsBetween;
        windows.shown.clear();
        // Any prompt the second job shows is cancelled, so a job that asked is answered
        // UserCancelled with no account.
        windows.onModal = [](ShownWindow const&) { return 1; };
        ASSERT_TRUE(second->PreProcess()) << c.name;

        EXPECT_EQ(windows.firstFeatures(),
                  c.secondAsks ? std::vector<std::string>{"feature_logon"} : std::vector<std::string>{})
            << c.name;
        ReceivedAnswer const answer = answers.answers().back();
        EXPECT_EQ(answer.connectionKey, 2u) << c.name;
        EXPECT_EQ(answer.cancelType, c.secondAsks ? ePipe_CancelType_UserCancelled : ePipe_CancelType_Proceed)
            << c.name;
        EXPECT_EQ(answer.account, c.secondAsks ? "" : "jdoe") << c.name;
        ZVPrintJob::Logout();
    }
}

TEST_F(PrintJobPeerTest, TheDefaultConfigurationIsFetchedOncePerServerAndLanguage)
{
    startBoth();
    // Two jobs in EN fetch the defaults once; switching to DE fetches them again, while the user's
    // own configuration is asked for on every job.
    runJob(0x00);
    runJob(0x00);
    EXPECT_EQ(yalCalls("getcbsettings"), 1u);
    EXPECT_EQ(yalCalls("gettrackinginfo"), 2u) << "the user's own configuration is asked every time";
    context.language = "DE";
    runJob(0x00);
    EXPECT_EQ(yalCalls("getcbsettings"), 2u);
    struct Kept
    {
        std::string key;
        char const* text;
    } const kept[] = {
        {"configuration." + accountingName + ".EN.default", "s1"},
        {"configuration." + accountingName + ".DE.default", "s1"},
        {"timeout." + accountingName + ".EN", "5"},
    };
    for (Kept const& k : kept) {
        zvCFRef const value(zvCFAssume, ZVCache::CopyObject(cfText(k.key.c_str()).get()));
        ASSERT_TRUE(value) << k.key;
        EXPECT_EQ(utf8Of(static_cast<CFStringRef>(value.get())), k.text) << k.key;
    }
    // The popup itself is kept under its style id, as a dictionary.
    zvCFRef const popup(zvCFAssume, ZVCache::CopyObject(cfText(("popup." + accountingName + ".EN.s1").c_str()).get()));
    EXPECT_TRUE(popup && CFGetTypeID(popup.get()) == CFDictionaryGetTypeID());
}

// The run remembers that it fetched the defaults, but the cache holds them:
// once it no longer does (its file removed, or the program's preferences
// read under another name, as after a purge of the running program), they
// are fetched again and the job is prompted, never sent without a sign-in.
TEST_F(PrintJobPeerTest, DefaultsTheCacheNoLongerHoldsAreFetchedAgainAndPrompted)
{
    startBoth();
    logInAs("jdoe", "usr");
    runJob(0x06);
    ZVPrintJob::Logout();
    // A new cache domain leaves the cache without the defaults, although the run still remembers
    // having fetched them.
    domain = cfText((utf8Of(domain.get()) + ".emptied").c_str());
    ZVCache::sApplicationID = domain.get();
    windows.shown.clear();
    runJob(0x06);
    EXPECT_EQ(windows.firstFeatures(), (std::vector<std::string>{"feature_logon", "feature_client_billing"}));
    EXPECT_EQ(answers.answers().back().account, "jdoe");
    EXPECT_EQ(yalCalls("getcbsettings"), 2u);
}

struct BillingCase
{
    char const* name;
    // JSON for billing_codes; ct2Active is passed to style(), where ct2 has the default value
    // "%value=1".
    char const* codes;
    char const* ct2Active;
    bool prompted;
    char const* code;
    char const* billable;
};

class OnlyBillingCodeTest : public PrintJobPeerTest, public testing::WithParamInterface<BillingCase>
{
};

TEST_P(OnlyBillingCodeTest, AUserWithExactlyOneRequiredCodeGetsItWithoutAPrompt)
{
    BillingCase const& c = GetParam();
    startBoth(routingScript(),
              accountingScript(std::string(R"("billing_codes": )") + c.codes, style("2", c.ct2Active)));
    auto const job = runJob(0x02);
    // One code is answered without a prompt. With ct2 active the answer is also billable "true".
    // Two codes bring a prompt and, with no choice made, an empty code.
    EXPECT_EQ(windows.shown.size(), c.prompted ? 1u : 0u);
    ASSERT_EQ(answers.answers().size(), 1u);
    EXPECT_EQ(answers.answers()[0].code, c.code);
    EXPECT_EQ(answers.answers()[0].billable, c.billable);
    EXPECT_EQ(yalCalls("enumbc"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, OnlyBillingCodeTest,
    testing::Values(BillingCase{"one code", R"([{"name": "4711", "description": "Lab"}])", "0", false, "4711", "false"},
                    BillingCase{"one code, billable by default", R"([{"name": "4711", "description": "Lab"}])", "1",
                                false, "4711", "true"},
                    BillingCase{"two codes", R"([{"name": "4711", "description": "Lab"}, {"name": "0815"}])", "0", true,
                                "", ""},
                    BillingCase{"no code", "[]", "0", false, "", ""}),
    [](testing::TestParamInfo<BillingCase> const& info) {
        // gtest parameter names may hold only letters, digits and '_', so "one code, billable by
        // default" becomes "one_code__billable_by_default".
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST_F(PrintJobPeerTest, WhileTheAccountingServerIsDownOnlyOfflineMode4RefusesToPrint)
{
    // No accounting peer is started, so jobs can only use what the cache holds.
    start(routingScript(), nullptr);
    struct Case
    {
        char const* offlineMode;
        EPipe_CancelType answer;
        std::size_t alerts;
    } const cases[] = {
        {"4", ePipe_CancelType_Error, 1},
        {"2", ePipe_CancelType_Proceed, 1},
    };
    // The cache is filled as a previous fetch would have filled it: "s1" as the default style, and
    // a popup that holds only billing with the given offline mode.
    zvCFRef const keyBase(zvCFAssume, ZVCache::CreateKeyBase(cfText(accountingName.c_str()).get(), CFSTR("EN")));
    zvCFRef const defaultKey(zvCFAssume, ZVCache::CreateDefaultConfigurationKey(keyBase.get()));
    zvCFRef const popupKey(zvCFAssume, ZVCache::CreatePopupKey(keyBase.get(), CFSTR("s1")));
    for (Case const& c : cases) {
        std::string const xml = std::string("<popup_style_response><pre_print_cfg><dialogs><item0><features>"
                                            "<feature_client_billing><active>1</active><fields><ct1><validation>"
                                            "<table_validation><offline_validation_mode>") +
                                c.offlineMode +
                                "</offline_validation_mode></table_validation></validation></ct1></fields>"
                                "</feature_client_billing></features></item0></dialogs></pre_print_cfg>"
                                "</popup_style_response>";
        ASSERT_TRUE(ZVCache::SetObject(defaultKey.get(), CFSTR("s1")));
        ASSERT_TRUE(ZVCache::SetObject(popupKey.get(), parseXml(xml).get()));
        auto const job = runJob(0x06);
        ReceivedAnswer const answer = answers.answers().back();
        EXPECT_EQ(answer.cancelType, c.answer) << c.offlineMode;
        // Alerts are never cleared here, so the second case's count of 1 means mode "2" added no
        // alert of its own.
        EXPECT_EQ(windows.alerts.size(), c.alerts) << c.offlineMode;
        // Not even the login is shown while the server is down, although 0x06 asks for it.
        EXPECT_TRUE(windows.shown.empty()) << c.offlineMode;
        if (c.answer == ePipe_CancelType_Proceed) {
            EXPECT_EQ(answer.account, processUser());
            // The job stays so that it can go on to print.
            EXPECT_FALSE(job->IsMarkedForRemoval());
        }
    }
    ASSERT_FALSE(windows.alerts.empty());
    EXPECT_EQ(windows.alerts[0].first, "Unable to connect to the accounting server");
    EXPECT_EQ(answers.answers().size(), 2u);
}

TEST_F(PrintJobPeerTest, AFailedRoutingServerStepRefusesTheJobOnceWithAnAlert)
{
    // The routing peer fails GetYALName with a non-zero retval and sends no site name.
    startBoth(routingScript(R"("rules": [{"op": "GetYALName", "action": "retval", "retval": 5},
        {"op": "GetSiteName", "action": "fields", "fields": {"SiteName": null}}])"));
    for (unsigned key : {11u, 12u}) {
        auto const job = runJob(0x06, key);
        // runJob already ran PreProcess once; a second call fails too.
        EXPECT_FALSE(job->PreProcess());
        // Cancelling after the failure adds no second answer.
        job->CancelJob(ePipe_CancelType_UserCancelled);
        EXPECT_TRUE(job->IsMarkedForRemoval());
    }
    EXPECT_TRUE(windows.shown.empty());
    std::vector<ReceivedAnswer> const received = answers.answers();
    ASSERT_EQ(received.size(), 2u) << "one answer per job";
    for (std::size_t n = 0; n < received.size(); ++n) {
        EXPECT_EQ(received[n].connectionKey, 11u + n);
        EXPECT_EQ(received[n].cancelType, ePipe_CancelType_Error);
    }
    ASSERT_EQ(windows.alerts.size(), 2u);
    EXPECT_EQ(windows.alerts[1], std::make_pair(std::string("Unable to connect to the print server"),
                                                std::string("Please contact your administrator.")));
    // The routing server's failure stops the job before any accounting call.
    EXPECT_EQ(yalCalls("getcbsettings"), 0u);
}

// --- Cost preview -------------------------------------------------------------

std::string const kHeldJob = R"("jobs": {"500": {"JobCostDetermined": "1", "JobCost": "1.5",
    "DocumentName": "report.pdf", "ReadableDocumentDetails": "3 pages"}})";

class CostPreviewTest : public PrintJobPeerTest
{
protected:
    // A cost-preview job up to the routing server's job id.
    std::unique_ptr<ZVPrintJob> heldJob(std::uint32_t jobId = 500)
    {
        // 0x08 makes a cost-preview job; until its job id arrives, PostProcess does nothing and
        // the job is kept.
        auto job = runJob(0x08);
        EXPECT_TRUE(answers.answers().back().costPreview);
        EXPECT_FALSE(job->PostProcess()) << "no cost preview before the job id";
        EXPECT_FALSE(job->IsMarkedForRemoval());
        job->SetJobID(jobId);
        return job;
    }
    static ZVJobCommand command(ZVPrintJob const& job, int code)
    {
        // A command for the job's own key aimed at the cost-preview feature; commands of other
        // features are ignored.
        return ZVJobCommand{job.JobKey(), code, "feature_costpreview"};
    }
};

TEST_F(CostPreviewTest, TheCostIsPolledEveryFourSecondsUntilKnownThenShownOnce)
{
    // Pins the locale so that the formatted amounts do not depend on the machine.
    zvtest::ScopedEnv const reader("LC_ALL", "en_US.UTF-8");
    startBoth(routingScript(kHeldJob + R"(, "rules": [{"op": "GetJobs", "action": "fields",
        "fields": {"JobInformation": [{"VOKJobId": "500", "JobStatus": "12"}]}}])"),
              accountingScript(R"("currency": {"CurrencyISO4217": "EUR", "Precision": "3"})"));
    auto const job = heldJob();
    EXPECT_TRUE(job->PostProcess());
    EXPECT_EQ(windows.firstFeatures(), std::vector<std::string>{"feature_costpreview"});
    EXPECT_FALSE(windows.shown[0].modal);
    EXPECT_EQ(vokCalls("GetJobs"), 1u);
    EXPECT_TRUE(job->NeedsPostProcessing());
    // Four seconds after the clock's starting time, as the cases below bear out: at 1004 itself no
    // poll is made, and at 1005 one is.
    EXPECT_EQ(job->NextCostPoll(), 1004);
    clocks.now = 1004;
    EXPECT_TRUE(job->PostProcess());
    EXPECT_EQ(vokCalls("GetJobs"), 1u) << "no poll before four seconds have passed";
    clocks.now = 1005;
    EXPECT_TRUE(job->PostProcess());
    EXPECT_EQ(vokCalls("GetJobs"), 2u);
    ASSERT_EQ(windows.updates.size(), 1u);
    // The server's currency, with the euro's own two digits.
    EXPECT_EQ(windows.updates[0]["feature_costpreview.jobcost"], "€1.50");
    EXPECT_EQ(windows.updates[0]["feature_costpreview.balance"], "Balance unknown");
    EXPECT_FALSE(job->NeedsPostProcessing());
    clocks.now = 2000;
    EXPECT_TRUE(job->PostProcess());
    EXPECT_EQ(vokCalls("GetJobs"), 2u) << "a known cost is not asked again";
    EXPECT_EQ(windows.shown.size(), 1u) << "the preview opens once";
    EXPECT_EQ(windows.updates.size(), 1u);
}

TEST_F(CostPreviewTest, AcceptReleasesAndCancelDropsTheHeldJob)
{
    startBoth(routingScript(R"("jobs": {"500": {"JobCostDetermined": "1", "JobCost": "1.5"},
                                       "501": {"JobCostDetermined": "1", "JobCost": "1.5"}})"),
              accountingScript(R"("answers": {"execselect": {"errcode": 11, "omit": ["enumitems", "numitemsret"]}})"));
    struct Case
    {
        std::uint32_t jobId;
        int command;
        char const* body;
    } const cases[] = {
        {500, kZVJobCommandAccept, "<VOKJobId>500</VOKJobId><Cancel>0</Cancel>"},
        {501, kZVJobCommandCancel, "<VOKJobId>501</VOKJobId><Cancel>1</Cancel>"},
    };
    for (Case const& c : cases) {
        windows.updates.clear();
        auto const job = heldJob(c.jobId);
        EXPECT_TRUE(job->PostProcess());
        ASSERT_EQ(windows.updates.size(), 1u);
        // Neither the server nor the preferences name a currency: no sign.
        EXPECT_EQ(windows.updates[0]["feature_costpreview.jobcost"], "1.50");
        // Same command and job key, but another feature, so the job stays.
        job->zvHandleJobCommand(ZVJobCommand{job->JobKey(), c.command, "feature_other"});
        EXPECT_FALSE(job->IsMarkedForRemoval()) << "a command of another feature is ignored";
        job->zvHandleJobCommand(command(*job, c.command));
        EXPECT_TRUE(job->IsMarkedForRemoval());
        // Accept sends Cancel 0 and cancel sends Cancel 1, once each, for the job's own id.
        EXPECT_EQ(vokCalls("ReleaseCostPreviewJob", c.body), 1u) << c.body;
    }
    EXPECT_TRUE(windows.alerts.empty());
}

TEST_F(CostPreviewTest, AFailedReleaseIsRetriedThenTheUserIsTold)
{
    struct Case
    {
        int failures;
        std::size_t attempts;
        std::size_t alerts;
    } const cases[] = {
        {1, 2, 0},
        {ZVPrintJob::kReleaseAttempts, ZVPrintJob::kReleaseAttempts, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.failures);
        // The release fails the given number of times: one failure means two attempts and no
        // alert, while failing every attempt ends with one alert.
        startBoth(routingScript(kHeldJob + R"(, "rules": [{"op": "ReleaseCostPreviewJob", "action": "retval",
            "retval": 7, "times": )" +
                                std::to_string(c.failures) + "}]"),
                  accountingScript());
        windows.alerts.clear();
        clocks.now = 1000;
        auto const job = heldJob();
        EXPECT_TRUE(job->PostProcess());
        job->zvHandleJobCommand(command(*job, kZVJobCommandAccept));
        for (std::size_t attempt = 1; attempt < c.attempts; ++attempt) {
            EXPECT_FALSE(job->IsMarkedForRemoval());
            EXPECT_TRUE(job->NeedsPostProcessing());
            // One second before the retry is due no call is made; at NextCostPoll itself the retry
            // runs.
            clocks.now = job->NextCostPoll() - 1;
            job->PostProcess();
            EXPECT_EQ(vokCalls("ReleaseCostPreviewJob"), attempt) << "no attempt before its time";
            clocks.now = job->NextCostPoll();
            job->PostProcess();
        }
        EXPECT_TRUE(job->IsMarkedForRemoval());
        EXPECT_EQ(vokCalls("ReleaseCostPreviewJob"), c.attempts);
        EXPECT_EQ(windows.alerts.size(), c.alerts);
        // The peers go away, so the next case starts new peers with its own failure count.
        vok.reset();
        yal.reset();
    }
    EXPECT_EQ(windows.alerts.back().first, "Unable to release the print job");
}

// The job the user wanted released or cancelled stays held at the print
// server, unprinted: the alert says so, and what the user can do.
TEST_F(CostPreviewTest, AReleaseOrCancelThatKeepsFailingSaysTheJobIsStillHeldUnprinted)
{
    struct Case
    {
        int command;
        char const* title;
        char const* text;
    } const cases[] = {
        {kZVJobCommandAccept, "Unable to release the print job",
         "The print server still holds your print job, so it has not printed. Print the document again; if this "
         "happens again, contact your administrator."},
        {kZVJobCommandCancel, "Unable to cancel the print job",
         "The print server still holds your print job; it will not print unless it is released. To have it removed, "
         "contact your administrator."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.title);
        startBoth(routingScript(kHeldJob + R"(, "rules": [{"op": "ReleaseCostPreviewJob", "action": "status",
            "status": 500, "times": 9}])"),
                  accountingScript());
        windows.alerts.clear();
        clocks.now = 1000;
        auto const job = heldJob();
        EXPECT_TRUE(job->PostProcess());
        job->zvHandleJobCommand(command(*job, c.command));
        // Stops early once the job is removed, and never passes the number of release attempts.
        for (int pass = 1; pass < ZVPrintJob::kReleaseAttempts && !job->IsMarkedForRemoval(); ++pass) {
            clocks.now = job->NextCostPoll();
            job->PostProcess();
        }
        EXPECT_TRUE(job->IsMarkedForRemoval());
        EXPECT_EQ(vokCalls("ReleaseCostPreviewJob"), static_cast<std::size_t>(ZVPrintJob::kReleaseAttempts));
        ASSERT_EQ(windows.alerts.size(), 1u);
        EXPECT_EQ(windows.alerts[0], std::make_pair(std::string(c.title), std::string(c.text)));
        vok.reset();
        yal.reset();
    }
}

TEST_F(CostPreviewTest, AJobTheServerNoLongerListsIsGivenUp)
{
    startBoth(routingScript(kHeldJob), accountingScript());
    // Job 777 is not in the routing peer's list of held jobs.
    auto const job = heldJob(777);
    for (int poll = 1; poll <= ZVPrintJob::kUnlistedPollLimit; ++poll) {
        EXPECT_FALSE(job->IsMarkedForRemoval()) << poll;
        job->PostProcess();
        EXPECT_EQ(vokCalls("GetJobs"), static_cast<std::size_t>(poll));
        // Moves the clock past the due time so that each pass polls again.
        clocks.now = job->NextCostPoll() + 1;
    }
    EXPECT_TRUE(job->IsMarkedForRemoval());
    ASSERT_EQ(windows.alerts.size(), 1u);
    EXPECT_EQ(windows.alerts[0].first, "The print job is no longer on the print server");
    EXPECT_EQ(windows.alerts[0].second,
              "It has not printed and can no longer be released. Print the document again if you still need it.");
    // Nothing was ever shown in the preview for a job the server never listed.
    EXPECT_TRUE(windows.updates.empty());
}

} // namespace
