// The parts of a print job that need no server: editing a phase's dialog
// list, the login time-out, the answer after a set-up that cannot reach
// the security framework, and the state shared with the server-message
// reader and the Logout menu item.
#include "PrintJobTestSupport.h"
#include "ScopedEnv.h"
#include "ScopedTmpfs.h"
#include "TempDir.h"
#include "ZVFolders.h"
#include "ZVLastJobAccount.h"
#include "ZVPromptModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace zvjobtest;

// Three dialogs that the tests below depend on. A has an active login and an inactive release key.
// B's billing feature has two fields: ct1 has a required_field of 0, and ct2 has a default_value
// of "%value=1". C holds only the rename.
char const kStyle[] = R"(<popup_style_response><pre_print_cfg><dialogs>
<item0><title>A</title><features>
 <feature_logon><active>1</active></feature_logon>
 <feature_release_key><active>0</active></feature_release_key></features></item0>
<item1><title>B</title><features><feature_client_billing><active>1</active><fields>
 <ct1><field_attributes><required_field>0</required_field></field_attributes></ct1>
 <ct2><field_attributes><default_value>%value=1</default_value></field_attributes></ct2>
 </fields></feature_client_billing></features></item1>
<item2><title>C</title><features><feature_renameprint><active>1</active></feature_renameprint></features></item2>
</dialogs></pre_print_cfg></popup_style_response>)";

// "title:feature,feature" per dialog, features sorted.
std::vector<std::string> describeDialogs(CFArrayRef dialogs)
{
    // Each dialog becomes one line. Its feature names are sorted, so the result does not depend on
    // the order in which the dictionary hands back its keys. Dialog A unedited gives
    // "A:feature_logon,feature_release_key".
    std::vector<std::string> described;
    for (CFIndex n = 0; n < CFArrayGetCount(dialogs); ++n) {
        auto const dialog = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(dialogs, n));
        auto const features = static_cast<CFDictionaryRef>(CFDictionaryGetValue(dialog, CFSTR("features")));
        // The vector is sized from the count so that CFDictionaryGetKeysAndValues can fill it with
        // keys; passing nullptr for the values array skips them.
        std::vector<void const*> names(static_cast<size_t>(CFDictionaryGetCount(features)));
        CFDictionaryGetKeysAndValues(features, names.data(), nullptr);
        std::vector<std::string> texts;
        for (void const* name : names)
            texts.push_back(utf8Of(static_cast<CFStringRef>(name)));
        std::sort(texts.begin(), texts.end());
        std::string line = utf8Of(static_cast<CFStringRef>(CFDictionaryGetValue(dialog, CFSTR("title")))) + ":";
        for (std::string const& text : texts)
            line += text + (&text == &texts.back() ? "" : ",");
        described.push_back(line);
    }
    return described;
}

// Each case edits a fresh copy of the dialogs, so no case sees an earlier case's edits. A dialog
// whose only feature goes is dropped whole: removing the rename leaves no C. With a null name,
// RemoveNotFeature keeps nothing, and the list ends up empty.
TEST(PrintJobDialogLists, EachEditKeepsTheRightFeaturesAndDropsEmptiedDialogs)
{
    struct Case
    {
        char const* name;
        std::function<void(CFMutableArrayRef)> edit;
        std::vector<std::string> expected;
    } const cases[] = {
        {"remove the login",
         [](CFMutableArrayRef d) { ZVPrintJob::RemoveFeature(d, CFSTR("feature_logon")); },
         {"A:feature_release_key", "B:feature_client_billing", "C:feature_renameprint"}},
        {"remove the rename",
         [](CFMutableArrayRef d) { ZVPrintJob::RemoveFeature(d, CFSTR("feature_renameprint")); },
         {"A:feature_logon,feature_release_key", "B:feature_client_billing"}},
        {"only the release key",
         [](CFMutableArrayRef d) { ZVPrintJob::RemoveNotFeature(d, CFSTR("feature_release_key")); },
         {"A:feature_release_key"}},
        {"nothing", [](CFMutableArrayRef d) { ZVPrintJob::RemoveNotFeature(d, nullptr); }, {}},
        {"only active ones",
         [](CFMutableArrayRef d) { ZVPrintJob::RemoveInactiveFeatures(d); },
         {"A:feature_logon", "B:feature_client_billing", "C:feature_renameprint"}},
    };
    zvCFRef const style = parseXml(kStyle);
    ASSERT_TRUE(style);
    for (Case const& c : cases) {
        // A new copy is made on each pass. The edit and the check that follow run on this copy
        // only.
        zvCFRef const dialogs(zvCFAssume, ZVPromptModel::CopyPhaseDialogs(style.get(), false));
        ASSERT_TRUE(dialogs);
        c.edit(dialogs.get());
        EXPECT_EQ(describeDialogs(dialogs.get()), c.expected) << c.name;
    }
    // The edits work on copies: the configuration itself keeps every feature.
    zvCFRef const untouched(zvCFAssume, ZVPromptModel::CopyPhaseDialogs(style.get(), false));
    // All three dialogs still list every feature they were parsed with, the inactive release key
    // included.
    EXPECT_EQ(describeDialogs(untouched.get()),
              (std::vector<std::string>{"A:feature_logon,feature_release_key", "B:feature_client_billing",
                                        "C:feature_renameprint"}));
}

// Value lookups follow a dotted path inside one feature of the dialog list. The plain lookup reads
// ct1's "0" as 0. The default lookup finds ct2's "%value=1" and yields 1. The default lookup
// refuses ct1's "0", which lacks that prefix. A missing path or feature is reported as not found.
TEST(PrintJobDialogLists, FeatureValuesAreReadAsNumbersAndDefaultsOnlyAfterTheValuePrefix)
{
    struct Case
    {
        bool defaultValue;
        char const* feature;
        char const* path;
        bool found;
        int value;
    } const cases[] = {
        {false, "feature_client_billing", "fields.ct1.field_attributes.required_field", true, 0},
        {false, "feature_client_billing", "fields.ct1.missing", false, -7},
        {false, "feature_nothing", "fields.ct1.field_attributes.required_field", false, -7},
        {true, "feature_client_billing", "fields.ct2.field_attributes.default_value", true, 1},
        {true, "feature_client_billing", "fields.ct1.field_attributes.required_field", false, -7},
    };
    zvCFRef const style = parseXml(kStyle);
    zvCFRef const dialogs(zvCFAssume, ZVPromptModel::CopyPhaseDialogs(style.get(), false));
    for (Case const& c : cases) {
        // The -7 sentinel shows that a failed lookup leaves the out-parameter as it was.
        int value = -7;
        zvCFRef const feature = cfText(c.feature);
        zvCFRef const path = cfText(c.path);
        bool const found = c.defaultValue
                               ? ZVPrintJob::GetFeatureDefValue(dialogs.get(), feature.get(), path.get(), value)
                               : ZVPrintJob::GetFeatureValue(dialogs.get(), feature.get(), path.get(), value);
        EXPECT_EQ(found, c.found) << c.path;
        EXPECT_EQ(value, c.value) << c.path;
    }
}

// A job that is never set up: its accounting server is named by the test.
class UnsetJobTest : public testing::Test
{
protected:
    // The login and the last job account are static state shared by every job. Clearing the
    // account here and logging out after each test keeps one test's login from leaking into the
    // next.
    void SetUp() override { zvSetLastJobAccountName(nullptr); }
    void TearDown() override { ZVPrintJob::Logout(); }

    // Every job made here has connection key 7 and no other texts. Only its accounting server is
    // set, and login checks compare that name.
    std::unique_ptr<ZVPrintJob> makeJob(char const* accountingServer)
    {
        auto job = std::make_unique<ZVPrintJob>(context, 7, nullptr, nullptr, nullptr, nullptr);
        job->AccountingServer().SetServerName(cfText(accountingServer).get());
        return job;
    }

    // Members are built in declaration order. The tree exists before ZV_ROOT and XDG_CACHE_HOME
    // point into it, and the context is built last from the members it refers to. Destruction runs
    // in reverse, so the environment is restored before the tree goes.
    zvtest::TempDir tree;
    zvtest::ScopedEnv root{"ZV_ROOT", tree.path().c_str()};
    zvtest::ScopedEnv cacheHome{"XDG_CACHE_HOME", tree.file("cache-home").c_str()};
    ScriptedWindows windows;
    RecordingAnswers answers;
    ZVLoginControllerApp app;
    ManualClocks clocks;
    ZVPrintJobContext context{windows, answers, app, "EN", clocks.clock()};
};

// A time-out of 5 minutes is 300 seconds. At 299 and 300 seconds the login still counts; at 301 it
// does not. A job for another server must log in even 10 seconds later. The zero case relies on
// the cases before it having given 5, so the order of the cases matters.
TEST_F(UnsetJobTest, ALoginCountsForItsServerUntilTheTimeOutEvenAfterYearsOfUptime)
{
    struct Case
    {
        char const* name;
        char const* nextServer;
        unsigned timeoutMinutes;
        std::int64_t secondsLater;
        bool required;
    } const cases[] = {
        {"within the time-out", "acct", 5, 299, false},
        {"at the time-out", "acct", 5, 300, false},
        {"after the time-out", "acct", 5, 301, true},
        {"another server", "other", 5, 10, true},
        // Zero keeps the time-out last given.
        {"the time-out last given", "acct", 0, 299, false},
    };
    for (Case const& c : cases) {
        // Far beyond what a 32-bit count of ticks holds (828 days).
        clocks.monotonic = 6'000'000'000;
        auto const first = makeJob("acct");
        first->SetLogin(cfText("jdoe").get(), CFSTR("dpt"));
        ASSERT_TRUE(ZVPrintJob::zvIsLoggedIn());
        clocks.monotonic += c.secondsLater;
        auto const next = makeJob(c.nextServer);
        EXPECT_EQ(next->IsLoginRequired(c.timeoutMinutes), c.required) << c.name;
        // After Logout, a login is required whatever the server or time-out.
        ZVPrintJob::Logout();
        EXPECT_TRUE(next->IsLoginRequired(c.timeoutMinutes)) << c.name;
    }
}

// SetLogin records the name as the last job account. Logout clears only the login, so the name
// "jdoe" survives.
TEST_F(UnsetJobTest, LogoutForgetsTheLoginButNotTheLastJobAccount)
{
    auto const job = makeJob("acct");
    job->SetLogin(cfText("jdoe").get(), CFSTR("dpt"));
    EXPECT_TRUE(ZVPrintJob::zvIsLoggedIn());
    ZVPrintJob::Logout();
    EXPECT_FALSE(ZVPrintJob::zvIsLoggedIn());
    EXPECT_EQ(utf8Of(zvCopyLastJobAccountName().get()), "jdoe");
}

// A job that would start without an account (a fault of the set-up) is
// never sent to print charged to no one: it is held, and says why.
TEST_F(UnsetJobTest, OnlyAJobWithAnAccountStarts)
{
    // An empty account is treated like no account at all: both hold the job with the same reason.
    // answers().back() is the answer given by this case's job.
    struct Case
    {
        char const* name;
        char const* account;
        EPipe_CancelType answer;
        char const* reason;
    } const cases[] = {
        {"an account", "jdoe", ePipe_CancelType_Proceed, ""},
        {"an empty account", "", ePipe_CancelType_Held,
         "The login controller could not tell which account to charge the print job to. Release your held print "
         "job to be asked again."},
        {"no account", nullptr, ePipe_CancelType_Held,
         "The login controller could not tell which account to charge the print job to. Release your held print "
         "job to be asked again."},
    };
    for (Case const& c : cases) {
        auto job = makeJob("acct");
        if (c.account != nullptr)
            job->SetAccount(cfText(c.account).get(), CFSTR("usr"));
        job->StartJob();
        ReceivedAnswer const answer = answers.answers().back();
        EXPECT_EQ(answer.cancelType, c.answer) << c.name;
        EXPECT_EQ(answer.reason, c.reason) << c.name;
    }
}

// An account of type ct1 is a billing code. The answer repeats it as the job's code and marks it
// not billable. The later CancelJob adds no second answer, because a job answers once and is then
// marked for removal.
TEST_F(UnsetJobTest, ABillingCodeAccountCarriesItselfAsTheJobsUnbillableCode)
{
    auto job = makeJob("acct");
    job->SetAccount(cfText("4711").get(), CFSTR("ct1"));
    job->StartJob();
    job->CancelJob(ePipe_CancelType_UserCancelled);
    std::vector<ReceivedAnswer> const received = answers.answers();
    ASSERT_EQ(received.size(), 1u) << "a job answers once";
    EXPECT_EQ(received[0].connectionKey, 7u);
    EXPECT_EQ(received[0].cancelType, ePipe_CancelType_Proceed);
    EXPECT_EQ(received[0].account, "4711");
    EXPECT_EQ(received[0].accountType, "ct1");
    EXPECT_EQ(received[0].code, "4711");
    EXPECT_EQ(received[0].billable, "false");
    EXPECT_FALSE(received[0].costPreview);
    EXPECT_TRUE(job->IsMarkedForRemoval());
}

// Each text starts with one reference, held by the test. While the job holds a text its count is
// 2. Replacing or destroying the job gives the job's reference back, and the count returns to 1.
TEST_F(UnsetJobTest, AJobHoldsEachTextItIsGivenUntilItIsReplacedOrTheJobGoes)
{
    zvCFRef const printer = cfText("queue"), document = cfText("a.pdf"), application = cfText("editor");
    zvCFRef const account = cfText("jdoe"), type = cfText("dpt"), releaseKey = cfText("1234");
    zvCFRef const renamed = cfText("b.pdf");
    // The arguments after the connection key are the address (none here), the printer, the
    // document and the application.
    auto job = std::make_unique<ZVPrintJob>(context, 7, nullptr, printer.get(), document.get(), application.get());
    job->SetAccount(account.get(), type.get());
    zvSetLastJobAccountName(nullptr); // the job's own reference is the one counted
    job->SetReleaseKey(releaseKey.get());
    for (CFStringRef const held :
         {printer.get(), document.get(), application.get(), account.get(), type.get(), releaseKey.get()})
        EXPECT_EQ(CFGetRetainCount(held), 2) << utf8Of(held);
    // Replacing the document drops the old one to a single reference and takes one on the new
    // text. The old document is therefore left out of the final check.
    job->SetDocument(renamed.get());
    EXPECT_EQ(CFGetRetainCount(document.get()), 1);
    EXPECT_EQ(CFGetRetainCount(renamed.get()), 2);
    job.reset();
    for (CFStringRef const given :
         {printer.get(), application.get(), account.get(), type.get(), releaseKey.get(), renamed.get()})
        EXPECT_EQ(CFGetRetainCount(given), 1) << utf8Of(given);
}

// Job keys run on from one job to the next, whatever connection numbers are passed: 21 and 22 here
// give keys k and k+1. Each answer goes to the connection the job was made with.
TEST_F(UnsetJobTest, TheFactoryBuildsJobsOfNewKeysThatAnswerTheirOwnConnection)
{
    ZVPrintJobMaker const make = zvPrintJobFactory(context);
    std::unique_ptr<ZVManagedJobIf> const first = make(21, nullptr, nullptr, CFSTR("a.pdf"), nullptr);
    std::unique_ptr<ZVManagedJobIf> const second = make(22, nullptr, nullptr, CFSTR("b.pdf"), nullptr);
    EXPECT_EQ(second->JobKey(), first->JobKey() + 1);
    EXPECT_TRUE(first->NeedsPreProcessing());
    // The cast relies on the factory building ZVPrintJob objects. Cancelling the second job leaves
    // the first untouched.
    static_cast<ZVPrintJob&>(*second).CancelJob(ePipe_CancelType_UserCancelled);
    std::vector<ReceivedAnswer> const received = answers.answers();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].connectionKey, 22u);
    EXPECT_EQ(received[0].cancelType, ePipe_CancelType_UserCancelled);
    EXPECT_EQ(received[0].document, "b.pdf");
    EXPECT_TRUE(second->IsMarkedForRemoval());
    EXPECT_FALSE(first->IsMarkedForRemoval());
}

// Set-up is called twice, yet only one alert and one answer result. The refusal is an Error
// answer, given before any prompt is shown. The later CancelJob adds nothing, and no
// post-processing is asked for.
TEST_F(UnsetJobTest, WithoutASecurityEnvironmentTheJobIsRefusedOnceAndShowsNoPrompt)
{
    ZVPrintJob job(context, 9, cfText("127.0.0.1").get(), nullptr, nullptr, nullptr);
    job.Setup();
    job.Setup();
    EXPECT_FALSE(job.PreProcess());
    job.CancelJob(ePipe_CancelType_UserCancelled);
    ASSERT_EQ(windows.alerts.size(), 1u);
    EXPECT_EQ(windows.alerts[0].first, "Security environment is not configured");
    // The command stays whole on one line: no-break spaces join its words.
    EXPECT_EQ(windows.alerts[0].second, "Ask your administrator to enrol this computer's print client: "
                                        "sudo\u00a0VNT.SecClientConfig\u00a0enroll-client\u00a0-nn\u00a0zvprintclient"
                                        "\u00a0-groups\u00a0zvprinters");
    EXPECT_TRUE(windows.shown.empty());
    std::vector<ReceivedAnswer> const received = answers.answers();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].connectionKey, 9u);
    EXPECT_EQ(received[0].cancelType, ePipe_CancelType_Error);
    EXPECT_TRUE(job.IsMarkedForRemoval());
    EXPECT_FALSE(job.NeedsPostProcessing());
}

// A job whose backend stopped waiting while it was queued (its wait is
// over, it was cancelled) is let go: no alert, no prompt, no answer, even
// where a job would be refused with an alert.
TEST_F(UnsetJobTest, AJobWhoseBackendNoLongerWaitsIsLetGoUnseenAndUnanswered)
{
    // With the backend no longer waiting, the same refusal that shows an alert in the test above
    // produces no alert, no prompt and no answer.
    answers.backendWaits = false;
    ZVPrintJob job(context, 9, cfText("127.0.0.1").get(), nullptr, nullptr, nullptr);
    job.Setup();
    EXPECT_FALSE(job.PreProcess());
    job.CancelJob(ePipe_CancelType_UserCancelled);
    EXPECT_TRUE(windows.alerts.empty());
    EXPECT_TRUE(windows.shown.empty());
    EXPECT_TRUE(answers.answers().empty());
    EXPECT_TRUE(job.IsMarkedForRemoval());
}

// A cache folder the controller cannot make or may not use lies in the
// user's own home, so the user can mend it: the alert names it, in the
// user's words, and never asks for an enrolment that is in place. The
// failure's own words (the call, its errno) are the trace's.
TEST_F(UnsetJobTest, ACacheFolderThatFailsIsNamedInTheUsersWords)
{
    // The cases run in order, and the second builds on the first. It unlinks the file that the
    // first left where the parent folder belongs, makes the real parent, and puts a link to the
    // tree's root where the cache folder should be.
    std::string const parent = tree.file("cache-home/zarvelin");
    std::string const folder = parent + "/logincontroller";
    struct Case
    {
        char const* name;
        std::function<void()> prepare;
    } const cases[] = {
        {"a file where its parent belongs",
         [&] {
             ASSERT_TRUE(zvMakeFolders(tree.file("cache-home"), 0700));
             zvtest::writeFile(parent, "");
         }},
        {"a link in its place",
         [&] {
             ASSERT_EQ(::unlink(parent.c_str()), 0);
             ASSERT_TRUE(zvMakeFolders(parent, 0700));
             ASSERT_EQ(::symlink(tree.path().c_str(), folder.c_str()), 0);
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // Alerts are cleared so that each case counts only its own. Answers are not cleared, so
        // the case checks the last one.
        windows.alerts.clear();
        ZVPrintJob job(context, 9, cfText("127.0.0.1").get(), nullptr, nullptr, nullptr);
        job.Setup();
        ASSERT_EQ(windows.alerts.size(), 1u);
        EXPECT_EQ(windows.alerts[0].first, "The login controller cannot use its cache folder");
        EXPECT_EQ(windows.alerts[0].second, "The folder “" + folder +
                                                "” must be yours alone (mode 0700): remove or rename whatever is in "
                                                "its place, then print again.");
        EXPECT_EQ(answers.answers().back().cancelType, ePipe_CancelType_Error);
    }
}

// A full or read-only file system under the cache folder is the user's to
// mend: the job is held, not cancelled, with the alert's words naming the
// folder as its reason; no enrolment is asked for.
TEST_F(UnsetJobTest, AFolderTheUserCanMendHoldsTheJobWithTheReason)
{
    // nr_inodes=1 leaves the tmpfs no inode for the folders the controller must make. The second
    // case mounts a small file system read-only. Both need root, so a case that cannot mount skips
    // the test.
    std::string const cacheHome = tree.file("cache-home");
    ASSERT_TRUE(zvMakeFolders(cacheHome, 0700));
    struct Case
    {
        char const* name;
        char const* options;
        bool readOnly;
        char const* title;
    } const cases[] = {
        {"no inode left", "nr_inodes=1", false, "There is no space left on your disk"},
        {"mounted read-only", "size=64k", true, "Your folder is read-only"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::ScopedTmpfs const disk(cacheHome, c.options, c.readOnly);
        if (!disk.mounted())
            GTEST_SKIP() << "mounting a tmpfs needs root";
        // The answers counted before this set-up show that it adds exactly one.
        std::size_t const answered = answers.answers().size();
        windows.alerts.clear();
        ZVPrintJob job(context, 9, cfText("127.0.0.1").get(), nullptr, nullptr, nullptr);
        job.Setup();
        ASSERT_EQ(windows.alerts.size(), 1u);
        EXPECT_EQ(windows.alerts[0].first, c.title);
        std::string const& text = windows.alerts[0].second;
        EXPECT_NE(text.find(cacheHome + "/zarvelin/logincontroller"), std::string::npos) << text;
        EXPECT_EQ(text.find("enrol"), std::string::npos) << text;
        std::vector<ReceivedAnswer> const received = answers.answers();
        ASSERT_EQ(received.size(), answered + 1);
        EXPECT_EQ(received.back().cancelType, ePipe_CancelType_Held);
        // The held job's line says the cause the alert opens with.
        EXPECT_EQ(text.rfind(received.back().reason + "\n", 0), 0u) << text;
        EXPECT_TRUE(job.IsMarkedForRemoval());
    }
}

// The job's thread logs in while the message reader reads the last job's
// account and the menu logs out: every shared value goes through a lock
// (the thread sanitizer build checks it).
TEST_F(UnsetJobTest, JobMessageReaderAndLogoutShareTheLoginSafely)
{
    // Three threads touch the login state at once. The job thread logs in as user0 to user399 and
    // asks about the time-out. The reader copies the last job account, and the main thread logs
    // out and polls until the job thread ends.
    constexpr int kRounds = 400;
    auto const job = makeJob("acct");
    std::atomic<bool> stop{false};
    std::thread jobThread([&] {
        for (int n = 0; n < kRounds; ++n) {
            job->SetLogin(cfText(("user" + std::to_string(n)).c_str()).get(), CFSTR("dpt"));
            // Time-outs of 5 and 0 alternate, so zero's rule of keeping the time-out last given is
            // exercised under contention.
            job->IsLoginRequired(n % 2 == 0 ? 5 : 0);
        }
        stop = true;
    });
    std::thread reader([&] {
        while (!stop) {
            zvCFRef const name = zvCopyLastJobAccountName();
            if (name) {
                // Any name the reader sees must start with "user", whole and never half written. A
                // null name, seen before the first login, is skipped.
                EXPECT_EQ(utf8Of(name.get()).rfind("user", 0), 0u);
            }
        }
    });
    while (!stop) {
        ZVPrintJob::Logout();
        ZVPrintJob::zvIsLoggedIn();
    }
    jobThread.join();
    reader.join();
    // Logout never clears the last job account, so the final name is user399, the last round's.
    EXPECT_EQ(utf8Of(zvCopyLastJobAccountName().get()), "user" + std::to_string(kRounds - 1));
    job->SetLogin(cfText("last").get(), CFSTR("dpt"));
    EXPECT_TRUE(ZVPrintJob::zvIsLoggedIn());
    // The last round passed 0 and the one before it passed 5, so zero keeps 5. The clock has not
    // moved since the login, so no new login is needed.
    EXPECT_FALSE(job->IsLoginRequired(0));
}

} // namespace
