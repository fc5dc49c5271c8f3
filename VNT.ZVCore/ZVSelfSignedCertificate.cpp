/*
 * Assembles the DER encoding of a self-signed X.509 v3 certificate from fixed byte strings and a
 * few inputs. Name, Validity and SubjectPublicKeyInfo each build one part. TBSCertificate joins
 * those parts with the fixed version, serial number, signature algorithm and extensions, using the
 * one name as both issuer and subject. The signature over those bytes comes from the caller;
 * Certificate wraps the TBS and that signature with the same algorithm identifier. Every length
 * goes through DerLength or DerLongLength, and content over 0xFFFF bytes throws
 * std::runtime_error.
 */
#include "ZVSelfSignedCertificate.h"

#include <cstdio>
#include <stdexcept>

namespace VNTZVCore::ZVSelfSignedCertificate {

namespace {

constexpr int kValidityYears = 30;
// The largest length the two bytes after 0x82 can hold; anything longer throws instead of wrapping
// around.
constexpr std::size_t kMaxLength = 0xFFFF;

// The DER header of a 2048-bit RSA SubjectPublicKeyInfo up to the
// RSAPublicKey: 30 82 01 22, the algorithm identifier, 03 82 01 0F 00.
constexpr char kExportedHeader[] = "\x30\x82\x01\x22\x30\x0D\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01\x05\x00"
                                   "\x03\x82\x01\x0F\x00";
// sizeof counts the literal's terminating NUL, hence the minus one; embedded zero bytes do not cut
// the count short, because sizeof measures the whole array.
constexpr std::size_t kExportedHeaderSize = sizeof kExportedHeader - 1;

// A certificate carries this identifier twice, inside the TBS and after it, and X.509 requires the
// two to be equal, so both places use this one constant.
std::string const kSignatureAlgorithm("\x30\x0D\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0B\x05\x00", 15);
std::string const kRSAEncryption("\x30\x0D\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01\x05\x00", 15);
std::string const kVersion3("\xA0\x03\x02\x01\x02", 5);
std::string const kSerialNumber("\x02\x01\x2A", 3);
std::string const kExtensions("\xA3\x2A\x30\x28"
                              "\x30\x0E\x06\x03\x55\x1D\x0F\x01\x01\xFF\x04\x04\x03\x02\x07\x80"
                              "\x30\x16\x06\x03\x55\x1D\x25\x01\x01\xFF\x04\x0C\x30\x0A\x06\x08\x2B\x06\x01\x05\x05\x07"
                              "\x03\x01",
                              44);

std::string twoByteLength(std::size_t length)
{
    if (length > kMaxLength)
        throw std::runtime_error("DER content too long");
    return std::string{'\x82', static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)};
}

// Tag, shortest length, content: a 5-byte content under tag 0x13 becomes 13 05 followed by the
// five bytes.
std::string element(char tag, std::string const& content)
{
    return tag + DerLength(content.size()) + content;
}

bool isLeap(int year)
{
    // Gregorian rule: 2024 and 2000 are leap years, 2100 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The format strings begin with the DER tag and length bytes, so each result is a whole element: 2
// + 13 characters for UTCTime, 2 + 15 for GeneralizedTime. text has room for the 17 characters and
// snprintf's terminating NUL.
std::string timeOf(int year, std::tm const& at)
{
    char text[24];
    auto const month = static_cast<unsigned>(at.tm_mon + 1);
    auto const day = static_cast<unsigned>(at.tm_mday);
    auto const hour = static_cast<unsigned>(at.tm_hour);
    auto const minute = static_cast<unsigned>(at.tm_min);
    auto const second = static_cast<unsigned>(at.tm_sec);
    if (year < 2050) {
        // Two-digit year: 3 March 2024 at 09:05:00 gives 240303090500Z.
        std::snprintf(text, sizeof text, "\x17\x0D%02u%02u%02u%02u%02u%02uZ", static_cast<unsigned>(year % 100), month,
                      day, hour, minute, second);
        return std::string(text, 15);
    }
    std::snprintf(text, sizeof text, "\x18\x0F%04u%02u%02u%02u%02u%02uZ", static_cast<unsigned>(year), month, day, hour,
                  minute, second);
    return std::string(text, 17);
}

} // namespace

std::string DerLength(std::size_t length)
{
    // Examples: 127 gives the single byte 7F, 200 gives 81 C8, and 300 gives 82 01 2C.
    if (length < 128)
        return std::string(1, static_cast<char>(length));
    // DER wants the shortest form: readers that check refuse 82 00 nn.
    if (length < 256)
        return std::string{'\x81', static_cast<char>(length)};
    return twoByteLength(length);
}

std::string DerLongLength(std::size_t length)
{
    // Three bytes even for small values: 10 gives 82 00 0A.
    return twoByteLength(length);
}

std::string Name(std::string const& commonName)
{
    std::string const attribute = std::string("\x06\x03\x55\x04\x03", 5) + element('\x13', commonName);
    // Nested from the inside out: the attribute in a SEQUENCE, that in a SET, and that in the
    // outer SEQUENCE, each level adding its own tag and length.
    return element('\x30', element('\x31', element('\x30', attribute)));
}

std::string Validity(std::tm const& nowUTC)
{
    // tm_year counts from 1900, so 124 means 2024, and the end year is then 2054.
    int const startYear = nowUTC.tm_year + 1900;
    int const endYear = startYear + kValidityYears;
    std::tm end = nowUTC;
    // Only the year moves, so 29 February would name a day the end year
    // may not have.
    if (end.tm_mon == 1 && end.tm_mday == 29 && !isLeap(endYear))
        end.tm_mday = 28;
    std::string const times = timeOf(startYear, nowUTC) + timeOf(endYear, end);
    // The two times total 30, 32 or 34 bytes, always under 128, so one length byte is the shortest
    // form: 2024 to 2054 gives 15 + 17 = 32.
    return '\x30' + std::string(1, static_cast<char>(times.size())) + times;
}

std::string SubjectPublicKeyInfo(std::string const& exportedPublicKey)
{
    // compare limits the count to what the key holds, so a key shorter than the header compares
    // unequal and throws as well.
    if (exportedPublicKey.compare(0, kExportedHeaderSize, kExportedHeader, kExportedHeaderSize) != 0)
        throw std::runtime_error("The exported public key is not a 2048-bit RSA key");
    // What follows the header is the RSAPublicKey; the leading zero is the BIT STRING's
    // unused-bits count.
    std::string const bits = '\0' + exportedPublicKey.substr(kExportedHeaderSize);
    return element('\x30', kRSAEncryption + element('\x03', bits));
}

std::string TBSCertificate(std::string const& name, std::string const& validity, std::string const& publicKeyInfo)
{
    // X.509 fixes the field order: version, serial, signature algorithm, issuer, validity,
    // subject, key, extensions. Here name fills both issuer and subject.
    std::string const content =
        kVersion3 + kSerialNumber + kSignatureAlgorithm + name + validity + name + publicKeyInfo + kExtensions;
    return '\x30' + DerLongLength(content.size()) + content;
}

std::string Certificate(std::string const& tbsCertificate, std::string const& signature)
{
    // The +1 counts the zero unused-bits byte placed before the signature: a 256-byte signature
    // gives 03 82 01 01 00 followed by the 256 bytes.
    std::string const signatureValue = '\x03' + DerLongLength(signature.size() + 1) + '\0' + signature;
    std::string const content = tbsCertificate + kSignatureAlgorithm + signatureValue;
    return '\x30' + DerLongLength(content.size()) + content;
}

} // namespace VNTZVCore::ZVSelfSignedCertificate
