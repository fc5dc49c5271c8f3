#pragma once
// One print job on its way through the login controller: from the backend's
// login request, through the routing server (where is the accounting
// server), the accounting server (which prompts), the prompts themselves,
// the answer to the pipe connection, and, for a job held for its cost
// preview, the cost polls and the final release or cancellation.
//
// Every step runs on the job manager's thread; the pipe server's threads
// only store the job id and mark the job for removal, both atomic. While a
// modal prompt is open the main thread calls SetLogin, SetAccount,
// SetupDialogs and zvSetCombinedJobInfo of the same job (the manager
// thread waits meanwhile). Alerts never wait: each is shown by its cause
// (ZVPromptWindowsIf::AlertCause), so one left open holds up no job. What
// is shared between jobs (the last verified login, the login time-out, the
// key bases whose default configuration was fetched) sits behind one mutex
// and is handed out as copies; the last job's account name goes through
// ZVLastJobAccount, which the server message reader reads.
//
// A job answers its pipe connection once: after a set-up failure (99), a
// cancelled prompt (1) or a started job (0) nothing more is sent. A job
// whose backend no longer waits (it gave up, was cancelled or ended) is let
// go before its set-up, before its prompts and after them: nothing is shown,
// sent or remembered for it.
#include "CoreFoundation.h"
#include "ZVLoginCache.h"
#include "ZVManagedJobIf.h"
#include "ZVPipeConstants.h"
#include "ZVPrintJobManagerIf.h"
#include "ZVPromptJobIf.h"
#include "ZVProtocol_VOK.h"
#include "ZVProtocol_YAL.h"
#include "zvCFRef.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ZVLoginControllerApp;
class ZVPrintJobDialogs;
class ZVPromptWindowsIf;

// Bit of a job's feature selection beside those of ZVPromptModel.h.
inline constexpr int kZVFeatureCostPreview = 0x08;

// The clocks of a job, injected so that tests need not wait.
struct ZVPrintJobClock
{
    // Calendar seconds: when the next cost poll is due.
    std::function<std::time_t()> now;
    // Seconds that only go forward and never wrap: how old the last
    // verified login is.
    std::function<std::int64_t()> monotonicSeconds;

    static ZVPrintJobClock System();
};

// What a job needs of the application; every referenced object outlives
// the jobs.
struct ZVPrintJobContext
{
    ZVPromptWindowsIf& windows;
    ZVPipeAnswerIf& answers;
    // Owns the client security environment, built again by a job's set-up
    // while it is missing.
    ZVLoginControllerApp& app;
    // The interface language ("EN", "DE", "FR", "ZH").
    std::string language = "EN";
    ZVPrintJobClock clock = ZVPrintJobClock::System();
};

class ZVPrintJob final : public ZVPromptJobIf, public ZVLoginCacheJobIf, public ZVManagedJobIf
{
public:
    // Set-up states.
    static constexpr int kSetupNew = 0;
    static constexpr int kSetupDone = 1;
    static constexpr int kSetupRoutingFailed = 2;
    // kZVSetupStateServerUnavailable (3): the accounting server is down.
    // The local routing daemon's port is held by another account.
    static constexpr int kSetupRoutingNotTrusted = 4;

    // Seconds between two cost polls, and between release attempts.
    static constexpr std::time_t kCostPollInterval = 4;
    // A held job is released (or cancelled) in at most this many attempts;
    // then the user is told.
    static constexpr int kReleaseAttempts = 3;
    // Polls in a row that find the job gone from the routing server before
    // the job is given up.
    static constexpr int kUnlistedPollLimit = 5;
    // The routing server's job statuses a cost preview waits for.
    static constexpr long kJobStatusCostKnown = 13;
    static constexpr long kJobStatusNotListed = 999999;

    // Every text may be null; they are retained.
    ZVPrintJob(ZVPrintJobContext const& context, std::uint32_t pipeJobKey, CFStringRef server, CFStringRef printer,
               CFStringRef document, CFStringRef application);
    ~ZVPrintJob() override;
    ZVPrintJob(ZVPrintJob const&) = delete;
    ZVPrintJob& operator=(ZVPrintJob const&) = delete;

    // The manager's steps.
    std::uint32_t JobKey() const override { return m_jobKey; }
    void Setup() override;
    bool PreProcess() override;
    bool PostProcess() override;
    void zvHandleJobCommand(ZVJobCommand const& command) override;
    void SetJobID(std::uint32_t jobId) override { m_jobId = jobId; }
    void MarkForRemoval() override { m_markedForRemoval = true; }
    bool IsMarkedForRemoval() const override { return m_markedForRemoval; }
    bool NeedsPreProcessing() const override;
    bool NeedsPostProcessing() const override;
    std::time_t NextCostPoll() const override { return m_nextCostPoll; }

    // What the prompt models read and change.
    int FeatureSelection() const override { return m_featureSelection; }
    bool UseCustomLogo() const override { return m_bUseCustomLogo; }
    CFStringRef Language() const override { return m_language.get(); }
    zvCFRef<CFStringRef> CopyAccount() const override;
    zvCFRef<CFStringRef> CopyDocument() const override;
    void SetDocument(CFStringRef document) override;
    void SetReleaseKey(CFStringRef releaseKey) override;
    ZVProtocol_YAL& AccountingServer() override { return m_yal; }
    ZVPromptWindowsIf& Windows() override { return m_context.windows; }
    bool BackendWaits() override { return m_context.answers.AnswerAwaited(m_pipeJobKey); }
    unsigned CupsJobId() override { return m_context.answers.CupsJobId(m_pipeJobKey); }
    // Remembers the login process-wide (this job's accounting server, now),
    // then charges the job to the account.
    void SetLogin(CFStringRef account, CFStringRef type) override;
    // False for a null code; otherwise the answer carries the code and
    // whether the job is billable.
    bool zvSetCombinedJobInfo(CFStringRef code, int billable) override;
    int zvCacheLogin(CFStringRef primary, CFStringRef secondary, CFStringRef account, CFStringRef type) override;

    // What the login cache reads and changes.
    CFStringRef AccountingServerName() const override { return m_yal.GetServerName(); }
    int SetupState() const override { return mSetupState; }
    void SetSetupState(int state) override { mSetupState = state; }
    // A user account ("usr" or no type) that changes sets the prompts up
    // again; any other type needs no billing-code prompt.
    void SetAccount(CFStringRef account, CFStringRef type) override;
    int Login(CFStringRef primary, CFStringRef secondary, CFArrayRef& accounts, unsigned& errorCode) override;

    // The answer to the pipe connection (only the first is sent); a
    // cancelled job is marked for removal. reason: why, for a held job's
    // message (ePipe_CancelType_Held), in the user's words on one line.
    void StartJob();
    void CancelJob(EPipe_CancelType cancelType, std::string const& reason = {});
    // True when the job shows, or is to show, a cost preview.
    bool GetDoPreview() const;
    // Releases (or cancels) the held job; a failed attempt is repeated on
    // later passes, kCostPollInterval apart, up to kReleaseAttempts.
    void ReleasePreview(bool cancel);
    // Whether the user has billing codes (true when it cannot be told);
    // codes, when the server listed some, belongs to the caller.
    bool zvUserHasBillingCodes(CFArrayRef& codes, std::uint32_t maximum);
    // A non-zero time-out (minutes) replaces the remembered one.
    bool IsLoginRequired(unsigned minutes);
    // Chooses the prompts of the three phases from the configuration.
    void SetupDialogs();

    // Forgets the last verified login (the application's Logout item).
    static void Logout();
    static bool zvIsLoggedIn();

    // Editing of a phase's dialog list (dictionaries with "features").
    static void RemoveFeature(CFMutableArrayRef dialogs, CFStringRef name);
    // Keeps only the named feature; a null name empties the list.
    static void RemoveNotFeature(CFMutableArrayRef dialogs, CFStringRef name);
    static void RemoveInactiveFeatures(CFMutableArrayRef dialogs);
    static void RemoveEmptyDialogs(CFMutableArrayRef dialogs);
    static CFDictionaryRef GetFeature(CFArrayRef dialogs, CFStringRef name);
    static bool GetFeatureValue(CFArrayRef dialogs, CFStringRef name, CFStringRef path, int& value);
    static bool GetFeatureDefValue(CFArrayRef dialogs, CFStringRef name, CFStringRef path, int& value);

private:
    bool EnsureSecurityEnvironment();
    // Ends the job that has no security environment: held where the user
    // mends the cause, cancelled otherwise, the user told why either way.
    void RefuseWithoutSecurityEnvironment();
    void AlertMissingSecurityEnvironment();
    void AlertUserOutsideEnrolmentGroups(std::vector<std::string> const& groups);
    bool LocateAccountingServer();
    void FinishSetup();
    // Shows the alert of a certificate the accounting server showed and the
    // pins refused; false when none was refused.
    bool AlertRefusedCertificate();
    // Holds the job until an administrator has accepted the certificate.
    void HoldForRefusedCertificate();
    void ChargeLastLogin();
    void ChargeProcessUser();
    // The popup style (the caller releases) and the login time-out.
    CFDictionaryRef GetConfiguration(unsigned& timeout);
    CFDictionaryRef GetDefaultConfiguration(unsigned& timeout);
    // From the accounting server, stored in the cache; null when it gave none.
    CFDictionaryRef FetchDefaultConfiguration(CFStringRef keyBase, CFStringRef defaultKey, unsigned& timeout);
    bool StoreDefaultConfiguration(CFStringRef keyBase, CFStringRef defaultKey, CFDictionaryRef popup,
                                   CFStringRef popupId, unsigned timeout);
    CFDictionaryRef CachedDefaultConfiguration(CFStringRef keyBase, CFStringRef defaultKey, unsigned& timeout);
    zvCFRef<CFStringRef> CreateKeyBase() const;
    void SetupIdentification(CFMutableArrayRef dialogs, unsigned timeout);
    void SetupPrintPhases(CFDictionaryRef configuration, CFMutableArrayRef dialogs);
    // False while the accounting server is unavailable, deciding meanwhile
    // whether printing may go on.
    bool CheckYALErrorHandling(CFArrayRef dialogs);
    bool DoAskBillingCode(CFArrayRef dialogs);
    bool ForceOnlyBillingCode(CFArrayRef dialogs);
    void PollJobCost();
    void ShowJobCost(CFDictionaryRef information);
    void TryRelease();
    void Answer(EPipe_CancelType cancelType, std::string const& reason = {});
    // A job set up before another job's prompt ended asks for no sign-in
    // that a login made meanwhile covers.
    void SetupSignInAgain();
    // True, with the job marked for removal and its answer given up, when
    // its backend no longer waits for the answer.
    bool LetGoWithoutBackend();

    static std::atomic<std::uint32_t> sNextJobKey;

    ZVPrintJobContext const m_context;
    std::uint32_t const m_jobKey;
    std::uint32_t const m_pipeJobKey;
    int mSetupState = kSetupNew;
    bool mYALError_PrintAllowed = true;
    bool m_preProcessed = false;
    bool m_answered = false;
    ZVProtocol_VOK m_vok;
    ZVProtocol_YAL m_yal;
    ZVLoginCache m_loginCache;
    int m_featureSelection = 0;
    int m_trackingMode = 0;
    bool m_bUseCustomLogo = false;
    zvCFRef<CFStringRef> m_language;
    zvCFRef<CFStringRef> m_printer;
    zvCFRef<CFStringRef> m_document;
    zvCFRef<CFStringRef> m_application;
    zvCFRef<CFStringRef> mAccount;
    zvCFRef<CFStringRef> mAccountType;
    zvCFRef<CFDictionaryRef> m_combinedJobInfo;
    zvCFRef<CFStringRef> m_releaseKey;
    std::atomic<std::uint32_t> m_jobId{0};
    bool m_costKnown = false;
    std::time_t m_nextCostPoll = 0;
    int m_unlistedPolls = 0;
    // Set while a release or cancellation of the held job is outstanding.
    bool m_releasePending = false;
    bool m_releaseCancels = false;
    int m_releaseAttempts = 0;
    std::unique_ptr<ZVPrintJobDialogs> m_identification;
    std::unique_ptr<ZVPrintJobDialogs> m_prePrint;
    std::unique_ptr<ZVPrintJobDialogs> m_postPrint;
    std::atomic<bool> m_markedForRemoval{false};
};

// What the user of a computer that is not enrolled for them may ask an
// administrator for, with the enrolment command whole on one line, as it
// runs when copied: to enrol it (no groups), to enrol it again for the
// group of the users who print (empty groups), or to add the user to one of
// the groups it names.
std::string zvEnrolmentHint(std::optional<std::vector<std::string>> const& groups);

// How a cost preview ended without the user's choice carried out: the
// release or the cancellation of the held job failed at the print server,
// or the print server no longer lists the job.
enum class ZVPreviewFailure
{
    kRelease,
    kCancel,
    kUnlisted,
};

// An alert's title (one sentence, no full stop) and its text.
struct ZVJobAlert
{
    std::string title;
    std::string text;
};

// The alert of a failed cost preview in the interface language: what
// became of the job (still held at the print server, or gone from it, never
// printed either way) and what the user can do.
ZVJobAlert zvPreviewFailureAlert(ZVPreviewFailure failure);

// The application's job factory for the job manager: every job it builds
// shares the context.
using ZVPrintJobMaker = std::function<std::unique_ptr<ZVManagedJobIf>(
    unsigned connectionKey, CFStringRef server, CFStringRef printer, CFStringRef document, CFStringRef application)>;
ZVPrintJobMaker zvPrintJobFactory(ZVPrintJobContext const& context);
