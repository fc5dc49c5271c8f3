/*
 * Checks the security helpers: AES encryption against the openssl command, the error texts each
 * failure throws, zeroing memory, file ownership and mode changes, reading UTF-8 from a CFString,
 * and the machine serial number. failureOf turns a thrown runtime_error into its text, so most
 * cases compare the exact message. The ownership and serial-number tests skip parts that need
 * root, and the serial test runs a child as nobody to check that an ordinary user gets the same
 * answer.
 */
#include "ZVMacHelpers.h"
#include "AssertZeroMem.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVCoreTestSupport.h"
#include "zvCFRef.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The text of the runtime_error body throws; "" when it throws none.
template <class Body>
std::string failureOf(Body const& body)
{
    try {
        body();
    } catch (std::runtime_error const& error) {
        return error.what();
    }
    return "";
}

zvCFRef<SecKeyRef> aesKey(std::string const& bytes)
{
    zvCFRef<CFDataRef> const data(zvCFAssume, CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>(bytes.data()),
                                                           static_cast<CFIndex>(bytes.size())));
    return zvCFRef<SecKeyRef>(zvCFAssume, VNTZVCoreMac::CreateCryptoKeyAES(data.get()));
}

TEST(ZVMacHelpers, AESMatchesOpenSSLEncWithAZeroIV)
{
    std::string const key = "0123456789abcdef0123456789abcdef";
    zvCFRef<SecKeyRef> const secKey = aesKey(key);
    zvtest::TempDir dir;
    std::string keyHex;
    // Builds the key's hex form one nibble at a time, high nibble first, as openssl's -K expects.
    for (unsigned char c : key)
        keyHex += "0123456789abcdef"[c >> 4], keyHex += "0123456789abcdef"[c & 15];
    struct Case
    {
        std::string plain;
        std::size_t cipherSize;
    } const cases[] = {{.plain = "hello", .cipherSize = 16}, {.plain = "sixteen bytes!!!", .cipherSize = 32}};
    for (Case const& c : cases) {
        std::string buffer = c.plain;
        VNTZVCoreMac::encrypt_buffer(buffer, secKey.get());
        EXPECT_EQ(buffer.size(), c.cipherSize) << c.plain;
        zvtest::writeFile(dir.file("plain"), c.plain);
        zvtest::ProgramRun const enc =
            zvtest::runProgram({"openssl", "enc", "-aes-256-cbc", "-K", keyHex, "-iv", std::string(32, '0'), "-in",
                                dir.file("plain"), "-out", dir.file("cipher")});
        ASSERT_EQ(enc.status, 0) << enc.out;
        EXPECT_EQ(buffer, zvtest::readAll(dir.file("cipher"))) << c.plain;
        VNTZVCoreMac::decrypt_buffer(buffer, secKey.get());
        EXPECT_EQ(buffer, c.plain);
    }
}

TEST(ZVMacHelpers, AESFailuresSayWhatFailed)
{
    std::string empty;
    // An empty buffer returns before the key is checked, so a null key does not throw here.
    VNTZVCoreMac::encrypt_buffer(empty, nullptr);
    EXPECT_EQ(empty, "");
    EXPECT_EQ(failureOf([] { VNTZVCoreMac::CreateCryptoKeyAES(nullptr); }), "dataCryptoKey is null");
    // rfind with position 0 tests for a prefix: only the start of the message is fixed.
    EXPECT_EQ(failureOf([] { aesKey("short"); }).rfind("SecKeyCreateFromData() failed. error: An AES key", 0), 0u);
    std::string buffer = "x";
    EXPECT_EQ(failureOf([&] { VNTZVCoreMac::encrypt_buffer(buffer, nullptr); }), "cryptoKey is null");
    zvCFRef<SecKeyRef> const key = aesKey(std::string(32, 'k'));
    buffer = std::string(16, 'z');
    EXPECT_EQ(failureOf([&] {
                  VNTZVCoreMac::decrypt_buffer(buffer, key.get());
              }).rfind("SecTransformExecute() failed - can't decrypt. error: ", 0),
              0u);
    // A failed decryption leaves the buffer as it was.
    EXPECT_EQ(buffer, std::string(16, 'z'));
}

TEST(ZVMacHelpers, ZeroMemClearsTheWholeRange)
{
    char bytes[10] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
    VNTZVCore::AssertZeroMem{bytes, sizeof bytes}.zero_mem();
    EXPECT_EQ(std::string(bytes, sizeof bytes), std::string(10, '\0'));
    // A null pointer is accepted without throwing, even with a non-zero length.
    EXPECT_NO_THROW((VNTZVCore::AssertZeroMem{nullptr, 10}.zero_mem()));
}

TEST(ZVMacHelpers, SystemCallFailuresEndWithTheirErrno)
{
    zvtest::TempDir dir;
    std::string const missing = dir.file("missing");
    struct Case
    {
        std::function<void()> body;
        std::string text;
    } const cases[] = {
        {[] {
             errno = EACCES;
             // The message ends with the errno set just before the call: EACCES is 13.
             VNTZVCoreMac::throw_if_true(true, "it failed");
         },
         "it failed errno=13"},
        {[&] { VNTZVCoreMac::change_file_access(missing, 0600); }, "chmod() failed. chmod='" + missing + "' errno=2"},
        {[&] { VNTZVCoreMac::change_file_owner(missing, "root", "root"); },
         "chown() failed. user='root' group='root' errno=2"},
        {[&] { VNTZVCoreMac::change_file_owner(missing, "zv-no-such-user", "root"); },
         "user 'zv-no-such-user' not found - getpwnam() failed. errno=0"},
        {[&] { VNTZVCoreMac::change_file_owner(missing, "root", "zv-no-such-group"); },
         "group 'zv-no-such-group' not found - getgrnam() failed. errno=0"},
        {[] { VNTZVCoreMac::throw_if_true(false, "never"); }, ""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(failureOf(c.body), c.text);
}

// Files meant for administrators name the group "admin"; they get the
// local administrators' group instead of failing for a group that is not.
TEST(ZVMacHelpers, AdministratorsGroupIsTheLocalOne)
{
    group const* local = ::getgrnam("sudo");
    // Without root, or without a sudo group on the machine, the test is skipped.
    if (::geteuid() != 0 || local == nullptr)
        GTEST_SKIP() << "needs root and the sudo group";
    gid_t const expected = local->gr_gid;
    zvtest::TempDir dir;
    std::string const file = dir.file("credentials");
    // creat returns an open descriptor, which is closed at once.
    ASSERT_EQ(::close(::creat(file.c_str(), 0600)), 0);
    VNTZVCoreMac::change_file_owner(file, "root", "admin");
    struct stat info
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, expected);
}

TEST(ZVMacHelpers, UTF8TextComesWholeInSteps)
{
    std::string const longText = std::string(150, 'a') + "\xc3\xa9\xe2\x82\xac" + std::string(120, 'z');
    // Covers an empty string, a short one and one of several hundred bytes with multi-byte
    // characters.
    for (std::string const& text : {std::string(), std::string("plain"), longText}) {
        zvCFRef<CFStringRef> const string(zvCFAssume,
                                          CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8));
        // Starting from "stale" shows that the output is replaced and not appended to.
        std::string out = "stale";
        EXPECT_TRUE(VNTZVCoreMac::GetUTF8String(string.get(), out));
        EXPECT_EQ(out, text);
    }
    std::string untouched = "kept";
    // A null string returns false and leaves the output untouched.
    EXPECT_FALSE(VNTZVCoreMac::GetUTF8String(nullptr, untouched));
    EXPECT_EQ(untouched, "kept");
    EXPECT_EQ(VNTZVCoreMac::GetErrorDescription(nullptr), "");
}

std::string serialText()
{
    zvCFRef<CFStringRef> const serial(zvCFAssume, VNTZVCoreMac::CopyMachineSerialNumber());
    std::string text;
    VNTZVCoreMac::GetUTF8String(serial.get(), text);
    return text;
}

TEST(ZVMacHelpers, SerialNumberIsTheMachineIdWhoeverAsks)
{
    std::string const machineId = zvtest::readAll("/etc/machine-id");
    ASSERT_FALSE(machineId.empty());
    std::string const mine = serialText();
    // The serial is the machine-id file's first line, without its newline.
    EXPECT_EQ(mine, machineId.substr(0, machineId.find('\n')));
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to ask as an ordinary user too";
    zvtest::TempDir dir;
    // Mode 0777 lets the child, running as nobody, write its answer into the folder.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    std::string const answer = dir.file("serial");
    EXPECT_EQ(zvtest::runAsNobody({},
                                  [&] {
                                      zvtest::writeFile(answer, serialText());
                                      return 0;
                                  }),
              0);
    EXPECT_EQ(zvtest::readAll(answer), mine);
}

TEST(ZVMacHelpers, NoSerialNumberIsAFailure)
{
    zvtest::TempDir dir;
    // Points the helper at a file in the temporary folder; on the first pass that file does not
    // exist, and on the second it holds only white space.
    zvtest::ScopedEnv id("ZV_MACHINE_ID_FILE", dir.file("machine-id").c_str());
    for (char const* content : {static_cast<char const*>(nullptr), " \n"}) {
        if (content != nullptr)
            zvtest::writeFile(dir.file("machine-id"), content);
        EXPECT_EQ(failureOf([] { serialText(); }), "can't load machine serial number - serialNumberAsCFString is null");
    }
}

} // namespace
