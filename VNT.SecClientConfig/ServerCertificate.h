#pragma once
// The certificate a bootstrap command pins and sends the administrator's
// password to: whatever server answers at the URL shows one, so it counts
// only once the administrator could check it against the fingerprint the
// service's own console shows. Given with "-fingerprint", it must match;
// else, on a terminal, it is shown and the administrator is asked; else (a
// script) it is taken as before, and configure-bootstrap-url writes what it
// pinned.
#include <iosfwd>
#include <string>

namespace SecClientConfig {

// The option word and what the help of each bootstrap command says of it.
inline constexpr char kFingerprintOption[] = "-fingerprint";
inline constexpr char kFingerprintHelp[] =
    "    fingerprint is the SHA-256 fingerprint of the service's certificate as its own console shows it\n"
    "    (64 hexadecimal digits; any case, grouped or not, colons allowed): only a certificate with\n"
    "    that fingerprint is trusted. Left out, on a terminal the certificate is shown and you are\n"
    "    asked before the password is sent to the service.\n";

// A usage error unless the "-fingerprint" value is empty or a fingerprint,
// and given only for an https URL (plain http shows no certificate).
void CheckFingerprintOption(std::string const& fingerprint, std::string const& url, bool& error);

// Before the password goes to the service at url: certificate (Base64 of
// its DER form; empty over http, where nothing is checked) against the
// "-fingerprint" value, or the administrator's answer on a terminal.
// ToolFailure, with nothing sent, on another fingerprint or any answer but
// yes.
void CheckServerCertificate(std::string const& url, std::string const& certificate, std::string const& fingerprint);

// "Pinned the certificate of <url>:" with its subject and fingerprint.
void WritePinnedCertificate(std::ostream& out, std::string const& url, std::string const& certificate);

} // namespace SecClientConfig
