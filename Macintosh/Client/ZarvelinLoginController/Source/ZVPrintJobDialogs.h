#pragma once
// One phase of a print job's prompts (identification, pre-print or
// post-print): the dialogs still to show, the one being shown, and what
// happens when the user presses OK in it (logins, billing codes, the
// caches of last, recent and offline-validated values).
//
// Threads: the job-manager thread sets the dialogs and runs them; while it
// waits for a modal dialog the main thread accepts it. The two never run
// in one model at once, but the shown flag is read by the pipe server's
// answer from either, so it is atomic.
//
// Secrets (secure fields, the secondary ID, release keys) go to the job and
// the accounting server only: never to the preference file, never traced.
#include "CoreFoundation.h"
#include "ZVPrintJobDialogsIf.h"
#include "ZVPromptJobIf.h"
#include "ZVPromptModel.h"
#include "zvCFRef.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// Validation results of a billing-code feature.
enum ZVValidationResult : std::uint32_t
{
    kZVValidationInvalid = 0,
    kZVValidationValid = 1,
    kZVValidationArbitrary = 2,
    kZVValidationNoFunds = 3,
};

// The clock of the offline validation dates; tests move it.
using ZVPromptClock = std::function<CFAbsoluteTime()>;

class ZVPrintJobDialogs : public ZVPrintJobDialogsIf
{
public:
    // Offline-validated codes older than this are forgotten.
    static constexpr CFTimeInterval kOfflineValidationLifetime = 2592000;
    // The largest custom logo written to disk.
    static constexpr std::size_t kMaxLogoBytes = 4 * 1024 * 1024;

    explicit ZVPrintJobDialogs(ZVPromptJobIf& job, ZVPromptClock clock = {});
    virtual ~ZVPrintJobDialogs();
    ZVPrintJobDialogs(ZVPrintJobDialogs const&) = delete;
    ZVPrintJobDialogs& operator=(ZVPrintJobDialogs const&) = delete;

    // The dialogs of the phase (retained; null: none).
    void SetDialogs(CFMutableArrayRef dialogs);
    // True when no dialog is left to show.
    bool DialogsEmpty() const;
    // Shows the dialogs one after the other; a failing one drops the rest.
    // Not modal: shows the first and returns while it stays open.
    bool DoDialogs(bool modal);
    bool DoDialog(CFDictionaryRef dialog, bool modal);
    void ResetCurrent();
    static bool IsRenameFeatureDialog(CFDictionaryRef dialog);
    // The open cost preview shows each value that is not null.
    void ShowJobInfo(CFStringRef cost, CFStringRef document, CFStringRef properties, CFStringRef balance);
    bool IsShown() const { return m_shown.load(); }
    // The default of a field (the caller releases), or null.
    CFStringRef CreateFieldValue(CFStringRef fullName, CFStringRef text);

    // Acceptance.
    std::uint32_t HandleTableValidations(ZVFeatureAcceptData& data);
    bool ProcessLogin(CFStringRef primary, CFStringRef secondary);
    bool IsArbitraryCodeEnabled();
    void UpdateCache(ZVFeatureAcceptData& data);

    // ZVPrintJobDialogsIf
    ZVDialogData& zvGetDialogData() override;
    std::uint32_t zvGetJobKey() override;
    bool zvJobWaits() override;
    int HandleFeatureAccept(ZVFeatureAcceptData& data) override;
    bool FetchBillingCodes(CFStringRef text, bool anywhere, bool byCode, zvCFRef<CFArrayRef>& list,
                           std::uint32_t& enumId) override;
    bool FetchMoreBillingCodes(std::uint32_t enumId, zvCFRef<CFArrayRef>& list, bool& more) override;
    void zvDeleteEnum(std::uint32_t enumId) override;

    ZVPromptModel const& Model() const { return m_model; }
    // A sign-in of these prompts met a certificate the pins refused: they
    // ended for that, not by the user's cancel.
    bool CertificateRefused() const { return m_certificateRefused.load(); }

private:
    enum class LoginOutcome
    {
        kAccepted,
        kRefused,
        kUnreachable,
        kCertificateRefused, // the server showed a certificate the pins refused
    };

    void RefreshEnvironment();
    LoginOutcome Login(CFStringRef primary, CFStringRef secondary);
    // The fingerprint the pins refused last for the job's accounting server.
    std::string refusedCertificate() const;
    int AcceptLogin(ZVFeatureAcceptData& data);
    int AcceptBillingCode(ZVFeatureAcceptData& data, std::uint32_t validation);
    std::uint32_t ValidateCode(std::string const& fullName, bool offlineAllowed, std::string const& code);
    std::uint32_t ValidateOffline(std::string const& fullName, std::string const& code);
    void RememberValidated(std::string const& fullName, std::string const& code);
    bool IsSecretField(std::string const& fullName) const;
    std::string CustomLogoPath();
    void BillingCodeAlert(std::string const& text, int transport, unsigned error);
    std::string WithFirstLabel(std::string text) const;
    static std::string WithEnteredCode(ZVFeatureAcceptData& data, std::string text);

    ZVPromptJobIf& m_job;
    ZVPromptClock m_clock;
    ZVPromptModel m_model;
    zvCFRef<CFMutableArrayRef> m_dialogs;
    std::atomic<bool> m_shown{false};
    std::atomic<bool> m_certificateRefused{false};
};

// The custom logo's file name is outside input: false for an empty name or
// one holding "/" or "..".
bool zvIsSafeLogoFileName(std::string const& name);
// Writes the logo under folder (atomically, never through a link, at most
// ZVPrintJobDialogs::kMaxLogoBytes); false, nothing changed, on failure.
bool zvWriteCustomLogo(std::string const& folder, std::string const& name, CFDataRef bytes);
