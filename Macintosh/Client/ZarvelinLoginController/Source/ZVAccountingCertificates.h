#pragma once
// The accounting server's certificate, pinned on first use per server
// name, as the enrolment pins its service. Its SHA-256 fingerprint decides:
// - an administrator's fingerprint for the server in the shared
//   preferences (ZVZarvelinOfficePrefs::zvGetAccountingServerCertificate,
//   read again for each handshake) wins, whatever was pinned;
// - else the fingerprint this user pinned for the server: the first
//   certificate a server shows is pinned ("server = fingerprint" lines in
//   "$XDG_STATE_HOME/zarvelin/accounting-certificates", 0600 in a 0700
//   folder: what must survive a cleaning of the caches), and every later
//   one must match it.
// A refused certificate fails the TLS handshake, and the fingerprint stays
// noted for the server until one is accepted, so that the sign-in ends
// with an alert that names the administrator's command (kAcceptCommand
// followed by the server) instead of an unreachable server. Any thread.
#include "ZVSecureTransportClientConnectionManager.h"

#include <map>
#include <mutex>
#include <string>

class ZVAccountingCertificates
{
public:
    static constexpr char const* kAcceptCommand = "sudo ZarvelinPrinterUtility --accept-accounting-certificate";

    explicit ZVAccountingCertificates(std::string pinFile);

    // Accepts or refuses the certificate with this fingerprint (upper-case
    // hexadecimal, as zvCertificateFingerprint gives it) for the server.
    bool Accept(std::string const& server, std::string const& fingerprint);
    // The fingerprint refused last for the server; empty when none was, or
    // one was accepted since.
    std::string Refused(std::string const& server) const;
    // The process's judges from now on: every TLS session to a server on
    // this port is judged here.
    void Install(unsigned short port);

private:
    bool acceptPinned(std::string const& server, std::string const& fingerprint);

    std::string const m_pinFile;
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_refused;
};

// The fingerprint of the leaf certificate (ZVCertificateFingerprint.h);
// empty when the chain holds none.
std::string zvCertificateFingerprint(SecTrustRef trust);

// The alert's title and text for a certificate that a server showed and the
// pins refused, in the interface language; the text names the fingerprint
// in groups of four in the command, each of the command's two lines whole.
std::string zvCertificateChangedTitle();
std::string zvCertificateChangedText(std::string const& server, std::string const& fingerprint);
// The alert's text for the job that met that certificate: the job is held
// until the certificate is accepted, and the text ends with the command
// that releases it (zvHeldJobReleaseText).
std::string zvCertificateHeldText(std::string const& server, std::string const& fingerprint, unsigned cupsJobId);

// The process's object, pinning in this user's state folder.
ZVAccountingCertificates& zvAccountingCertificates();
