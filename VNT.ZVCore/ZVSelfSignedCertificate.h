#pragma once
// The DER pieces of the service's self-signed X.509 v3 certificate: serial
// number 42, SHA-256 with RSA, one common name as issuer and subject, 30
// years of validity, key usage digitalSignature and extended key usage
// serverAuth, both critical. Pure functions over bytes; std::runtime_error
// for input they cannot encode.
#include <ctime>
#include <string>

namespace VNTZVCore::ZVSelfSignedCertificate {

// The shortest form: one byte under 128, 0x81 and one byte under 256, else
// 0x82 and two bytes.
std::string DerLength(std::size_t length);
// Always 0x82 and two bytes: for the certificate's outer parts, which are
// never shorter than 256 bytes (so this is their shortest form too).
std::string DerLongLength(std::size_t length);

// One commonName attribute, tagged PrintableString whatever it holds.
std::string Name(std::string const& commonName);
// From now to the same moment 30 years on; 29 February ends on 28
// February when the end year has none. Years before 2050 as UTCTime, later
// ones as GeneralizedTime.
std::string Validity(std::tm const& nowUTC);
// From a DER SubjectPublicKeyInfo of a 2048-bit RSA key as exported.
std::string SubjectPublicKeyInfo(std::string const& exportedPublicKey);
std::string TBSCertificate(std::string const& name, std::string const& validity, std::string const& publicKeyInfo);
std::string Certificate(std::string const& tbsCertificate, std::string const& signature);

} // namespace VNTZVCore::ZVSelfSignedCertificate
