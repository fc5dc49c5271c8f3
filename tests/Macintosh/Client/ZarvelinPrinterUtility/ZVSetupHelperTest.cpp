// The setup helper, the one program of the set-up utility that runs as
// root: what it refuses (and then changes nothing), and how it rewrites the
// shared preferences of a product tree of its own.
#include "ChildProcess.h"
#include "ScopedEnv.h"
#include "ShippedKeys.h"
#include "TempDir.h"
#include "ZVSetupHelperClient.h"
#include "ZVSetupRequest.h"
#include "ZVSharedEngineKeysNotice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using zvtest::ChildResult;
using zvtest::TempDir;

// Relative to the tree root; prefs() resolves it under the test's own root folder, which the
// helper is pointed at through ZV_ROOT.
constexpr char kPrefs[] = "Library/Application Support/Zarvelin/ZarvelinOfficePrefs";
// Sixty-four hexadecimal digits in upper case: the form the parse test expects a fingerprint to
// end up in, whether it was given with colons or without, in either case.
constexpr char kFingerprint[] = "0A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4E5F60718293A4B5C6D7E8F9";
// Enough of a printer description to pass the PPD check, so each add-queue refusal below fails on
// the one value under test; the "no printer description" case gives a shell line instead.
constexpr char kPPD[] = "*PPD-Adobe: \"4.3\"\n*ModelName: \"Generic\"\n";

// Each test gets a fresh root tree and a work folder for the helper's standard input; CUPS_SERVER
// names a socket path that does not exist, so a queue request reaches no scheduler.
class SetupHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Running the helper and the chown calls below need root; without it the test body is
        // skipped rather than failed.
        if (::geteuid() != 0)
            GTEST_SKIP() << "the helper runs as root";
        // The preferences folder is made before each test, so writeFile(prefs(), ...) finds its
        // parent.
        std::filesystem::create_directories(std::filesystem::path(prefs()).parent_path());
    }

    // The helper run as root with input on its standard input; its queue
    // tool reaches no scheduler.
    ChildResult run(std::vector<std::string> const& args, std::string const& input = {}) const
    {
        // Input goes through a file, so an empty string gives the helper empty input instead of
        // the test runner's own standard input.
        zvtest::writeFile(work.file("input"), input);
        // In the sh -c script $0 is the helper's path and "$@" the request words appended after
        // it; exec makes the helper itself the process whose exit status and output runChild
        // returns.
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" < '" + work.file("input") + "'",
                                         ZV_SETUP_HELPER};
        argv.insert(argv.end(), args.begin(), args.end());
        return zvtest::runChild(argv.front(), argv);
    }

    std::string prefs() const { return root.file(kPrefs); }

    // Declared before rootSetting: members are built in declaration order, and rootSetting reads
    // root.path() when it is built.
    TempDir root;
    TempDir work;
    zvtest::ScopedEnv rootSetting{"ZV_ROOT", root.path().c_str()};
    zvtest::ScopedEnv noScheduler{"CUPS_SERVER", "/nonexistent/cups.sock"};
};

TEST_F(SetupHelperTest, ABadValueIsRefusedInOneLineAndNothingIsWritten)
{
    // Every refusal must leave these bytes as they are, which the loop checks after each case.
    std::string const stored = "DNSMachineID = ws.example\n";
    zvtest::writeFile(prefs(), stored);
    struct Case
    {
        char const* name;
        std::vector<std::string> args;
        std::string input;
        char const* why;
    } const cases[] = {
        {"queue name with a slash",
         {"add-queue", "a/b", "zvpmon://10.0.0.5:515/Laser/lpq///false", "Laser"},
         kPPD,
         "the queue name is not 1 to 127 letters, digits and underscores"},
        {"URI with a line break",
         {"add-queue", "Laser", "zvpmon://10.0.0.5:515/Laser\nlpq", "Laser"},
         kPPD,
         "the device URI is not a zvtrans:// or zvpmon:// address of printable characters"},
        {"URI of another backend",
         {"add-queue", "Laser", "file:///etc/shadow", "Laser"},
         kPPD,
         "the device URI is not a zvtrans:// or zvpmon:// address of printable characters"},
        {"description with a control character",
         {"add-queue", "Laser", "zvtrans://vok/Laser", "La\x1bser"},
         kPPD,
         "the description is not one line of UTF-8 text of at most 255 bytes"},
        {"no printer description",
         {"add-queue", "Laser", "zvtrans://vok/Laser", "Laser"},
         "#!/bin/sh\n",
         "standard input holds no printer description (PPD) file"},
        {"delete with a path",
         {"delete-queue", "../Laser"},
         "",
         "the queue name is not 1 to 127 letters, digits and underscores"},
        {"unknown preference key",
         {"save-preferences", "acct.example"},
         "LocalServiceAccounts = intruder\n",
         "the preference 'LocalServiceAccounts' is not one the set-up utility edits, or its value is not of its "
         "kind"},
        {"value of the wrong kind",
         {"save-preferences", "acct.example"},
         "UseCachedLogin = yes\n",
         "the preference 'UseCachedLogin' is not one the set-up utility edits, or its value is not of its kind"},
        {"server with a space",
         {"save-preferences", "acct example"},
         "",
         "the accounting server is not a host name or address"},
        {"short fingerprint",
         {"accept-certificate", "acct.example", "0A1B"},
         "",
         "the fingerprint is not 64 hexadecimal digits"},
        {"destination a shell would split",
         {"confirm-destination", "Floor_2;reboot'"},
         "",
         "the destination is not a queue or class name"},
        {"destination with a path",
         {"confirm-destination", "../Floor_2"},
         "",
         "the destination is not a queue or class name"},
        {"unknown request", {"run", "/bin/sh"}, "", "unknown request"},
        {"missing argument", {"delete-queue"}, "", "delete-queue takes 1 argument"},
        {"arguments missing", {"accept-certificate", "acct.example"}, "", "accept-certificate takes 2 arguments"},
        {"an argument too many", {"make-product-folder", "/tmp"}, "", "make-product-folder takes no arguments"},
    };
    // A refusal is exit status 2, exactly one line on standard error naming the cause, and nothing
    // on standard output.
    for (Case const& c : cases) {
        ChildResult const result = run(c.args, c.input);
        EXPECT_EQ(result.exitStatus, 2) << c.name;
        EXPECT_EQ(result.err, std::string("ZarvelinSetupHelper: refused: ") + c.why + "; nothing was changed\n")
            << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_EQ(zvtest::readAll(prefs()), stored) << c.name;
    }
}

TEST_F(SetupHelperTest, OnlyRootRunsIt)
{
    // asDesktopUser() gives the prefix that runs a command as an ordinary account; status 1 here
    // is kept apart from the refusal status 2.
    std::vector<std::string> argv = zvtest::asDesktopUser();
    argv.insert(argv.end(), {ZV_SETUP_HELPER, "make-product-folder"});
    ChildResult const result = zvtest::runChild(argv.front(), argv);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "ZarvelinSetupHelper: needs root; the set-up utility starts it through pkexec\n");
}

// Lists that widen whom the backends trust are carried into root's file
// only from a file root alone may have written; the other settings stay.
TEST_F(SetupHelperTest, ARewriteKeepsRootOnlySettingsOnlyFromRootsOwnFile)
{
    // The three lines that widen whom the backends trust; the loop checks each by its key alone.
    std::string const lists = "LocalServiceAccounts = intruder\nTitleUserSubmitters = intruder\n"
                              "AccountingServerCertificate.other.example = " +
                              std::string(kFingerprint) + "\n";
    struct Case
    {
        char const* name;
        uid_t owner;
        mode_t mode;
        bool listsKept;
    } const cases[] = {
        {"root's alone", 0, 0644, true},
        {"another account's", 65534, 0644, false},
        {"root's, but its group may write", 0, 0664, false},
    };
    // Three owner and mode pairs, each with both rewriting requests: six runs, each on a freshly
    // written file.
    for (Case const& c : cases) {
        for (std::vector<std::string> const& args :
             {std::vector<std::string>{"save-preferences", "acct.example"},
              std::vector<std::string>{"accept-certificate", "acct.example", kFingerprint}}) {
            SCOPED_TRACE(std::string(c.name) + ", " + args[0]);
            // Removed first so the file is made anew, then given the case's owner and mode before
            // the helper reads it.
            std::filesystem::remove(prefs());
            // An ordinary setting, which must survive every rewrite whoever owned the old file.
            zvtest::writeFile(prefs(), lists + "LoginAnswerTimeout = 30\n");
            ASSERT_EQ(::chown(prefs().c_str(), c.owner, 0), 0);
            ASSERT_EQ(::chmod(prefs().c_str(), c.mode), 0);
            // For save-preferences the standard input holds the preferences to save;
            // accept-certificate is given the same input.
            ChildResult const result = run(args, "UserIDLabelText = Badge\n");
            EXPECT_EQ(result.exitStatus, 0) << result.err;
            std::string const written = zvtest::readAll(prefs());
            EXPECT_EQ(written.find("LocalServiceAccounts") != std::string::npos, c.listsKept) << written;
            EXPECT_EQ(written.find("TitleUserSubmitters") != std::string::npos, c.listsKept) << written;
            EXPECT_EQ(written.find("AccountingServerCertificate.other.example") != std::string::npos, c.listsKept);
            EXPECT_NE(written.find("LoginAnswerTimeout = 30\n"), std::string::npos) << written;
            // Whatever the old file's owner and mode, the rewritten file is root's with mode 0644.
            EXPECT_EQ(zvtest::modeOf(prefs()), 0644);
            struct stat info
            {
            };
            ASSERT_EQ(::stat(prefs().c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, 0u);
            if (args[0] == "accept-certificate") {
                EXPECT_NE(written.find("AccountingServerCertificate.acct.example = " + std::string(kFingerprint)),
                          std::string::npos);
            } else {
                EXPECT_NE(written.find("UserIDLabelText = Badge\n"), std::string::npos) << written;
                // A saved server name also goes, without a line break, into this VOK file.
                EXPECT_EQ(zvtest::readAll(root.file("Library/Application Support/Zarvelin/VOK/ZVVOKYAL.cfg")),
                          "acct.example");
            }
            // Standard output tells of the dropped lists only in the cases where they were
            // dropped.
            EXPECT_EQ(result.out.find("were left out") != std::string::npos, !c.listsKept) << result.out;
        }
    }
}

TEST_F(SetupHelperTest, TheProductFolderIsMadeWithItsMode)
{
    // With Library gone the helper must make every folder down to Zarvelin; the second call shows
    // an existing folder is not an error.
    std::filesystem::remove_all(root.file("Library"));
    ChildResult const result = run({"make-product-folder"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(zvtest::modeOf(root.file("Library/Application Support/Zarvelin")), 0775);
    EXPECT_EQ(run({"make-product-folder"}).exitStatus, 0) << "a folder that is there is kept";
}

// What the package's postinst says at each install: the keys every copy of
// the package holds, in one line, until the site sets its own; the set-up
// utility's notice is kept to match.
TEST_F(SetupHelperTest, TheKeysCheckSaysShippedKeysOnceAndKeepsTheNotice)
{
    // With the shipped keys in place the check prints the kShipped warning plus a newline, says
    // nothing on standard error, and the utility's notice stands.
    zvtest::installShippedKeys(root.path());
    ChildResult const shipped = run({"check-shared-engine-keys"});
    EXPECT_EQ(shipped.exitStatus, 0) << shipped.err;
    EXPECT_EQ(shipped.out,
              zvSharedEngineKeysWarning(ZVSharedEngineKeysStanding::kShipped, zvSharedEngineKeysPath()) + "\n");
    EXPECT_EQ(shipped.err, "");
    EXPECT_TRUE(zvSharedEngineKeysNoticeStands());

    // Once the site's own keys are installed the check is silent and the notice file is removed.
    zvtest::installShippedKeys(root.path(), zvtest::kSiteEngineKeys);
    ChildResult const site = run({"check-shared-engine-keys"});
    EXPECT_EQ(site.exitStatus, 0) << site.err;
    EXPECT_EQ(site.out + site.err, "");
    EXPECT_FALSE(std::filesystem::exists(zvSharedEngineKeysNoticePath()));
}

// A failed step's exit status names its cause, for the utility to give the
// remedy: the product folder on a file system of its own (a private mount
// namespace) that is full or read-only, or a file where its parent must be.
TEST_F(SetupHelperTest, AFailedStepSaysItsCauseByItsExitStatus)
{
    std::string const folder = root.file("Library/Application Support/Zarvelin");
    // A 16 KiB tmpfs over the folder, filled by dd until the write fails; dd's error is hidden and
    // the trailing ";" runs the helper anyway.
    std::string const full = "mount -t tmpfs -o size=16k tmpfs \"$d\" && "
                             "dd if=/dev/zero of=\"$d/filler\" bs=4k 2>/dev/null; ";
    struct Case
    {
        char const* name;
        std::string prepare; // a shell command run as root over the folder ($d) first
        std::vector<std::string> args;
        int status;
        char const* said;
    } const cases[] = {
        {"a full file system",
         full,
         {"save-preferences", "acct.example"},
         kZVSetupHelperNoSpace,
         "No space left on device"},
        {"a read-only file system",
         "mount -t tmpfs -o ro tmpfs \"$d\"; ",
         {"save-preferences", "acct.example"},
         kZVSetupHelperNotWritable,
         "Read-only file system"},
        {"a file where the folder's parent goes",
         "rm -rf \"${d%/*}\" && touch \"${d%/*}\"; ",
         {"make-product-folder"},
         kZVSetupHelperNoProductFolder,
         "Can't make the product folder"},
        {"the same, as a rewrite finds it",
         "rm -rf \"${d%/*}\" && touch \"${d%/*}\"; ",
         {"save-preferences", "acct.example"},
         kZVSetupHelperNoProductFolder,
         "Can't make the product folder"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root.file("Library"));
        std::filesystem::create_directories(folder);
        zvtest::writeFile(work.file("input"), "UserIDLabelText = Badge\n");
        // unshare -m gives the shell a mount namespace of its own, so the tmpfs mounts vanish with
        // it and never reach the machine; the prepare step runs before exec hands the process to
        // the helper.
        std::vector<std::string> argv = {"unshare",
                                         "-m",
                                         "/bin/sh",
                                         "-c",
                                         "d='" + folder + "'; " + c.prepare + "exec \"$0\" \"$@\" < '" +
                                             work.file("input") + "'",
                                         ZV_SETUP_HELPER};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // The argv front is "unshare", a bare name, so runChild is given it as the program to
        // start.
        ChildResult const result = zvtest::runChild(argv.front(), argv);
        // Each cause has its own status constant, and standard error must also name it in words,
        // such as "No space left on device".
        EXPECT_EQ(result.exitStatus, c.status) << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    }
}

// The forms of the values the utility sends, read without root.
TEST(SetupRequestTest, TheFingerprintIsTakenWithOrWithoutColonsInEitherCase)
{
    // The same 32 bytes as kFingerprint, in lower case with a colon after each pair of digits.
    std::string const colons = "0a:1b:2c:3d:4e:5f:60:71:82:93:a4:b5:c6:d7:e8:f9:0a:1b:2c:3d:4e:5f:60:71:82:93:a4:b5:"
                               "c6:d7:e8:f9";
    for (std::string const& given : {std::string(kFingerprint), colons}) {
        ZVSetupRequest request;
        std::string refusal;
        // The server here is an IPv6 address in brackets with a port; only the fingerprint's form
        // is under test.
        ASSERT_TRUE(zvParseSetupRequest({"accept-certificate", "[fd00::1]:2910", given}, {}, request, refusal))
            << refusal;
        EXPECT_EQ(std::get<ZVAcceptCertificateRequest>(request).fingerprint, kFingerprint);
    }
    ZVSetupRequest request;
    std::string refusal;
    // substr(1) drops the first digit and "+0" appends one, so the digit count stays 64 but every
    // colon now splits a pair ("a:1b:...:f90"), and the value is refused.
    EXPECT_FALSE(zvParseSetupRequest({"accept-certificate", "acct", colons.substr(1) + "0"}, {}, request, refusal));
}

// The names the real lpadmin lets cupsd make, and those it refuses; a
// shell's characters are among the first, since the helper takes its
// words without a shell.
TEST(SetupRequestTest, ADestinationToConfirmIsANameCupsdWouldMake)
{
    // Shell characters such as ";", "$" and "|" are accepted, since the helper passes its words on
    // without a shell.
    struct Case
    {
        std::string name;
        bool accepted;
    } const cases[] = {
        {"Floor_2", true},
        {"x;id", true},
        {"a$b`c|&()<>", true},
        {"[x]*!~%=,:{}@+.-", true},
        {"-x", true},
        {std::string(127, 'a'), true},
        {std::string(128, 'a'), false},
        {"", false},
        {"a?b", false},
        {"a'b", false},
        {"a\"b", false},
        {"a\\b", false},
        {"a#b", false},
        {"a/b", false},
        {"a b", false},
        {"a\tb", false},
        {"a\x7f", false},
    };
    for (Case const& c : cases) {
        ZVSetupRequest request;
        std::string refusal;
        EXPECT_EQ(zvParseSetupRequest({"confirm-destination", c.name}, {}, request, refusal), c.accepted) << c.name;
    }
}

TEST(SetupRequestTest, InputBeyondItsLimitIsRefused)
{
    ZVSetupRequest request;
    std::string refusal;
    // One byte over kZVSetupInputLimit, behind a valid PPD header, so the size alone causes the
    // refusal.
    std::string const large(kZVSetupInputLimit + 1, 'x');
    EXPECT_FALSE(zvParseSetupRequest({"add-queue", "Laser", "zvtrans://vok/Laser", "Laser"}, "*PPD-Adobe:" + large,
                                     request, refusal));
    EXPECT_EQ(refusal, "standard input is larger than 8 MiB");
    // 65537 newlines, one byte over 64 KiB; although the server argument is empty, the refusal
    // given is the size one.
    std::string const preferences(64 * 1024 + 1, '\n');
    EXPECT_FALSE(zvParseSetupRequest({"save-preferences", ""}, preferences, request, refusal));
    EXPECT_EQ(refusal, "the preferences on standard input are larger than 64 KiB");
}

} // namespace
