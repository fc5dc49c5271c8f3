#pragma once
// The administrator's command that accepts the certificate an accounting
// server shows now, after the login controllers refused a changed one:
//   ZarvelinPrinterUtility --accept-accounting-certificate SERVER[:PORT]
//                          [--fingerprint FINGERPRINT]
// It fetches the certificate from the server (port 2910 unless given),
// writes its SHA-256 fingerprint to the shared preferences as the
// administrator's for that server name
// ("AccountingServerCertificate.<server>"), which wins over every user's
// pin, and prints it in groups of four, as the alert shows it. With
// --fingerprint (the alert's command gives the one it shows; the server's
// own console shows it too) only a certificate of that fingerprint is
// accepted: whoever stands between this machine and the server at that
// moment cannot have another one taken. The preferences are root's: the
// setup helper writes the fingerprint (through pkexec for any user but
// root, which asks for an administrator's password); the certificate is
// fetched with the rights of whoever runs the command.
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

inline constexpr char kZVAcceptCertificateOption[] = "--accept-accounting-certificate";

// Why the helper did not write it, on one line, from the helper's status
// and the words it (or pkexec) printed.
using ZVHelperEndLine = std::function<std::string(int helperStatus, std::string const& words)>;

// std::nullopt when argv is not this command; else its exit status: 0, 1
// when the server showed no certificate, another one than --fingerprint
// names, or the helper did not write it (the administrator's password not
// given included; told by why), 2 for a wrong server argument or a
// fingerprint that is none (each failure told on err).
std::optional<int> zvAnswerAcceptCertificate(int argc, char const* const* argv, std::ostream& out, std::ostream& err,
                                             ZVHelperEndLine const& why);
