#include "ChildProcess.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVFolders.h"
#include "ZVVersion.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using zvtest::ScopedEnv;
using zvtest::TempDir;

constexpr char kTraceFolder[] = "/Library/Application Support/Merux/Kalvenset/Logs/Zarvelin";

std::string readAll(std::string const& path)
{
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// The program in a product tree of its own, its user opening the menu and
// quitting.
class PrinterUtilityProgramTest : public ::testing::Test
{
protected:
    // The program runs as a desktop user: everything of the tree is open
    // to it.
    void SetUp() override
    {
        zvtest::openToEveryone(root.path());
        ASSERT_TRUE(zvMakeFolders(traceFolder, 0777));
        std::ofstream(script) << "wait ZVPrinterUtility\n" << dumpStep << "press quit\n";
    }

    void makeTraceFile() const
    {
        std::ofstream{traceFile};
        std::filesystem::permissions(traceFile, std::filesystem::perms::all & ~std::filesystem::perms::owner_exec &
                                                    ~std::filesystem::perms::group_exec &
                                                    ~std::filesystem::perms::others_exec);
    }

    zvtest::ChildResult run() const
    {
        std::vector<std::string> argv = zvtest::asDesktopUser();
        argv.push_back(ZV_PRINTER_UTILITY);
        return zvtest::runChild(argv.front(), argv);
    }

    TempDir root;
    std::string traceFolder = root.path() + kTraceFolder;
    std::string traceFile = traceFolder + "/ZVPrinterUtil.log";
    std::string script = root.file("user.script");
    std::string dump = root.file("window.json");
    std::string dumpStep = "dump \"" + dump + "\"\n";
    ScopedEnv rootSetting{"ZV_ROOT", root.path().c_str()};
    ScopedEnv backend{"ZV_APPKIT_BACKEND", "headless"};
    ScopedEnv user{"ZV_APPKIT_SCRIPT", script.c_str()};
    ScopedEnv idle{"ZV_APPKIT_IDLE_MS", "5000"};
    // Its terminal lines speak the session's language: English here.
    ScopedEnv language{"LANGUAGE", nullptr};
    ScopedEnv locale{"LC_ALL", "C"};
};

// From a terminal without a display the windows could not be seen: the
// program says so at once and fails, before it traces or starts anything.
TEST_F(PrinterUtilityProgramTest, WithoutADisplayItSaysSoAndFails)
{
    makeTraceFile();
    ScopedEnv const noBackend("ZV_APPKIT_BACKEND", nullptr);
    ScopedEnv const noX("DISPLAY", nullptr);
    ScopedEnv const noWayland("WAYLAND_DISPLAY", "");
    zvtest::ChildResult const result = run();
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"), std::string::npos)
        << result.err;
    EXPECT_EQ(readAll(traceFile), "");
}

TEST_F(PrinterUtilityProgramTest, WithoutItsTraceFileTheProgramTracesNothing)
{
    zvtest::ChildResult const result = run();
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(std::filesystem::is_empty(traceFolder));
}

TEST_F(PrinterUtilityProgramTest, ItsTraceFileSwitchesTracingOn)
{
    makeTraceFile();
    zvtest::ChildResult const result = run();
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::string const trace = readAll(traceFile);
    std::string const folder = std::filesystem::path(ZV_PRINTER_UTILITY).parent_path().string();
    for (std::string const& line : {std::string("ZVPrinterUtility V") + kZVVersion + " started",
                                    "g_lpszLoadPath='" + folder + "'", std::string("ZVPrinterUtilityApp::zvTerminate")})
        EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
}

TEST_F(PrinterUtilityProgramTest, UnknownBackEndEndsTheProgram)
{
    ScopedEnv const unknown("ZV_APPKIT_BACKEND", "no-such-toolkit");
    zvtest::ChildResult const result = run();
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("no-such-toolkit"), std::string::npos) << result.err;
}

// Root never draws on a user's display: started by root without a user to
// go back to, the program refuses before any window or trace.
TEST_F(PrinterUtilityProgramTest, StartedByRootWithoutAnInvokingUserItRefuses)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    makeTraceFile();
    ScopedEnv const noSudo("SUDO_UID", nullptr);
    ScopedEnv const noPkexec("PKEXEC_UID", nullptr);
    zvtest::ChildResult const result = zvtest::runChild(ZV_PRINTER_UTILITY, {ZV_PRINTER_UTILITY});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "ZarvelinPrinterUtility: its windows do not run as root; start it as yourself from the "
                          "desktop's menu or a terminal of your session (it asks for an administrator's password "
                          "when a step needs one)\n");
    EXPECT_EQ(readAll(traceFile), "");
    EXPECT_FALSE(std::filesystem::exists(dump));
}

// Started through sudo or pkexec, it starts again as the user either names,
// before its windows: the window it shows is that user's process's.
TEST_F(PrinterUtilityProgramTest, StartedBySudoOrPkexecItRunsAsTheUserWhoInvokedIt)
{
    passwd const* const nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr)
        GTEST_SKIP() << "needs root and the user nobody";
    std::string const uid = std::to_string(nobody->pw_uid);
    for (char const* elevator : {"SUDO_UID", "PKEXEC_UID"}) {
        std::filesystem::remove(dump);
        ScopedEnv const invoker(elevator, uid.c_str());
        zvtest::ChildResult const result = zvtest::runChild(ZV_PRINTER_UTILITY, {ZV_PRINTER_UTILITY});
        EXPECT_EQ(result.exitStatus, 0) << elevator << ": " << result.err;
        struct stat info
        {
        };
        ASSERT_EQ(::stat(dump.c_str(), &info), 0) << elevator << ": no window shown";
        EXPECT_EQ(info.st_uid, nobody->pw_uid) << elevator;
    }
}

// The certificate command against a TLS server of the test peers: with
// --fingerprint, in any of the forms people write one, only the certificate
// of that fingerprint is accepted; what it accepts or refuses is named in
// groups of four, as the alert shows it. As root, the setup helper beside
// the program writes the preferences.
TEST(PrinterUtilityCertificateCommand, OnlyTheCertificateOfTheFingerprintGivenIsAccepted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the setup helper writes the preferences as root";
    TempDir const dir;
    std::string const peer = ZV_TEST_PEERS_DIR "/tls_peer.py";
    ASSERT_EQ(
        zvtest::runChild(ZV_TEST_PYTHON, {ZV_TEST_PYTHON, "-B", peer, "--make-certs", dir.file("certs")}).exitStatus,
        0);
    zvtest::PeerProcess const server({ZV_TEST_PYTHON, "-B", peer, "--cert-dir", dir.file("certs"), "--cert", "trusted",
                                      "--port", "0", "--ready-file", dir.file("ready")},
                                     dir.file("ready"));
    ASSERT_TRUE(server.ready());
    zvtest::ChildResult const digest =
        zvtest::runChild(ZV_TEST_PYTHON, {ZV_TEST_PYTHON, "-c",
                                          "import hashlib, ssl, sys\n"
                                          "der = ssl.PEM_cert_to_DER_cert(open(sys.argv[1]).read())\n"
                                          "print(hashlib.sha256(der).hexdigest(), end='')",
                                          dir.file("certs/trusted.pem")});
    std::string const served = digest.out; // lower case, ungrouped
    ASSERT_EQ(served.size(), 64u) << digest.err;
    std::string upper = served, grouped, colons;
    for (std::size_t at = 0; at < served.size(); ++at) {
        upper[at] = static_cast<char>(std::toupper(static_cast<unsigned char>(served[at])));
        grouped += (at % 4 == 0 && at > 0 ? " " : "") + upper.substr(at, 1);
        colons += (at % 2 == 0 && at > 0 ? ":" : "") + served.substr(at, 1);
    }
    std::string const address = "127.0.0.1:" + std::to_string(server.port());
    std::string const other(64, 'B');
    std::string const accepted = "Accepted the certificate of " + address + ": SHA-256 " + grouped + "\n";
    struct Case
    {
        char const* name;
        std::vector<std::string> options;
        int status;
        std::string out;
        std::string err;
    };
    for (Case const& c : {
             Case{"another",
                  {"--fingerprint", other},
                  1,
                  "",
                  "ZarvelinPrinterUtility: " + address + " shows a certificate with the SHA-256 fingerprint " +
                      grouped + ", not BBBB BBBB BBBB BBBB BBBB BBBB BBBB BBBB BBBB BBBB BBBB BBBB BBBB BBBB BBBB " +
                      "BBBB: nothing was accepted\n"},
             Case{"none at all",
                  {"--fingerprint", "29:53"},
                  2,
                  "",
                  "ZarvelinPrinterUtility: 29:53 is not a SHA-256 fingerprint: 64 hexadecimal digits, grouped or "
                  "not\n"},
             Case{"grouped, as the alert gives it", {"--fingerprint", grouped}, 0, accepted, ""},
             Case{"lower case with colons", {"--fingerprint", colons}, 0, accepted, ""},
             Case{"none given", {}, 0, accepted, ""},
         }) {
        SCOPED_TRACE(c.name);
        TempDir const root;
        ScopedEnv const rootSetting("ZV_ROOT", root.path().c_str());
        ScopedEnv const language("LANGUAGE", nullptr);
        ScopedEnv const locale("LC_ALL", "C");
        std::vector<std::string> argv{ZV_PRINTER_UTILITY, "--accept-accounting-certificate", address};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        zvtest::ChildResult const result = zvtest::runChild(ZV_PRINTER_UTILITY, argv);
        EXPECT_EQ(result.exitStatus, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        std::string const prefs = readAll(root.path() + "/Library/Application Support/Zarvelin/ZarvelinOfficePrefs");
        EXPECT_EQ(prefs.find("AccountingServerCertificate.127.0.0.1 = " + upper + "\n") != std::string::npos,
                  c.status == 0)
            << prefs;
    }
}

// A server that takes the connection and then lets the TLS handshake stall,
// or sends it a byte now and then so that no wait runs out, is told as
// that, not as a server that showed no certificate: the idle limit ends the
// one, the probe's whole limit the other.
TEST(PrinterUtilityCertificateCommand, AStalledOrDribbledHandshakeIsToldAsSuch)
{
    struct Case
    {
        char const* name;
        std::vector<std::string> serverOptions;
        char const* within;
        std::chrono::seconds longest;
    };
    Case const cases[] = {
        {"stalled", {"--stall-handshake"}, "1 s", std::chrono::seconds(5)},
        {"dribbled", {"--dribble-handshake", "0.3"}, "10 s", std::chrono::seconds(14)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir const dir;
        std::vector<std::string> argv{
            ZV_TEST_PYTHON,   "-B", ZV_TEST_PEERS_DIR "/security_framework.py", "--tls", "--port", "0", "--ready-file",
            dir.file("ready")};
        argv.insert(argv.end(), c.serverOptions.begin(), c.serverOptions.end());
        zvtest::PeerProcess const server(argv, dir.file("ready"));
        ASSERT_TRUE(server.ready());
        TempDir const root;
        ScopedEnv const rootSetting("ZV_ROOT", root.path().c_str());
        ScopedEnv const language("LANGUAGE", nullptr);
        ScopedEnv const locale("LC_ALL", "C");
        std::string const address = "127.0.0.1:" + std::to_string(server.port());
        auto const started = std::chrono::steady_clock::now();
        zvtest::ChildResult const result =
            zvtest::runChild(ZV_PRINTER_UTILITY, {ZV_PRINTER_UTILITY, "--accept-accounting-certificate", address});
        EXPECT_LT(std::chrono::steady_clock::now() - started, c.longest);
        EXPECT_EQ(result.err, "ZarvelinPrinterUtility: can't connect to " + address +
                                  " (the server accepted the connection but did not finish its TLS handshake within " +
                                  c.within + ")\n");
        EXPECT_EQ(result.exitStatus, 1);
    }
}

} // namespace
