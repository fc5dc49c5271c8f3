/*
 * Decides per accounting server whether a TLS leaf certificate's SHA-256 fingerprint is accepted:
 * an administrator's fingerprint from the shared preferences wins, else the user's pin file
 * decides, which takes the first fingerprint seen. Install hooks Accept into the certificate
 * judges for one port. Refusals are noted per server under a mutex for Refused and the alert
 * texts.
 */
#include "ZVAccountingCertificates.h"

#include "SecCertificate.h"
#include "SecTrust.h"
#include "ZVAtomicFile.h"
#include "ZVCertificateFingerprint.h"
#include "ZVFolders.h"
#include "ZVKeyValueText.h"
#include "ZVPipe_Job.h"
#include "ZVServerCertificateJudges.h"
#include "ZVStringUtil.h"
#include "ZVUserFolders.h"
#include "ZVZarvelinOfficePrefs.h"
#include "zvCFRef.h"
#include "zvCFStringUtils.h"
#include "zvErrorLog.h"

#include <cerrno>

namespace {

// Writes one "server = fingerprint" line per pin, skipping pairs that zvKeyValueRoundTrips
// rejects.
std::string pinText(ZVKeyValueMap const& pins)
{
    std::string text;
    for (auto const& [server, fingerprint] : pins)
        if (zvKeyValueRoundTrips(server, fingerprint))
            text.append(server).append(" = ").append(fingerprint).append("\n");
    return text;
}

// The pins are this user's alone: nobody else may read which servers he
// uses or slip in a pin.
bool savePin(std::string const& file, std::string const& server, std::string const& fingerprint)
{
    // Rewrites the whole file from the pins read first, so other servers' pins survive.
    ZVKeyValueMap pins;
    zvReadKeyValueFile(file, pins);
    pins[server] = fingerprint;
    std::string const folder = file.substr(0, file.rfind('/'));
    return zvMakeFolders(folder, 0700) && zvWriteFileAtomically(file, pinText(pins), 0600);
}

} // namespace

ZVAccountingCertificates::ZVAccountingCertificates(std::string pinFile) : m_pinFile(std::move(pinFile)) {}

bool ZVAccountingCertificates::Accept(std::string const& server, std::string const& fingerprint)
{
    // Read afresh, so that a certificate the administrator accepted counts
    // from the next connection on.
    ZVZarvelinOfficePrefs::zvReadPrefsFile();
    // An empty result means no administrator fingerprint, so the pins decide.
    std::string const administrators =
        zvNormalizedFingerprint(ZVZarvelinOfficePrefs::zvGetAccountingServerCertificate(server));
    // Held through acceptPinned too, so within this process one handshake's read and write of the
    // pin file are not interleaved with another's.
    std::lock_guard const lock(m_mutex);
    // An empty fingerprint is always refused, even when no pin exists.
    bool const accepted = !fingerprint.empty() &&
                          (administrators.empty() ? acceptPinned(server, fingerprint) : administrators == fingerprint);
    if (accepted) {
        m_refused.erase(server);
        return true;
    }
    // The refused fingerprint replaces any earlier one for the server; an acceptance erases it.
    m_refused[server] = fingerprint;
    zvErrorLog(eZVSeverityError)
        .LogPrintf("The certificate of accounting server '%s' (SHA-256 %s) is not the one pinned for it%s - refused.",
                   server.c_str(), fingerprint.c_str(), administrators.empty() ? "" : " by the administrator");
    return false;
}

bool ZVAccountingCertificates::acceptPinned(std::string const& server, std::string const& fingerprint)
{
    ZVKeyValueMap pins;
    zvReadKeyValueFile(m_pinFile, pins);
    // The stored pin is normalized before comparing; the given fingerprint is taken as already
    // normalized.
    auto const pinned = pins.find(server);
    if (pinned != pins.end())
        return zvNormalizedFingerprint(pinned->second) == fingerprint;
    // With no pin yet, the certificate is pinned and trusted; a failed save is logged, yet this
    // connection is still accepted.
    if (!savePin(m_pinFile, server, fingerprint))
        zvErrorLog(eZVSeverityError)
            .LogPrintf("Can't pin the certificate of accounting server '%s' in '%s'. errno = %d", server.c_str(),
                       m_pinFile.c_str(), errno);
    else
        zvErrorLog().LogPrintf("Pinned the certificate of accounting server '%s' (SHA-256 %s).", server.c_str(),
                               fingerprint.c_str());
    return true;
}

std::string ZVAccountingCertificates::Refused(std::string const& server) const
{
    std::lock_guard const lock(m_mutex);
    auto const found = m_refused.find(server);
    return found != m_refused.end() ? found->second : std::string();
}

void ZVAccountingCertificates::Install(unsigned short port)
{
    // The judges capture this, so the object must outlive every TLS session; other ports get an
    // empty judge.
    zvSetServerCertificateJudges([this, port](std::string const& server, unsigned short to) {
        if (to != port)
            return ZVServerCertificateJudge();
        return ZVServerCertificateJudge(
            [this, server](SecTrustRef trust) { return Accept(server, zvCertificateFingerprint(trust)); });
    });
}

std::string zvCertificateFingerprint(SecTrustRef trust)
{
    // Index 0 of the trust's chain is the leaf; an empty chain gives an empty fingerprint.
    if (trust == nullptr || SecTrustGetCertificateCount(trust) < 1)
        return {};
    // SecCertificateCopyData returns a new DER copy that the wrapper releases; its bytes are
    // hashed by the string overload.
    zvCFRef<CFDataRef> const der(zvCFAssume, SecCertificateCopyData(SecTrustGetCertificateAtIndex(trust, 0)));
    if (!der)
        return {};
    return zvCertificateFingerprint(std::string(reinterpret_cast<char const*>(CFDataGetBytePtr(der.get())),
                                                static_cast<std::size_t>(CFDataGetLength(der.get()))));
}

std::string zvCertificateChangedTitle()
{
    return zvLoginCtrlText("AccountingCertificateChanged", "The accounting server's certificate has changed");
}

std::string zvCertificateChangedText(std::string const& server, std::string const& fingerprint)
{
    std::string text = zvLoginCtrlText(
        "AccountingCertificateHint",
        "%0 showed a certificate other than the one this computer trusts, so nothing was sent to it. Ask your "
        "administrator to check that the server's own console shows the SHA-256 fingerprint below and, if it does, "
        "to accept the certificate with:\n%1");
    // The command's two lines, each whole where the alert has room (the
    // fingerprint on a line of its own, as wide as the alert grows at large
    // text); copied, the shell joins them at the backslash.
    std::string const first =
        std::string(ZVAccountingCertificates::kAcceptCommand) + " " + zvShellCommand({server, "--fingerprint"}) + " \\";
    // The first line ends in " \\" so a shell reads both lines as one command; the second line is
    // the grouped fingerprint as one shell word.
    std::string const second = zvShellWord(zvGroupedFingerprint(fingerprint));
    zvReplaceSubstring(text, "%1", first + "\n" + second);
    zvReplaceSubstring(text, "%0", server);
    return zvWithUnbrokenCommand(zvWithUnbrokenCommand(text, first), second);
}

std::string zvCertificateHeldText(std::string const& server, std::string const& fingerprint, unsigned cupsJobId)
{
    return zvCertificateChangedText(server, fingerprint) + "\n" + zvHeldJobReleaseText(cupsJobId);
}

ZVAccountingCertificates& zvAccountingCertificates()
{
    // Built once on first call, with its pin file under this user's state folder.
    static ZVAccountingCertificates instance(zvUserBaseFolder(ZVUserBase::kState) +
                                             "/zarvelin/accounting-certificates");
    return instance;
}
