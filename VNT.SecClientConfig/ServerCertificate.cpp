#include "ServerCertificate.h"

#include "Command.h"
#include "Credentials.h"
#include "ServerFailure.h"
#include "ZVCertificateFingerprint.h"
#include "ZVStringConv.h"

#include <iostream>

namespace SecClientConfig {

namespace {

constexpr char kNothingSent[] = "nothing was pinned and no password was sent.";

void writeCertificate(std::ostream& out, ZVCertificateSummary const& summary)
{
    out << "    Subject: " << summary.subject << "\n"
        << "    SHA-256: " << zvGroupedFingerprint(summary.fingerprint) << "\n";
}

void requireMatch(std::string const& url, ZVCertificateSummary const& shown, std::string const& expected)
{
    if (shown.fingerprint == expected)
        return;
    throw ToolFailure("The security framework service at " + url + " shows a certificate with the SHA-256 " +
                      "fingerprint " + zvGroupedFingerprint(shown.fingerprint) + ", not " +
                      zvGroupedFingerprint(expected) + " as " + kFingerprintOption + " gives: " + kNothingSent);
}

void requireYes(std::string const& url, ZVCertificateSummary const& shown)
{
    std::cerr << "The security framework service at " << url << " shows this certificate:\n";
    writeCertificate(std::cerr, shown);
    std::cerr << "Compare its fingerprint with the one the service's own console shows.\n";
    if (!AnsweredYes("Trust this certificate and send the password to the service?"))
        throw ToolFailure(std::string("The certificate was not trusted: ") + kNothingSent);
}

} // namespace

void CheckFingerprintOption(std::string const& fingerprint, std::string const& url, bool& error)
{
    if (fingerprint.empty())
        return;
    if (zvNormalizedFingerprint(fingerprint).empty()) {
        error = true;
        ErrorLine() << kFingerprintOption << " " << fingerprint
                    << " is not a SHA-256 fingerprint: 64 hexadecimal digits, grouped or not.\n";
    } else if (std::string scheme = url.substr(0, url.find(':')); !url.empty() && ToLower(scheme) != "https") {
        error = true;
        ErrorLine() << kFingerprintOption << " checks the certificate of an https service; " << url << " shows none.\n";
    }
}

void CheckServerCertificate(std::string const& url, std::string const& certificate, std::string const& fingerprint)
{
    if (certificate.empty())
        return;
    ZVCertificateSummary const shown = zvCertificateSummary(certificate);
    if (!fingerprint.empty())
        requireMatch(url, shown, zvNormalizedFingerprint(fingerprint));
    else if (CanAskOnTerminal())
        requireYes(url, shown);
}

void WritePinnedCertificate(std::ostream& out, std::string const& url, std::string const& certificate)
{
    if (certificate.empty())
        return;
    out << "Pinned the certificate of the security framework service at " << url << ":\n";
    writeCertificate(out, zvCertificateSummary(certificate));
}

} // namespace SecClientConfig
