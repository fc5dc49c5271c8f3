#include "BackendTestSupport.h"
#include "TraceFileFixture.h"
#include "ZVPathRoot.h"
#include "ZVStringConv.h"
#include "ZVZarvelinOfficePrefs.h"
#include "zvCFRef.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zvtest::checkArgs;
using zvtest::TestBackend;

struct URICase
{
    char const* uri;
    char const* failure; // the trace that says why, or null for a URI that parses
    std::wstring address, port, printer, queue, manufacturer, model, hold;
};

class DeviceURITest : public zvtest::TraceFileTest
{
protected:
    void expectFields(TestBackend const& b, URICase const& c)
    {
        EXPECT_EQ(b.m_wstrPrinterIPAddres, c.address) << c.uri;
        EXPECT_EQ(b.m_wstrPrinterPort, c.port) << c.uri;
        EXPECT_EQ(b.m_wsPrinterName, c.printer) << c.uri;
        EXPECT_EQ(b.m_wstrQueueName, c.queue) << c.uri;
        EXPECT_EQ(b.m_wstrPrinterManufacturer, c.manufacturer) << c.uri;
        EXPECT_EQ(b.m_wstrPrinterModel, c.model) << c.uri;
        EXPECT_EQ(b.m_wstrHoldPortOpen, c.hold) << c.uri;
    }
};

TEST_F(DeviceURITest, FieldsAreSplitAndDecodedOrTheMissingPartIsNamed)
{
    URICase const cases[] = {
        {"zvpmon://10.0.0.5:9100/Office%20Printer//HP/LaserJet%204/0", nullptr, L"10.0.0.5", L"9100", L"Office Printer",
         L"", L"HP", L"LaserJet 4", L"0"},
        // The port and the last field are taken as they are.
        {"zvpmon://%31%30.0.0.5:%39100/P%E2%82%AC/lp%2Fq/H/M/%31/x", nullptr, L"10.0.0.5", L"%39100", L"P\u20AC",
         L"lp/q", L"H", L"M", L"%31/x"},
        {"zvpmon://://///", nullptr, L"", L"", L"", L"", L"", L"", L""},
        {"ZVPMON://h:515/P/lp/H/M/1", nullptr, L"h", L"515", L"P", L"lp", L"H", L"M", L"1"},
        // Another backend's URI, even of the same length, is not read.
        {"lpd-xxxx:h:515/P/lp/H/M/1", "szDeviceURI does not begin with zvpmon:// - exiting.", L"", L"", L"", L"", L"",
         L"", L""},
        {"socket://h:9100/P//H/M/0", "szDeviceURI does not begin with zvpmon:// - exiting.", L"", L"", L"", L"", L"",
         L"", L""},
        // A failure keeps what was parsed before it.
        {"zvpmon://10.0.0.5:515/P1/lpq/HP/M1", "Can't get Model - exiting.", L"10.0.0.5", L"515", L"P1", L"lpq", L"HP",
         L"", L""},
        {"zvpmon://h:1/P/q/HP", "Can't get Manufacturer - exiting.", L"h", L"1", L"P", L"q", L"", L"", L""},
        {"zvpmon://h:1/P", "Can't get PrinterName - exiting.", L"h", L"1", L"", L"", L"", L"", L""},
        {"zvpmon://h:9100", "Can't get Port - exiting.", L"h", L"", L"", L"", L"", L"", L""},
        {"zvpmon://10.0.0.5", "Can't get Printer IP - exiting.", L"", L"", L"", L"", L"", L"", L""},
        {"zvpmon://", "szDeviceURI is too short.", L"", L"", L"", L"", L"", L"", L""},
        {"zvpmon://%FF:1/P/q/H/M/0", "Can't unescape Printer IP - exiting.", L"", L"", L"", L"", L"", L"", L""},
        {"zvpmon://h:1/P/%ZZ/H/M/0", "Can't unescape QueueName - exiting.", L"h", L"1", L"P", L"", L"", L"", L""},
    };
    for (URICase const& c : cases) {
        TestBackend backend;
        EXPECT_EQ(backend.zvGetMacPrinterInfo(c.uri), c.failure == nullptr) << c.uri;
        expectFields(backend, c);
        if (c.failure != nullptr) {
            EXPECT_TRUE(zvtest::traceHas(lines(), c.failure)) << c.uri;
        }
    }
    TestBackend backend;
    EXPECT_FALSE(backend.zvGetMacPrinterInfo(nullptr));
    EXPECT_TRUE(zvtest::traceHas(lines(), "szDeviceURI is NULL - exiting."));
}

// "user:password@" has no place in this URI form; its password lands in
// the port field, and neither the URI nor the field trace may show it.
TEST_F(DeviceURITest, APasswordInTheURINeverReachesTheTrace)
{
    TestBackend backend;
    EXPECT_TRUE(backend.zvGetMacPrinterInfo("zvpmon://jdoe:s3cret@10.0.0.5:9100/P1//HP/M1/0"));
    EXPECT_EQ(backend.m_wstrPrinterPort, L"s3cret@10.0.0.5:9100");
    EXPECT_TRUE(zvtest::traceHas(lines(), "szDeviceURI='zvpmon://jdoe:***@10.0.0.5:9100/P1//HP/M1/0'."));
    EXPECT_TRUE(zvtest::traceHas(lines(), "m_wstrPrinterPort='***@10.0.0.5:9100'."));
    EXPECT_EQ(zvtest::readAll(path).find("s3cret"), std::string::npos);
}

using zvtest::kBackendURI;

// A password that holds quotes or "/" spreads over the fields after the
// port; each field that holds a piece of it is traced masked, up to the
// "@" that closes it, wherever the job's arguments trace it.
TEST_F(DeviceURITest, APasswordWithQuotesOrSlashesNeverReachesTheTrace)
{
    struct Case
    {
        char const* uri;
        char const* secret;
        std::vector<char const*> traced;
    } const cases[] = {
        {"zvpmon://jdoe:it'sS3cr3t@10.0.0.5:9100/P1//HP/M1/0",
         "S3cr3t",
         {"szDeviceURI='zvpmon://jdoe:***@10.0.0.5:9100/P1//HP/M1/0'.", "m_wstrPrinterPort='***@10.0.0.5:9100'.",
          "m_wsPrinterName='P1'."}},
        {"zvpmon://jdoe:Sl/ash/edPw@10.0.0.5:9100/P1//HP/M1/0",
         "edPw",
         {"szDeviceURI='zvpmon://jdoe:***@10.0.0.5:9100/P1//HP/M1/0'.", "m_wstrPrinterPort='***'.",
          "m_wsPrinterName='***'.", "m_wstrQueueName='***@10.0.0.5:9100'.", "printer='***'",
          "m_wstrPrinterManufacturer='P1'.", "m_wstrHoldPortOpen='HP/M1/0'."}},
    };
    for (Case const& c : cases) {
        TestBackend backend;
        // The password makes the port no number: the job is refused once
        // the arguments are traced.
        EXPECT_FALSE(checkArgs(backend, {c.uri, "7", "jdoe", "Report", "1", ""})) << c.uri;
        EXPECT_EQ(backend.status.text(), "ERROR: The device URI's port is not a number from 1 to 65535\n") << c.uri;
        for (char const* line : c.traced)
            EXPECT_TRUE(zvtest::traceHas(lines(), line)) << line;
        EXPECT_EQ(zvtest::readAll(path).find(c.secret), std::string::npos) << c.uri;
    }
}

TEST(CupsArguments, AUserNameThatDoesNotDecodeWholeCancelsTheJob)
{
    struct Case
    {
        char const* user;
        char const* title;
    } const cases[] = {
        {"al\xFFice", "Report"},
        {"root", "@user:al\xC3 Report"},
        {"root", "@user:\xED\xA0\x80"
                 "bob Report"},
    };
    for (Case const& c : cases) {
        TestBackend backend;
        EXPECT_TRUE(checkArgs(backend, {kBackendURI, "7", c.user, c.title, "1", ""})) << c.title;
        EXPECT_EQ(backend.status.text(), "ERROR: The job's user name is not valid UTF-8\n") << c.title;
        EXPECT_EQ(backend.Run(), kZVCupsExitCancelJob) << c.title;
    }
    // A title that does not decode whole is no reason to refuse.
    TestBackend backend;
    ASSERT_TRUE(checkArgs(backend, {kBackendURI, "7", "root", "@user:bob R\xE9sum\xE9", "1", ""}));
    EXPECT_EQ(backend.m_wstrUserName, L"bob");
    EXPECT_EQ(backend.m_wstrDocumentTitle, L"R\uFFFDsum\uFFFD");
}

// The daemon and the printer take the port and the hold-port-open flag as
// they are: a value out of range is refused with the job's arguments.
TEST(CupsArguments, ThePortAndTheHoldFlagMustBeInRange)
{
    struct Case
    {
        char const* uri;
        char const* status; // empty: accepted
    } const cases[] = {
        {"zvpmon://10.0.0.5:9100/P1//HP/M1/0", ""},
        {"zvpmon://10.0.0.5:65535/P1//HP/M1/1", ""},
        {"zvpmon://10.0.0.5:1/P1//HP/M1/true", ""},
        {"zvpmon://10.0.0.5:/P1//HP/M1/", ""},
        // What the set-up utility writes for an LPR queue.
        {"zvpmon://10.0.0.9:0/Laser%201/raw///false", ""},
        {"zvpmon://10.0.0.5:9100/P1//HP/M1/Y", ""},
        {"zvpmon://10.0.0.5:99999/P1//HP/M1/0", "ERROR: The device URI's port is not a number from 1 to 65535\n"},
        {"zvpmon://10.0.0.5:65536/P1//HP/M1/0", "ERROR: The device URI's port is not a number from 1 to 65535\n"},
        {"zvpmon://10.0.0.5:0/P1//HP/M1/0", "ERROR: The device URI's port is not a number from 1 to 65535\n"},
        // Raw TCP reads the number the text begins with.
        {"zvpmon://10.0.0.5:9101tail/P1//HP/M1/0", ""},
        {"zvpmon://10.0.0.5:000009100/P1//HP/M1/0", ""},
        {"zvpmon://10.0.0.5:x91/P1//HP/M1/0", "ERROR: The device URI's port is not a number from 1 to 65535\n"},
        {"zvpmon://10.0.0.5:-1/P1//HP/M1/0", "ERROR: The device URI's port is not a number from 1 to 65535\n"},
        {"zvpmon://10.0.0.5:99999999999999999999999/P1//HP/M1/0",
         "ERROR: The device URI's port is not a number from 1 to 65535\n"},
        {"zvpmon://10.0.0.5:9100/P1//HP/M1/7",
         "ERROR: The device URI's hold-port-open field is not one of 0, 1, false, true, N or Y\n"},
        {"zvpmon://10.0.0.5:9100/P1//HP/M1/0/x",
         "ERROR: The device URI's hold-port-open field is not one of 0, 1, false, true, N or Y\n"},
        {"http://10.0.0.5:9100/P1//HP/M1/0", "ERROR: The device URI does not have the form "
                                             "zvpmon://address:port/printer/queue/manufacturer/model/hold-port-open\n"},
    };
    for (Case const& c : cases) {
        TestBackend backend;
        EXPECT_EQ(checkArgs(backend, {c.uri, "7", "jdoe", "Report", "1", ""}), *c.status == '\0') << c.uri;
        EXPECT_EQ(backend.status.text(), c.status) << c.uri;
    }
}

TEST(CupsArguments, CountsOtherThanOneSixOrSevenGetTheUsageLine)
{
    for (int count : {0, 2, 3, 4, 5, 8, 9}) {
        TestBackend backend;
        std::vector<std::string> args(static_cast<std::size_t>(count), "x");
        EXPECT_FALSE(checkArgs(backend, args)) << count;
        EXPECT_EQ(backend.status.text(), "Usage: zvpmon job-id user title copies options [file]\n") << count;
        EXPECT_FALSE(backend.m_bDiscovery);
    }
    TestBackend discovery;
    EXPECT_TRUE(checkArgs(discovery, {"zvpmon"}));
    EXPECT_TRUE(discovery.m_bDiscovery);
    EXPECT_EQ(discovery.status.text(), "");
}

TEST(CupsArguments, AnUnparsableDeviceURIFailsWithAnErrorLineNotTheUsageLine)
{
    TestBackend backend;
    EXPECT_FALSE(checkArgs(backend, {"zvpmon://10.0.0.5:515/P1/lpq/HP/M1", "1", "jdoe", "T", "1", ""}));
    EXPECT_EQ(backend.status.text(), "ERROR: The device URI does not have the form "
                                     "zvpmon://address:port/printer/queue/manufacturer/model/hold-port-open\n");
}

TEST(CupsArguments, JobFieldsComeFromTheirPlaces)
{
    TestBackend withFile;
    ASSERT_TRUE(
        checkArgs(withFile, {kBackendURI, "42", "jdoe", "Report", "3", "job-priority=50", "/var/spool/d00042-001"}));
    EXPECT_EQ(withFile.m_ulSpoolerJobId, 42ul);
    EXPECT_EQ(withFile.m_wstrUserName, L"jdoe");
    EXPECT_EQ(withFile.m_wstrDocumentTitle, L"Report");
    EXPECT_STREQ(withFile.m_pszJobOptions, "job-priority=50");
    EXPECT_EQ(withFile.m_wstrPrintFile, L"/var/spool/d00042-001");
    EXPECT_EQ(withFile.m_wsPrinterName, L"P1");

    // A job id that does not convert is no error: it becomes 0.
    for (char const* jobId : {"abc", "0", "-1", "99999999999999999999999"}) {
        TestBackend stdinJob;
        ASSERT_TRUE(checkArgs(stdinJob, {kBackendURI, jobId, "jdoe", "Report", "1", ""})) << jobId;
        EXPECT_EQ(stdinJob.m_ulSpoolerJobId, 0ul) << jobId;
        EXPECT_EQ(stdinJob.m_wstrPrintFile, L"");
    }
}

// Submitted by root, who may name the job's user.
TEST(CupsArguments, TitleRulesSetTitleAndUser)
{
    struct Case
    {
        char const* title;
        std::wstring user, document;
    } const cases[] = {
        {"smbprn.00000042 Quarterly report", L"root", L"Quarterly report"},
        {"smbprn.00000042 ", L"root", L""},
        {"smbprn.0000004x Report", L"root", L"smbprn.0000004x Report"},
        {"smbprn.00000042Report", L"root", L"smbprn.00000042Report"},
        // Digits of other scripts are not Samba's.
        {"smbprn.0000004\xD9\xA0 Report", L"root", L"smbprn.0000004\u0660 Report"},
        {"@user:jdoe Budget.xls", L"jdoe", L"Budget.xls"},
        {"@user:jdoe", L"jdoe", L""},
        {"@user: Budget.xls", L"root", L" Budget.xls"},
        {"@user:", L"", L""},
        {"Report @user:jdoe x", L"root", L"Report @user:jdoe x"},
        // The Samba prefix goes first, then the user rule sees the rest.
        {"smbprn.00000007 @user:jdoe Plan", L"jdoe", L"Plan"},
    };
    for (Case const& c : cases) {
        TestBackend backend;
        ASSERT_TRUE(checkArgs(backend, {kBackendURI, "7", "root", c.title, "1", ""})) << c.title;
        EXPECT_EQ(backend.m_wstrUserName, c.user) << c.title;
        EXPECT_EQ(backend.m_wstrDocumentTitle, c.document) << c.title;
    }
}

class TitleUserTest : public zvtest::TraceFileTest
{
protected:
    void TearDown() override
    {
        zvtest::writePrefs("");
        zvtest::TraceFileTest::TearDown();
    }
};

// Anyone may put "@user:" into a title; only root and the submitting
// services the administrator lists speak for another user with it.
TEST_F(TitleUserTest, OnlyRootAndListedSubmittersNameTheJobsUser)
{
    struct Case
    {
        char const* prefs;
        char const* submitter;
        bool honoured;
    } const cases[] = {
        {"", "alice", false},
        {"", "root", true},
        {"", "lp", false},
        {"TitleUserSubmitters = lp, printsvc\n", "lp", true},
        {"TitleUserSubmitters = lp, printsvc\n", "printsvc", true},
        {"TitleUserSubmitters = lp, printsvc\n", "www-data", false},
        {"TitleUserSubmitters = lp, printsvc\n", "alice", false},
        // Names are whole: neither a part nor another case counts.
        {"TitleUserSubmitters = lpadmin,Root\n", "lp", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.prefs) + c.submitter);
        zvtest::writePrefs(c.prefs);
        auto const tracedBefore = static_cast<std::ptrdiff_t>(lines().size());
        TestBackend backend;
        ASSERT_TRUE(checkArgs(backend, {kBackendURI, "7", c.submitter, "@user:daemon Budget.xls", "1", ""}));
        std::wstring const submitter = A2Wstring(c.submitter);
        EXPECT_EQ(backend.m_wstrUserName, c.honoured ? L"daemon" : submitter);
        EXPECT_EQ(backend.m_wstrDocumentTitle, c.honoured ? L"Budget.xls" : L"@user:daemon Budget.xls");
        std::string const refused =
            "CUPS user '" + std::string(c.submitter) +
            "' is not allowed to name the job's user: the title stays whole and the user stands.";
        std::vector<zvtest::TraceLine> const traced = lines();
        EXPECT_EQ(zvtest::traceHas({traced.begin() + tracedBefore, traced.end()}, refused), !c.honoured);
    }
}

// cupsd vouches for the CUPS user only on a queue whose operation policy
// authenticates the submitter; elsewhere it takes any requesting-user-name,
// "root" too. So "@user:" counts only there and only from root or a listed
// submitter; in every other case the user stands, the title stays whole and,
// where the administrator lets such a job go on, one "WARNING:" line says
// why. Every job costs one question.
TEST_F(TitleUserTest, OnlyAnAuthenticatedSubmitterNamesTheJobsUser)
{
    std::string const notListed =
        "only root and the submitters listed in TitleUserSubmitters may name the job's user\n";
    auto const unchecked = [](char const* policy) {
        return "the queue's printer-op-policy is '" + std::string(policy) +
               "', not 'authenticated', so cupsd did not check who submitted the job\n";
    };
    std::string const unread = "the queue's printer-op-policy could not be read\n";
    struct Case
    {
        char const* policy; // "" for an answer without one
        char const* submitter;
        char const* title;
        std::wstring user, document;
        std::string reason; // after the warning's common start; empty: no line
    } const cases[] = {
        {"authenticated", "root", "@user:daemon Budget.xls", L"daemon", L"Budget.xls", ""},
        {"authenticated", "printsvc", "@user:daemon Budget.xls", L"daemon", L"Budget.xls", ""},
        {"authenticated", "alice", "@user:daemon Budget.xls", L"alice", L"@user:daemon Budget.xls", notListed},
        {"default", "root", "@user:daemon Budget.xls", L"root", L"@user:daemon Budget.xls", unchecked("default")},
        {"default", "printsvc", "@user:daemon", L"printsvc", L"@user:daemon", unchecked("default")},
        {"default", "alice", "@user:daemon Budget.xls", L"alice", L"@user:daemon Budget.xls", notListed},
        // An answer without a policy counts as no authentication.
        {"", "root", "@user:daemon Budget.xls", L"root", L"@user:daemon Budget.xls", unread},
        {"", "printsvc", "@user:daemon Budget.xls", L"printsvc", L"@user:daemon Budget.xls", unread},
        // Policy names are whole and exact.
        {"Authenticated", "root", "@user:daemon x", L"root", L"@user:daemon x", unchecked("Authenticated")},
        {"authenticated-local", "root", "@user:daemon x", L"root", L"@user:daemon x", unchecked("authenticated-local")},
        // Without the tag at the start there is nothing to ignore.
        {"default", "root", "Budget.xls", L"root", L"Budget.xls", ""},
        {"default", "root", "Report @user:daemon", L"root", L"Report @user:daemon", ""},
        {"", "alice", "Budget.xls", L"alice", L"Budget.xls", ""},
    };
    // Where the job is held instead, its one line says why: the title
    // stays whole, the user stands and nothing is added.
    for (bool const trustAll : {true, false}) {
        zvtest::writePrefs(std::string("TitleUserSubmitters = printsvc\n") +
                           (trustAll ? "TrustUnauthenticatedQueues = true\n" : ""));
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(c.policy) + " / " + c.submitter + " / " + c.title +
                         (trustAll ? " / trusted" : ""));
            TestBackend backend;
            backend.policyAnswer = zvtest::named(c.policy);
            ASSERT_TRUE(checkArgs(backend, {kBackendURI, "7", c.submitter, c.title, "1", ""}));
            bool const held = !trustAll && std::string_view(c.policy) != "authenticated";
            EXPECT_EQ(backend.m_wstrUserName, c.user);
            EXPECT_EQ(backend.m_wstrDocumentTitle, c.document);
            EXPECT_EQ(backend.status.text(), c.reason.empty() || held
                                                 ? std::string()
                                                 : "WARNING: @user: in the title is ignored and the job prints as '" +
                                                       std::string(c.submitter) + "': " + c.reason);
            EXPECT_EQ(backend.policyQuestions, 1);
        }
    }
}

// Under a policy that authenticates, a job cupsd took before the queue
// last changed, or on another destination, is not one it checked under
// that policy: root's "@user:" is ignored (and the job held) as on a queue
// that does not authenticate.
TEST_F(TitleUserTest, ATitleUserCountsOnlyForAJobAcceptedUnderThePolicyAsItStands)
{
    std::string const floor2 = "ipp://localhost/printers/Floor_2";
    struct Case
    {
        std::int64_t created;
        char const* submittedTo;
        bool honoured;
    } const cases[] = {
        {1001, "ipp://localhost/printers/Floor_2", true},
        {1000, "ipp://localhost/printers/Floor_2", false},
        {1001, "ipp://localhost/printers/Floor_3", false},
    };
    for (bool const trustAll : {true, false}) {
        zvtest::writePrefs(trustAll ? "TrustUnauthenticatedQueues = true\n" : "");
        for (Case const& c : cases) {
            SCOPED_TRACE(std::to_string(c.created) + c.submittedTo + (trustAll ? " / trusted" : ""));
            TestBackend backend;
            backend.policyAnswer = zvtest::named("authenticated");
            backend.policyAnswer.changed = 1000;
            backend.policyAnswer.schedulerStarted = 900;
            backend.policyAnswer.job = {ZVPolicyReply::kPolicy, {c.created, c.submittedTo, floor2, "root"}, {}};
            ASSERT_TRUE(checkArgs(backend, {kBackendURI, "7", "root", "@user:daemon Budget.xls", "1", ""}));
            EXPECT_EQ(backend.m_wstrUserName, c.honoured ? L"daemon" : L"root");
            EXPECT_EQ(backend.m_wstrDocumentTitle, c.honoured ? L"Budget.xls" : L"@user:daemon Budget.xls");
            bool const warned = trustAll && !c.honoured;
            EXPECT_EQ(backend.status.text(),
                      warned ? "WARNING: @user: in the title is ignored and the job prints as 'root': the job was "
                               "accepted before the queue's settings last changed, or on another destination, so "
                               "cupsd did not check who submitted it under the settings it has now\n"
                             : "");
        }
    }
}

// The keys that widen trust count only from a file that nobody but root
// could have written; any other file trusts nobody, and the first refusal
// after a read says why.
TEST_F(TitleUserTest, TrustedAccountListsCountOnlyFromAFileRootAloneMayWrite)
{
    struct Case
    {
        mode_t mode;
        char const* owner;
        bool trusted;
    } const cases[] = {
        {0644, "root", true},  {0600, "root", true},    {0664, "root", false},
        {0646, "root", false}, {0644, "nobody", false},
    };
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving the file to root and to nobody needs root";
    std::string const prefs = zvRootedPath("/Library/Application Support/Zarvelin/ZarvelinOfficePrefs");
    std::string const refused = "' sets TitleUserSubmitters but is not owned by root and writable only by its "
                                "owner; no account is trusted from it.";
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + c.owner);
        std::filesystem::remove(prefs); // writing anew gives the file to root
        zvtest::writePrefs(
            "TitleUserSubmitters = lp\nLocalServiceAccounts = daemon\nTrustUnauthenticatedQueues = true\n");
        ASSERT_EQ(::chmod(prefs.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(prefs.c_str(), ::getpwnam(c.owner)->pw_uid, 0), 0);
        ZVZarvelinOfficePrefs::zvReadPrefsFile();
        auto const tracedBefore = static_cast<std::ptrdiff_t>(lines().size());

        TestBackend backend;
        backend.policyAnswer = zvtest::named("authenticated");
        ASSERT_TRUE(checkArgs(backend, {kBackendURI, "7", "lp", "@user:daemon Budget.xls", "1", ""}));
        EXPECT_EQ(backend.m_wstrUserName, c.trusted ? L"daemon" : L"lp");
        EXPECT_EQ(ZVZarvelinOfficePrefs::zvGetLocalServiceAccounts().contains("daemon"), c.trusted);
        EXPECT_EQ(ZVZarvelinOfficePrefs::zvGetTitleUserSubmitters().empty(), !c.trusted);
        EXPECT_EQ(ZVZarvelinOfficePrefs::zvGetTrustUnauthenticatedQueues(), c.trusted);

        std::vector<zvtest::TraceLine> const traced = lines();
        auto const warnings = std::ranges::count_if(traced.begin() + tracedBefore, traced.end(), [&](auto const& l) {
            return l.message.find(refused) != std::string::npos;
        });
        EXPECT_EQ(warnings, c.trusted ? 0 : 1);
    }
    std::filesystem::remove(prefs);
}

std::string cfText(CFStringRef string)
{
    char buffer[256] = {};
    CFStringGetCString(string, buffer, sizeof buffer, kCFStringEncodingUTF8);
    return buffer;
}

TEST(AppleJobAttributes, ApplicationNameIsTheOptionValueUpToAnUnquotedBlank)
{
    struct Case
    {
        char const* options;
        char const* application; // null: the caller's value stays
    } const cases[] = {
        {"com.apple.print.JobInfo.PMApplicationName='Text Edit' job-priority=50", "'Text Edit'"},
        {"job-priority=50 com.apple.print.JobInfo.PMApplicationName=TextEdit", "TextEdit"},
        {"com.apple.print.JobInfo.PMApplicationName= TextEdit", ""},
        {"com.apple.print.JobInfo.PMApplicationName=", ""},
        {"com.apple.print.JobInfo.PMApplicationName='Never closed", "'Never closed"},
        {"com.apple.print.JobInfo.PMApplicationName=Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"com.apple.print.JobInfo.PMApplicationName", nullptr},
        {"job-priority=50", nullptr},
        {nullptr, nullptr},
    };
    for (Case const& c : cases) {
        TestBackend backend;
        backend.m_pszJobOptions = c.options;
        CFStringRef application = nullptr;
        backend.zvParseAppleJobAttributes(application);
        zvCFRef const owner(zvCFAssume, application);
        if (c.application == nullptr) {
            EXPECT_EQ(application, nullptr) << c.options;
            continue;
        }
        ASSERT_NE(application, nullptr) << c.options;
        EXPECT_EQ(cfText(application), c.application);
    }
}

} // namespace
