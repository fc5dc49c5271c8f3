/*
 * Tests the DER pieces of the self-signed certificate builder and the finished certificate. The
 * length encoders, the validity period and the subject name are compared byte for byte with
 * literal encodings. The SignedCertificate fixture generates one 2048-bit RSA pair for the suite.
 * Each built certificate is written to a file and read back by the openssl command-line tool and
 * by a Python script using the cryptography package, which also verifies the signature with the
 * key the certificate carries. The utc helper builds the fixed times passed in as now.
 */
#include "ZVSelfSignedCertificate.h"
#include "CFNumber.h"
#include "SecItem.h"
#include "TempDir.h"
#include "ZVCoreTestSupport.h"
#include "ZVSecureTransportHelper.h"
#include "zvCFRef.h"

#include <gtest/gtest.h>

namespace {

namespace der = VNTZVCore::ZVSelfSignedCertificate;

// std::tm counts years from 1900 and months from 0, so utc(2024, 6, 15, ...) stores tm_year 124
// and tm_mon 5. All other fields stay zero.
std::tm utc(int year, int month, int day, int hour, int minute, int second)
{
    std::tm at{};
    at.tm_year = year - 1900;
    at.tm_mon = month - 1;
    at.tm_mday = day;
    at.tm_hour = hour;
    at.tm_min = minute;
    at.tm_sec = second;
    return at;
}

TEST(ZVSelfSignedCertificate, LengthsAreShortBelow128AndTwoBytesFrom128)
{
    // Expected values are built with explicit sizes because a plain literal such as "\x82\x00\x00"
    // would stop at its first NUL byte.
    struct Case
    {
        std::size_t length;
        std::string shortOrLong;
        std::string alwaysLong;
    } const cases[] = {
        {.length = 0, .shortOrLong = std::string(1, '\0'), .alwaysLong = std::string("\x82\x00\x00", 3)},
        {.length = 127, .shortOrLong = "\x7F", .alwaysLong = std::string("\x82\x00\x7F", 3)},
        {.length = 128, .shortOrLong = "\x81\x80", .alwaysLong = std::string("\x82\x00\x80", 3)},
        {.length = 255, .shortOrLong = "\x81\xFF", .alwaysLong = std::string("\x82\x00\xFF", 3)},
        {.length = 256, .shortOrLong = std::string("\x82\x01\x00", 3), .alwaysLong = std::string("\x82\x01\x00", 3)},
        {.length = 0x1234, .shortOrLong = "\x82\x12\x34", .alwaysLong = "\x82\x12\x34"},
    };
    // DerLength picks the shortest form while DerLongLength always gives three bytes. For 0x1234
    // both give 0x82 0x12 0x34, and for 127 they differ: one byte versus three.
    for (Case const& c : cases) {
        EXPECT_EQ(der::DerLength(c.length), c.shortOrLong) << c.length;
        EXPECT_EQ(der::DerLongLength(c.length), c.alwaysLong) << c.length;
    }
    // 0x10000 needs more than two length bytes, which neither form supports, so it throws.
    EXPECT_THROW(der::DerLength(0x10000), std::runtime_error);
}

// The end is thirty years on. 29 February 2024 ends on 28 February 2054 because 2054 has no 29
// February. Ends in 2049 keep the 13-character two-digit-year form, while 2050 switches to the
// 15-character four-digit-year form.
TEST(ZVSelfSignedCertificate, ValidityRunsThirtyYearsInTheRightTimeForms)
{
    struct Case
    {
        char const* name;
        std::tm now;
        std::string times;
    } const cases[] = {
        {"2024: UTCTime, then GeneralizedTime in 2054", utc(2024, 6, 15, 12, 34, 56),
         "\x17\x0D"
         "240615123456Z"
         "\x18\x0F"
         "20540615123456Z"},
        {"29 February ends on 28 February", utc(2024, 2, 29, 23, 59, 59),
         "\x17\x0D"
         "240229235959Z"
         "\x18\x0F"
         "20540228235959Z"},
        {"an end in 2049 stays UTCTime", utc(2019, 1, 2, 3, 4, 5),
         "\x17\x0D"
         "190102030405Z"
         "\x17\x0D"
         "490102030405Z"},
        {"an end in 2050 is GeneralizedTime", utc(2020, 2, 29, 0, 0, 0),
         "\x17\x0D"
         "200229000000Z"
         "\x18\x0F"
         "20500228000000Z"},
    };
    // The expected value is a sequence header with a one-byte length, then both times. For the
    // first case the length is 2+13+2+15 = 32, and for the 2049 case 2+13+2+13 = 30.
    for (Case const& c : cases)
        EXPECT_EQ(der::Validity(c.now), '\x30' + std::string(1, static_cast<char>(c.times.size())) + c.times) << c.name;
}

TEST(ZVSelfSignedCertificate, ALongHostNameUsesTheLongLengthFormAtEveryLevel)
{
    std::string const host(130, 'h');
    // Text, attribute sequence, RDN set and name each use the long form.
    std::size_t const attribute = 5 + 3 + 130;
    // Counting the literal gives 5 bytes of attribute identifier and 3 of text header (0x13 0x81
    // and the length), so attribute = 138. Wrapping adds 3 bytes per level, giving 141 for the set
    // and 144 for the name. All reach 128, so every header needs 0x81. char(144) keeps the low
    // byte 0x90.
    std::string const expected = std::string("\x30\x81") + char(attribute + 6) + "\x31\x81" + char(attribute + 3) +
                                 "\x30\x81" + char(attribute) + "\x06\x03\x55\x04\x03\x13\x81" + char(130) + host;
    EXPECT_EQ(der::Name(host), expected);
    // With the one-letter host everything is short form: 5+2+1 = 8, then 10 and 12, matching 0x08,
    // 0x0A and 0x0C.
    EXPECT_EQ(der::Name("a"), std::string("\x30\x0C\x31\x0A\x30\x08\x06\x03\x55\x04\x03\x13\x01"
                                          "a"));
}

// One 2048-bit pair for every certificate these tests build.
class SignedCertificate : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        int const bits = 2048;
        // The dictionary asks SecKeyGeneratePair for an RSA key of 2048 bits; the CFNumber holds
        // the bit count.
        zvCFRef<CFNumberRef> const size(zvCFAssume, CFNumberCreate(nullptr, kCFNumberIntType, &bits));
        void const* keys[] = {kSecAttrKeyType, kSecAttrKeySizeInBits};
        void const* values[] = {kSecAttrKeyTypeRSA, size.get()};
        zvCFRef<CFDictionaryRef> const parameters(zvCFAssume, CFDictionaryCreate(nullptr, keys, values, 2,
                                                                                 &kCFTypeDictionaryKeyCallBacks,
                                                                                 &kCFTypeDictionaryValueCallBacks));
        // On failure the ASSERT only ends SetUpTestSuite, leaving both keys null.
        ASSERT_EQ(SecKeyGeneratePair(parameters.get(), &publicKey, &privateKey), errSecSuccess);
        CFDataRef exported = nullptr;
        ASSERT_EQ(SecItemExport(publicKey, kSecFormatOpenSSL, 0, nullptr, &exported), errSecSuccess);
        // The bytes are copied into the std::string, so the CFData can be released at once.
        exportedPublicKey.assign(reinterpret_cast<char const*>(CFDataGetBytePtr(exported)),
                                 static_cast<std::size_t>(CFDataGetLength(exported)));
        CFRelease(exported);
    }
    static void TearDownTestSuite()
    {
        CFRelease(publicKey);
        CFRelease(privateKey);
    }

    static inline SecKeyRef publicKey = nullptr;
    static inline SecKeyRef privateKey = nullptr;
    static inline std::string exportedPublicKey;
    zvtest::TempDir dir;
};

// Reads the certificate with Python's cryptography: checks its signature
// with its own key and prints serial, dates, issuer == subject and the name.
// (A common name past 64 characters only draws a warning, silenced.)
constexpr char kPythonCheck[] = R"(import sys
from cryptography import x509
from cryptography.hazmat.primitives.asymmetric import padding
c = x509.load_der_x509_certificate(open(sys.argv[1], 'rb').read())
c.public_key().verify(c.signature, c.tbs_certificate_bytes, padding.PKCS1v15(), c.signature_hash_algorithm)
cn = c.subject.get_attributes_for_oid(x509.NameOID.COMMON_NAME)[0].value
print(c.serial_number, c.not_valid_before_utc.isoformat(), c.not_valid_after_utc.isoformat(),
      c.issuer == c.subject, len(cn), cn[:8])
)";

TEST_F(SignedCertificate, ParsesWithOpenSSLAndPythonAndVerifiesWithItsOwnKey)
{
    struct Case
    {
        char const* name;
        std::tm now;
        std::string host;
        std::string openssl; // what openssl prints of the dates
        std::string python;
    } const cases[] = {
        {"made in 2024", utc(2024, 6, 15, 12, 34, 56), "print-01.example",
         "notBefore=Jun 15 12:34:56 2024 GMT\nnotAfter=Jun 15 12:34:56 2054 GMT\n",
         "42 2024-06-15T12:34:56+00:00 2054-06-15T12:34:56+00:00 True 16 print-01\n"},
        {"made on 29 February", utc(2024, 2, 29, 8, 0, 1), "leap",
         "notBefore=Feb 29 08:00:01 2024 GMT\nnotAfter=Feb 28 08:00:01 2054 GMT\n",
         "42 2024-02-29T08:00:01+00:00 2054-02-28T08:00:01+00:00 True 4 leap\n"},
        {"a 130-character host name", utc(2024, 1, 2, 3, 4, 5), std::string(130, 'h'),
         "notBefore=Jan  2 03:04:05 2024 GMT\nnotAfter=Jan  2 03:04:05 2054 GMT\n",
         "42 2024-01-02T03:04:05+00:00 2054-01-02T03:04:05+00:00 True 130 hhhhhhhh\n"},
    };
    for (Case const& c : cases) {
        // A null logger is passed, and the same key pair is used for every case.
        std::string const certificate =
            VNTZVCore::BuildSelfSignedCertificate(nullptr, privateKey, exportedPublicKey, c.host, c.now);
        std::string const file = dir.file("certificate.der");
        // Every case overwrites the same file, so each tool reads only the current certificate.
        zvtest::writeFile(file, certificate);
        zvtest::ProgramRun const openssl =
            zvtest::runProgram({"openssl", "x509", "-inform", "DER", "-in", file, "-noout", "-startdate", "-enddate"});
        EXPECT_EQ(openssl.status, 0) << c.name << openssl.out;
        EXPECT_EQ(openssl.out, c.openssl) << c.name;
        zvtest::ProgramRun const python =
            zvtest::runProgram({ZV_TEST_PYTHON, "-W", "ignore", "-c", kPythonCheck, file});
        EXPECT_EQ(python.status, 0) << c.name << python.out;
        EXPECT_EQ(python.out, c.python) << c.name;
    }
}

TEST_F(SignedCertificate, TwoCertificatesShareSerialIssuerAndSubject)
{
    std::tm const now = utc(2024, 6, 15, 12, 0, 0);
    std::string const first = VNTZVCore::BuildSelfSignedCertificate(nullptr, privateKey, exportedPublicKey, "a", now);
    std::string const second = VNTZVCore::BuildSelfSignedCertificate(nullptr, privateKey, exportedPublicKey, "a", now);
    // PKCS #1 v1.5 signatures are deterministic: the same input gives the same bytes.
    EXPECT_EQ(first, second);
    // The three bytes end in 0x2A, which is 42, the serial the Python check prints for every
    // certificate.
    EXPECT_NE(first.find(std::string("\x02\x01\x2A", 3)), std::string::npos);
    // Dropping the first byte breaks the exported key's outer structure, so it must be rejected by
    // throwing.
    EXPECT_THROW(der::SubjectPublicKeyInfo(exportedPublicKey.substr(1)), std::runtime_error);
}

} // namespace
