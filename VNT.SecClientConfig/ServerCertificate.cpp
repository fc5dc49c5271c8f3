/*
 * Decides whether the certificate a bootstrap service shows may be trusted before a password goes
 * to it, and checks that URLs are https. ShownCertificate fetches the certificate through a client
 * configuration built only from the security root and the URL. CheckServerCertificate then
 * summarises it and either requires the "-fingerprint" value to match, asks on a terminal, or
 * refuses and prints the command to rerun. Each refusal throws ToolFailure ending in kNothingSent.
 * CheckFingerprintOption and RequireHttpsUrl only write an error line and set the caller's flag,
 * so usage errors gather, while RequireConfiguredHttpsUrl throws at once.
 */
#include "ServerCertificate.h"

#include "ClientConfig.h"
#include "Command.h"
#include "Credentials.h"
#include "ServerFailure.h"
#include "VNTUri.h"
#include "ZVCertificateFingerprint.h"
#include "ZVStringConv.h"
#include "ZVStringUtil.h"

#include <iostream>
#include <sstream>
#include <stdexcept>

namespace SecClientConfig {

namespace {

// The common ending of every refusal, telling the administrator that nothing left the machine.
constexpr char kNothingSent[] = "nothing was pinned and no password was sent.";

void writeCertificate(std::ostream& out, ZVCertificateSummary const& summary)
{
    out << "    Subject: " << summary.subject << "\n"
        << "    SHA-256: " << zvGroupedFingerprint(summary.fingerprint) << "\n";
}

void requireMatch(std::string const& url, ZVCertificateSummary const& shown, std::string const& expected)
{
    // expected has already passed through zvNormalizedFingerprint in CheckServerCertificate, so
    // the option's grouping and colons are gone before it is compared with the summary.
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
    // Any answer that AnsweredYes does not take as yes refuses, with nothing sent.
    if (!AnsweredYes("Trust this certificate and send the password to the service?"))
        throw ToolFailure(std::string("The certificate was not trusted: ") + kNothingSent);
}

// The command as it was given, each word as a shell takes it, and the
// fingerprint shown.
std::string commandAgain(std::vector<std::string> const& again, std::string const& fingerprint)
{
    // Each word is quoted with zvShellWord, so a word with spaces such as "my client" can be
    // pasted back into a shell as one word.
    std::string command = kProgramName;
    for (std::string const& word : again)
        command += " " + zvShellWord(word);
    // The fingerprint is written grouped and quoted, a form that CheckFingerprintOption accepts on
    // the rerun.
    return command + " " + kFingerprintOption + " " + zvShellWord(zvGroupedFingerprint(fingerprint));
}

// No one could check the certificate: as a batch connection refuses a host
// key it has never seen, nothing is trusted, and the administrator is told
// what to compare and how to trust it once it is checked.
[[noreturn]] void refuseUnchecked(std::string const& url, ZVCertificateSummary const& shown,
                                  std::vector<std::string> const& again)
{
    // Everything is gathered into one text so the refusal reaches the user as a single ToolFailure
    // message.
    std::ostringstream text;
    text << "No terminal is there to ask whether to trust the certificate of the security framework service at " << url
         << ":\n";
    writeCertificate(text, shown);
    text << "Compare its fingerprint with the one the service's own console shows; if they are the same, run\n"
         << "    " << commandAgain(again, shown.fingerprint) << "\n"
         << "Without " << kFingerprintOption << " and a terminal, " << kNothingSent;
    throw ToolFailure(text.str());
}

// kNone covers text the parser refuses, a URL with no host, and any scheme other than http or
// https.
enum class UrlScheme
{
    kHttps,
    kHttp,
    kNone // no URL with a host
};

UrlScheme schemeOf(std::string const& url)
{
    std::string scheme;
    bool named = false;
    // If the Uri constructor throws, scheme stays empty and named stays false, so the result is
    // kNone.
    try {
        VNTZVCore::Uri const uri(url);
        scheme = uri.Protocol;
        named = !uri.Host.empty();
    } catch (std::invalid_argument const&) {
        // Ignored: a text the parser refuses is no usable URL.
    }
    ToLower(scheme);
    // The host is checked first: an https URL with an empty host is still kNone.
    if (!named)
        return UrlScheme::kNone;
    return scheme == "https" ? UrlScheme::kHttps : scheme == "http" ? UrlScheme::kHttp : UrlScheme::kNone;
}

// The words that refuse an http URL, whether given or configured.
std::string inClear(std::string const& url)
{
    return url + " would carry the password in clear: give its https form, https" + url.substr(url.find(':')) +
           ", with the service's certificate fingerprint";
}

} // namespace

void CheckFingerprintOption(std::string const& fingerprint, bool& error)
{
    // An empty value means the option was not given and is accepted; otherwise an empty normalized
    // form marks the value as invalid. error is only ever set here, never cleared.
    if (fingerprint.empty() || !zvNormalizedFingerprint(fingerprint).empty())
        return;
    error = true;
    ErrorLine() << kFingerprintOption << " " << fingerprint
                << " is not a SHA-256 fingerprint: 64 hexadecimal digits, grouped or not.\n";
}

void RequireHttpsUrl(std::string const& url, bool& error)
{
    UrlScheme const scheme = schemeOf(url);
    if (scheme == UrlScheme::kHttps)
        return;
    error = true;
    // The http case gets its own wording with the URL's https form; parse failures, a missing host
    // and other schemes share the second message.
    if (scheme == UrlScheme::kHttp)
        ErrorLine() << "sfsUrl " << inClear(url) << ".\n";
    else
        ErrorLine() << "sfsUrl " << url << " is not a URL: it must begin with https:// and name the host.\n";
}

void RequireConfiguredHttpsUrl(std::string const& url, std::string const& where)
{
    // Only an http URL throws here; https and kNone forms return without a word.
    if (schemeOf(url) != UrlScheme::kHttp)
        return;
    // where is the text from ConfiguredServer, such as "named in <root>/vntsecurity.config".
    throw ToolFailure("The sfsUrl " + where + ", " + inClear(url) +
                      ", to \"VNT.SecClientConfig configure-bootstrap-url\", then run the command again: nothing was "
                      "sent.");
}

std::string ShownCertificate(std::string const& url)
{
    // No credentials are set on the builder; only the security root and the URL go into the
    // configuration that fetches the certificate.
    return VNT::ClientCommunications::ClientConfigBuilder()
        .setVntSecurityRootFolder(SecurityRoot())
        .setBootstrapUrl(url)
        .build()
        ->getBootstrapCertificate();
}

void CheckServerCertificate(std::string const& url, std::string const& certificate, std::string const& fingerprint,
                            std::vector<std::string> const& again)
{
    // The summary is computed once and serves whichever of the three branches runs.
    ZVCertificateSummary const shown = zvCertificateSummary(certificate);
    // A given fingerprint takes precedence over the terminal; with neither a fingerprint nor a
    // terminal, the certificate is always refused.
    if (!fingerprint.empty())
        requireMatch(url, shown, zvNormalizedFingerprint(fingerprint));
    else if (CanAskOnTerminal())
        requireYes(url, shown);
    else
        refuseUnchecked(url, shown, again);
}

void WritePinnedCertificate(std::ostream& out, std::string const& url, std::string const& certificate)
{
    out << "Pinned the certificate of the security framework service at " << url << ":\n";
    writeCertificate(out, zvCertificateSummary(certificate));
}

} // namespace SecClientConfig
