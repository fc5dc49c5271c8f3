/*
 * Exercises the service-keychain helpers: key-pair generation, building a keychain that holds a
 * self-signed certificate plus its password file, exporting that certificate, importing keys,
 * deleting the keychain and moving unreadable keychains aside. Every test runs in the
 * ServiceKeychain fixture. It makes fresh tmp and work folders, passes tmp to the TMPDIR ScopedEnv
 * and makes work the current folder, so checks that both stay empty catch stray files. One key
 * pair is generated for the whole suite and shared by the tests. Failures are judged by the exact
 * runtime_error text and the last logger record, and log messages are searched for password and
 * private-key bytes.
 */
#include "ZVSecureTransportHelper.h"
#include "RSAKeyPair.h"
#include "ScopedEnv.h"
#include "SecItem.h"
#include "SecTransform.h"
#include "TempDir.h"
#include "ZVCoreTestSupport.h"
#include "zvCFRef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The names in the folder, but . and ..
std::vector<std::string> entriesOf(std::string const& folder)
{
    std::vector<std::string> names;
    // A folder that cannot be opened yields an empty list, exactly as an empty folder does.
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (dirent const* entry = ::readdir(listing))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        ::closedir(listing);
    }
    // readdir returns names in no set order, so sorting lets callers compare against literal
    // vectors such as {"tmp", "victim", "work"}.
    std::sort(names.begin(), names.end());
    return names;
}

mode_t modeOf(std::string const& path)
{
    struct stat info
    {
    };
    // The mask keeps only the permission and setuid/setgid/sticky bits, so a file created 0600
    // compares equal to 0600u. lstat reports a symbolic link itself rather than its target, and a
    // path that cannot be examined gives 0.
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool exists(std::string const& path)
{
    struct stat info
    {
    };
    // lstat is used so a symbolic link counts as existing on its own, whatever it points to.
    return ::lstat(path.c_str(), &info) == 0;
}

std::string hexOf(std::string const& bytes)
{
    std::string hex;
    char digits[3];
    for (unsigned char byte : bytes) {
        // Each byte becomes two lowercase digits, so bytes 0x0A 0xFF give "0aff". The three-char
        // buffer holds both digits plus snprintf's terminating NUL.
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}

// Throws when body does not throw std::runtime_error with exactly this text.
template <class Body>
void expectFailure(Body const& body, std::string const& text)
{
    // If the body returns normally, a non-fatal failure is recorded. A runtime_error with other
    // text fails the EXPECT_EQ. Exceptions of any other type are not caught here and reach gtest.
    try {
        body();
        ADD_FAILURE() << "no exception; expected " << text;
    } catch (std::runtime_error const& error) {
        EXPECT_EQ(std::string(error.what()), text);
    }
}

// One pair for the whole suite: 2048-bit generation is slow.
class ServiceKeychain : public testing::Test
{
protected:
    // Generate receives a null logger here. The pair is kept behind a static pointer so it
    // outlives each test, and TearDownTestSuite frees it.
    static void SetUpTestSuite() { pair = new VNTZVCore::RSAKeyPair(VNTZVCore::RSAKeyPair::Generate(nullptr)); }
    static void TearDownTestSuite() { delete pair; }

    void SetUp() override
    {
        // mkdir fails if the folder already exists, so each test relies on its own fresh TempDir.
        // The member initialisers below have all run before SetUp.
        ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
        // The old working folder is saved so TearDown can return to it. Running inside work lets
        // tests detect files written relative to the current folder.
        ASSERT_NE(::getcwd(oldFolder, sizeof oldFolder), nullptr);
        ASSERT_EQ(::chdir(work.c_str()), 0);
    }
    void TearDown() override
    {
        // Clears any signing failure a test injected, even one that stopped early on a failed
        // assertion, so it cannot leak into later tests.
        SecTransformSetExecuteFailureForTesting(errSecSuccess);
        ASSERT_EQ(::chdir(oldFolder), 0);
    }

    // Reads back whatever GenerateSelfSignedCertificate wrote to the password file.
    std::string password() const { return zvtest::readAll(params.passwordFilePath); }
    // Plain substring search across all record messages; it returns true at the first message
    // containing the secret.
    bool secretIn(std::vector<zvtest::RecordingLogger::Record> const& records, std::string const& secret) const
    {
        for (auto const& record : records)
            if (record.message.find(secret) != std::string::npos)
                return true;
        return false;
    }

    static inline VNTZVCore::RSAKeyPair* pair = nullptr;
    zvtest::TempDir dir;
    // tmp and work are built from dir, so dir must stay declared before them: members initialise
    // in declaration order.
    std::string tmp = dir.file("tmp");
    std::string work = dir.file("work");
    // Declared after tmp so the string it is given is already built.
    zvtest::ScopedEnv tmpdir{"TMPDIR", tmp.c_str()};
    // getcwd returns null for a path longer than this buffer, which fails the ASSERT_NE in SetUp.
    char oldFolder[4096] = {};
    std::shared_ptr<zvtest::RecordingLogger> logger = std::make_shared<zvtest::RecordingLogger>();
    // Both paths sit directly in dir, outside tmp and work, so the empty-folder checks on those
    // two are not affected by them.
    VNTZVCore::KeychainParams params{dir.file("service.keychain"), dir.file("service.keychain.password")};
};

TEST_F(ServiceKeychain, GenerateLeavesNothingBehindAnywhere)
{
    VNTZVCore::RSAKeyPair const generated = VNTZVCore::RSAKeyPair::Generate(logger);
    // The fixed prefix and the 294-byte size pin the form of the exported public key. Differing
    // from the suite pair shows each Generate call makes a new key.
    EXPECT_EQ(generated.publicKey.substr(0, 4), std::string("\x30\x82\x01\x22", 4));
    EXPECT_EQ(generated.publicKey.size(), 294u);
    EXPECT_EQ(generated.privateKey.substr(0, 2), std::string("\x30\x82", 2));
    EXPECT_NE(generated.publicKey, pair->publicKey);
    // Empty tmp (TMPDIR) and work (current folder) show that generation writes no temporary file
    // in either place.
    EXPECT_EQ(entriesOf(tmp), std::vector<std::string>{});
    EXPECT_EQ(entriesOf(work), std::vector<std::string>{});
    EXPECT_TRUE(logger->records.empty());
}

TEST_F(ServiceKeychain, MakesAKeychainWithTheCertificateAndDeletesIt)
{
    VNTZVCore::GenerateSelfSignedCertificate(logger, *pair, params);
    // Both the keychain and the password file must be readable and writable by the owner only.
    EXPECT_EQ(modeOf(params.keychainPath), 0600u);
    EXPECT_EQ(modeOf(params.passwordFilePath), 0600u);
    std::string const secret = password();
    // Each character is checked on its own, so a failure reports the offending code as an int.
    ASSERT_EQ(secret.size(), 32u);
    for (char c : secret)
        EXPECT_TRUE(c >= ' ' && c <= 't') << int(c);

    std::string const pem = VNTZVCore::GetCertificateAsPKCS7String(logger, params);
    // rfind from position 0 acts as a starts-with test for the PEM header.
    EXPECT_EQ(pem.rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
    CFArrayRef items = nullptr;
    zvCFRef<CFDataRef> const pemData(zvCFAssume, CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>(pem.data()),
                                                              static_cast<CFIndex>(pem.size())));
    // No format hints are passed, so SecItemImport must recognise the PEM text itself. The array
    // it returns is owned and later released by owned.
    ASSERT_EQ(SecItemImport(pemData.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, &items), errSecSuccess);
    zvCFRef<CFArrayRef> const owned(zvCFAssume, items);
    auto const certificate = static_cast<SecCertificateRef>(const_cast<void*>(CFArrayGetValueAtIndex(items, 0)));
    zvCFRef<SecKeyRef> key;
    ASSERT_EQ(SecCertificateCopyPublicKey(certificate, key.out()), errSecSuccess);
    zvCFRef<CFDataRef> exported;
    // The key inside the certificate is exported in the same OpenSSL form as the pair. Equality
    // shows the certificate carries the suite's public key.
    ASSERT_EQ(SecItemExport(key.get(), kSecFormatOpenSSL, 0, nullptr, exported.out()), errSecSuccess);
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(CFDataGetBytePtr(exported.get())),
                          static_cast<std::size_t>(CFDataGetLength(exported.get()))),
              pair->publicKey);
    zvCFRef<CFStringRef> const name(zvCFAssume, SecCertificateCopySubjectSummary(certificate));
    // The subject summary must equal the default subject name, which is fetched with a null
    // logger.
    EXPECT_EQ(
        CFStringCompare(name.get(),
                        zvCFRef<CFStringRef>(zvCFAssume, CFStringCreateWithCString(
                                                             nullptr, VNTZVCore::GetDefaultSubjectName(nullptr).c_str(),
                                                             kCFStringEncodingUTF8))
                            .get(),
                        0),
        kCFCompareEqualTo);

    VNTZVCore::DeleteKeychain(logger, params);
    EXPECT_FALSE(exists(params.keychainPath));
    EXPECT_FALSE(exists(params.passwordFilePath));
    // With the keychain gone, a second delete fails when opening the keychain instead of passing
    // silently.
    expectFailure([&] { VNTZVCore::DeleteKeychain(logger, params); }, "SecKeychainOpen failed with error -25294");
}

TEST_F(ServiceKeychain, AFailureLeavesNoKeychainAndNoPasswordFile)
{
    // Target for the planted link. Its content is checked at the end to show nothing was written
    // through the link.
    std::string const victim = dir.file("victim");
    zvtest::writeFile(victim, "untouched");
    struct Case
    {
        char const* name;
        std::function<void()> arrange;
        std::string text;
        bool passwordPathStays; // the planted file is not ours to remove
    } const cases[] = {
        {"signing fails", [] { SecTransformSetExecuteFailureForTesting(errSecAllocate); },
         "Signing the certificate failed with error -108", false},
        {"a link planted as the password file",
         [&] { ASSERT_EQ(::symlink(victim.c_str(), params.passwordFilePath.c_str()), 0); },
         "Failed to create password file due to error 17", true},
        {"a password file already there", [&] { zvtest::writeFile(params.passwordFilePath, "old"); },
         "Failed to create password file due to error 17", true},
    };
    // Each case clears the records, arranges its trap and expects the exact failure text. It then
    // clears the injected signing failure, checks which files remain and checks the last log
    // record. Finally it unlinks the password path so the next case starts clean.
    for (Case const& c : cases) {
        logger->records.clear();
        // An ASSERT inside an arrange lambda returns only from that lambda, not from the test.
        c.arrange();
        expectFailure([&] { VNTZVCore::GenerateSelfSignedCertificate(logger, *pair, params); }, c.text);
        SecTransformSetExecuteFailureForTesting(errSecSuccess);
        EXPECT_FALSE(exists(params.keychainPath)) << c.name;
        EXPECT_EQ(exists(params.passwordFilePath), c.passwordPathStays) << c.name;
        ASSERT_FALSE(logger->records.empty()) << c.name;
        EXPECT_EQ(logger->records.back().message, c.text) << c.name;
        EXPECT_EQ(logger->records.back().severity, VNT::LibraryLogger::ILogger::Error) << c.name;
        // The hex of the first 32 private-key bytes acts as a fingerprint. A hit anywhere in the
        // log would mean key material was traced.
        EXPECT_FALSE(secretIn(logger->records, hexOf(pair->privateKey.substr(0, 32)))) << c.name;
        ::unlink(params.passwordFilePath.c_str());
    }
    // The link was not followed: the file it points to keeps its content.
    EXPECT_EQ(zvtest::readAll(victim), "untouched");
    // Only the fixture's folders and the victim remain, so no keychain, password file or leftover
    // is in dir after any case.
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"tmp", "victim", "work"}))
        << "nothing else left in the folder";
}

TEST_F(ServiceKeychain, ImportUnlocksWithThePasswordFileOnlyWhenLockedAndTracesNoSecret)
{
    VNTZVCore::GenerateSelfSignedCertificate(logger, *pair, params);
    std::string const secret = password();
    // Locked (no reference holds it open): the password file is read; the
    // keys are there already, so the import fails after the unlock.
    expectFailure([&] { pair->ImportToKeychain(logger, params); },
                  "SecItemImport (public key) failed with error -25299");

    // Unlocked through another reference: the password file is not needed.
    zvCFRef<SecKeychainRef> keychain;
    // A second reference opens and unlocks the same keychain with the 32-byte password read
    // earlier. The password file is then removed, so the next import can only succeed because the
    // keychain is already unlocked.
    ASSERT_EQ(SecKeychainOpen(params.keychainPath.c_str(), keychain.out()), errSecSuccess);
    ASSERT_EQ(SecKeychainUnlock(keychain.get(), 32, secret.data(), true), errSecSuccess);
    ASSERT_EQ(::unlink(params.passwordFilePath.c_str()), 0);
    // A new pair is used so its keys are not duplicates of those stored by
    // GenerateSelfSignedCertificate.
    VNTZVCore::RSAKeyPair const other = VNTZVCore::RSAKeyPair::Generate(logger);
    EXPECT_NO_THROW(other.ImportToKeychain(logger, params));

    ASSERT_EQ(SecKeychainLock(keychain.get()), errSecSuccess);
    // Locked again, so the import must read the password file, which is gone: fopen fails with
    // ENOENT (2).
    expectFailure([&] { other.ImportToKeychain(logger, params); }, "fopen failed with error 2");
    // The log must hold records, so the two absence checks below are not passing trivially.
    ASSERT_FALSE(logger->records.empty());
    EXPECT_FALSE(secretIn(logger->records, secret));
    EXPECT_FALSE(secretIn(logger->records, hexOf(other.privateKey.substr(0, 32))));
}

TEST_F(ServiceKeychain, MissingPiecesFailWithTheirOwnTexts)
{
    SecKeychainRef empty = nullptr;
    // A keychain with a 3-byte password and no certificate. Only the file matters, so the
    // reference is released at once.
    ASSERT_EQ(SecKeychainCreate(params.keychainPath.c_str(), 3, "pwd", false, nullptr, &empty), errSecSuccess);
    CFRelease(empty);
    expectFailure([&] { VNTZVCore::GetCertificateAsPKCS7String(logger, params); },
                  "SecItemCopyMatching failed with error -25300");
    // No password file exists, so the unlink of it fails with ENOENT. The keychain file is still
    // gone afterwards, which shows the keychain is removed before the password file.
    expectFailure([&] { VNTZVCore::DeleteKeychain(logger, params); }, "unlink failed with error 2");
    EXPECT_FALSE(exists(params.keychainPath));
}

} // namespace

namespace {

// Each unreadable keychain is kept under a name of its own: a later one
// never replaces an earlier one, and a missing password file is no error.
TEST_F(ServiceKeychain, MovedAsideKeychainsNeverReplaceEachOther)
{
    struct Round
    {
        std::string keychain;
        std::optional<std::string> password;
        std::string suffix;
    };
    // The second round writes no password file. This shows a missing password file is skipped and
    // does not consume a suffix.
    std::vector<Round> const rounds = {
        {"first", std::string("one"), ".unreadable"},
        {"second", std::nullopt, ".unreadable-2"},
        {"third", std::string("three"), ".unreadable-3"},
    };
    for (Round const& round : rounds) {
        // The keychain file is plain text, not a real keychain; MoveKeychainAside only renames it.
        zvtest::writeFile(params.keychainPath, round.keychain);
        if (round.password)
            zvtest::writeFile(params.passwordFilePath, *round.password);
        VNTZVCore::MoveKeychainAside(logger, params);
        EXPECT_FALSE(exists(params.keychainPath));
        EXPECT_FALSE(exists(params.passwordFilePath));
    }
    // Keychains get ".unreadable", then "-2", then "-3" by move count. Password files are numbered
    // by their own count, so "three" from round three lands at ".unreadable-2".
    for (Round const& round : rounds)
        EXPECT_EQ(zvtest::readAll(params.keychainPath + round.suffix), round.keychain) << round.suffix;
    EXPECT_EQ(zvtest::readAll(params.passwordFilePath + ".unreadable"), "one");
    EXPECT_EQ(zvtest::readAll(params.passwordFilePath + ".unreadable-2"), "three");
    // With neither file present, moving aside neither throws nor logs anything.
    VNTZVCore::MoveKeychainAside(logger, params);
    EXPECT_TRUE(logger->records.empty());
}

} // namespace
