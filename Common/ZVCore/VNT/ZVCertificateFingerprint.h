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
