#pragma once
// The certificate a bootstrap command pins and sends the administrator's
// password to: whatever server answers at the URL shows one, so it counts
// only once someone could check it against the fingerprint the service's
// own console shows. Given with "-fingerprint", it must match; else, on a
// terminal, it is shown and the administrator is asked; else (a script)
// it is refused, shown with the command that trusts it, as no one saw it.
// All of this comes before the password is asked for or sent, and the
// password goes over https only.
#include <iosfwd>
#include <string>
#include <vector>

namespace SecClientConfig {

// The option word and what the help of each bootstrap command says of it.
inline constexpr char kFingerprintOption[] = "-fingerprint";
inline constexpr char kFingerprintHelp[] = "    fingerprint is the SHA-256 fingerprint of the service's certificate\n"
                                           "    as its own console shows it (64 hexadecimal digits; any case,\n"
                                           "    grouped or not, colons allowed): only a certificate with that\n"
                                           "    fingerprint is trusted. Left out, on a terminal the certificate is\n"
                                           "    shown and you are asked before the password is asked for; without a\n"
                                           "    terminal nothing is sent, and the certificate is shown with the\n"
                                           "    command to run again with its fingerprint.\n";

// A usage error unless the "-fingerprint" value is empty or a fingerprint.
void CheckFingerprintOption(std::string const& fingerprint, bool& error);

// A usage error unless url is an https URL with a host: the password
// never goes in clear, and an http URL is named in its https form.
void RequireHttpsUrl(std::string const& url, bool& error);

// A configuration an older version wrote may name an http URL: a
// ToolFailure, before anything is asked or sent, that names its https form
// and the command that configures it; where says where it is configured.
void RequireConfiguredHttpsUrl(std::string const& url, std::string const& where);

// The certificate the service at url shows (Base64 of its DER form),
// fetched with nothing of the credentials sent.
std::string ShownCertificate(std::string const& url);

// Before the password is asked for or sent to the service at url: the
// certificate against the "-fingerprint" value, or the administrator's
// answer on a terminal. ToolFailure, with nothing sent, on another
// fingerprint, any answer but yes, or neither a fingerprint nor a terminal
// (then with the certificate and the command, the words of again followed
// by "-fingerprint" and its fingerprint).
void CheckServerCertificate(std::string const& url, std::string const& certificate, std::string const& fingerprint,
                            std::vector<std::string> const& again);

// "Pinned the certificate of <url>:" with its subject and fingerprint.
void WritePinnedCertificate(std::ostream& out, std::string const& url, std::string const& certificate);

} // namespace SecClientConfig
