// Which certificate of an accounting server the login controller accepts:
// pinned on first use per server name, an administrator's fingerprint in
// root's preferences first; made-up fingerprints, a private product tree.
#include "ZVAccountingCertificates.h"
#include "SuiteRoot.h"
#include "TempDir.h"
#include "ZVCertificateFingerprint.h"
#include "ZVPathRoot.h"
#include "ZVZarvelinOfficePrefs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

std::string const kOld(64, 'A');
std::string const kNew(64, 'B');

class AccountingCertificatesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { root.set(); }
    static void TearDownTestSuite() { root.reset(); }
    void SetUp() override { setPrefs("", 0644); }
    void TearDown() override { setPrefs("", 0644); }

    static void setPrefs(std::string const& text, mode_t mode)
    {
        std::string const path = zvRootedPath("/Library/Application Support/Zarvelin/ZarvelinOfficePrefs");
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::remove(path);
        zvtest::writeFile(path, text);
        ::chmod(path.c_str(), mode);
        ZVZarvelinOfficePrefs::zvReadPrefsFile();
    }

    static inline zvtest::SuiteRoot root;
    zvtest::TempDir state;
    std::string const pins = state.file("zarvelin/accounting-certificates");
};

TEST_F(AccountingCertificatesTest, TheFirstCertificateIsPinnedPerServerAndAnotherIsRefused)
{
    ZVAccountingCertificates certificates(pins);
    EXPECT_TRUE(certificates.Accept("yal.example", kOld));
    EXPECT_TRUE(certificates.Accept("yal.example", kOld));
    EXPECT_TRUE(certificates.Accept("other.example", kNew)) << "each server name has its own pin";
    EXPECT_EQ(certificates.Refused("yal.example"), "");

    EXPECT_FALSE(certificates.Accept("yal.example", kNew));
    EXPECT_EQ(certificates.Refused("yal.example"), kNew);
    EXPECT_FALSE(certificates.Accept("yal.example", ""));
    // A later process reads the same pins.
    ZVAccountingCertificates later(pins);
    EXPECT_FALSE(later.Accept("yal.example", kNew));
    EXPECT_TRUE(later.Accept("yal.example", kOld));
    EXPECT_EQ(later.Refused("yal.example"), "");

    struct stat info
    {
    };
    ASSERT_EQ(::stat(pins.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(state.file("zarvelin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// The administrator's fingerprint wins over the pin, both ways, but only
// from a preferences file that root alone may write.
TEST_F(AccountingCertificatesTest, AnAdministratorsFingerprintWinsOnlyFromRootsOwnPreferences)
{
    struct Case
    {
        char const* name;
        std::string prefs;
        mode_t mode;
        bool oldAccepted, newAccepted;
    } const cases[] = {
        {"none", "", 0644, true, false},
        {"the new one, written with colons",
         "AccountingServerCertificate.yal.example = " + std::string(31, 'b') + ":" + std::string(33, 'b') + "\n", 0644,
         false, true},
        {"the new one, in a file others may write", "AccountingServerCertificate.yal.example = " + kNew + "\n", 0666,
         true, false},
        {"another server's", "AccountingServerCertificate.other.example = " + kNew + "\n", 0644, true, false},
        {"no fingerprint", "AccountingServerCertificate.yal.example = not-hex\n", 0644, true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(pins);
        setPrefs("", 0644);
        ZVAccountingCertificates certificates(pins);
        ASSERT_TRUE(certificates.Accept("yal.example", kOld)) << "pinned first";
        setPrefs(c.prefs, c.mode);
        EXPECT_EQ(certificates.Accept("yal.example", kOld), c.oldAccepted);
        EXPECT_EQ(certificates.Accept("yal.example", kNew), c.newAccepted);
    }
}

TEST(CertificateFingerprint, WrittenFormsAreNormalisedAndOthersRefused)
{
    std::string const hex = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
    std::string const upper = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";
    struct Case
    {
        std::string text, normalised;
    } const cases[] = {
        {hex, upper},
        {"00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF", upper},
        {" " + hex + "\n", upper},
        {hex.substr(2), ""},
        {hex + "00", ""},
        {hex.substr(1) + "g", ""},
        {"", ""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(zvNormalizedFingerprint(c.text), c.normalised) << c.text;
    // SHA-256 of "abc", a known answer.
    EXPECT_EQ(zvCertificateFingerprint("abc"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    EXPECT_EQ(zvCertificateFingerprint(""), "");
}

// What an administrator compares: the fingerprint in groups of four, and
// the subject's name with the control characters a server put in it (an
// escape sequence, a C1 control, a line end) shown as "?", so that they
// cannot steer the terminal. Text that is no certificate gives nothing.
TEST(CertificateFingerprint, ACertificateIsSummedUpAsPeopleCompareIt)
{
    // Self-signed, its common name "sfs\x1b[2J\u009b31m.example\r\n".
    std::string const certificate =
        "MIIBLzCB1aADAgECAgEBMAoGCCqGSM49BAMCMCExHzAdBgNVBAMMFnNmcxtbMkrCmzMxbS5leGFtcGxlDQowHhcNMjYwMTAxMDAwMDAwWhcN"
        "MzUxMjMwMDAwMDAwWjAhMR8wHQYDVQQDDBZzZnMbWzJKwpszMW0uZXhhbXBsZQ0KMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEhyy28cCw"
        "2v8WiURoLbHliTLa/d/joqbNqE7HNg3CRcbgCYGLWYlCRTEevj75LPLhMteKD69JPVjTpZZ9HxlEOjAKBggqhkjOPQQDAgNJADBGAiEAvish"
        "op7iQBUCgH2PwAvFDEOJTk4yTxx+HARwlVydA2wCIQD0zJ2hPUqShEsKN3z5hqz7xw2owhXS/Z0c3OHXPLmYhw==";
    ZVCertificateSummary const summary = zvCertificateSummary(certificate);
    EXPECT_EQ(summary.fingerprint, "071217C215B27E8893AE2CC3F3924339061E71D0030FA9606A1AE03816086845");
    EXPECT_EQ(summary.subject, "sfs?[2J?31m.example??");
    EXPECT_EQ(zvGroupedFingerprint(summary.fingerprint),
              "0712 17C2 15B2 7E88 93AE 2CC3 F392 4339 061E 71D0 030F A960 6A1A E038 1608 6845");
    for (std::string const& none : {std::string(), std::string("not base64!"), std::string("YWJj")}) {
        ZVCertificateSummary const nothing = zvCertificateSummary(none);
        EXPECT_EQ(nothing.fingerprint + nothing.subject, "") << none;
    }
}

} // namespace
