#pragma once
// The fingerprint that names a server's certificate to people and in the
// product's settings: the SHA-256 of its DER form as 64 upper-case
// hexadecimal digits.
#include <string>
#include <string_view>

// Empty for no bytes, or when the digest cannot be made.
std::string zvCertificateFingerprint(std::string const& der);
// A fingerprint as people write it ("ab:cd:…", blanks and colons between
// the digits) in that form; empty unless 64 hexadecimal digits remain.
std::string zvNormalizedFingerprint(std::string_view text);
// The fingerprint as an administrator reads it out and compares it: groups
// of four digits parted by spaces (an alert joins them with no-break
// spaces, zvUnbrokenCommand, so that it stays on one line).
std::string zvGroupedFingerprint(std::string const& fingerprint);

// What an administrator checks of a certificate that a server showed,
// given as the Base64 of its DER form (as the bootstrap probe fetches it):
// its fingerprint and its subject's name (SecCertificateCopySubjectSummary).
// The server chose the name: each control or format character in it (a
// bidi control, say) is a "?", so that it cannot steer the terminal it is
// written to nor reorder what is shown, and only its first 256 characters
// are shown, then "…". Both empty when the text is no certificate.
struct ZVCertificateSummary
{
    std::string fingerprint;
    std::string subject;
};
ZVCertificateSummary zvCertificateSummary(std::string const& base64Der);
