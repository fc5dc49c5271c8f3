#include "ZVPrintJob.h"

#include "JobProperties/ZVJobProperties.h"
#include "ZVAccountingCertificates.h"
#include "ZVCF_Util.h"
#include "ZVCache.h"
#include "ZVCacheFolderError.h"
#include "ZVLastJobAccount.h"
#include "ZVLoginControllerApp.h"
#include "ZVPrintJobDialogs.h"
#include "ZVPromptModel.h"
#include "ZVPromptWindowsIf.h"
#include "ZVProtocol_Transport.h"
#include "ZVStringUtil.h"
#include "ZVZarvelinOfficePrefs.h"
#include "zvCFStringUtils.h"
#include "zvCFunctionTracer.h"
#include "zvErrorLog.h"
#include "zvMachineIdentity.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

std::string administratorHint()
{
    return zvLoginCtrlText("AdministratorHint", "Please contact your administrator.");
}

int routingFailure(int result)
{
    return result == ZVProtocol_Transport::kLocalServiceNotTrusted ? ZVPrintJob::kSetupRoutingNotTrusted
                                                                   : ZVPrintJob::kSetupRoutingFailed;
}

// The causes of the alerts jobs show. Many jobs meet one cause at once (a
// full disk holds every job of the user), and the user needs to read of it
// once.
constexpr char kCacheFolderCause[] = "the cache folder";
constexpr char kEnrolmentCause[] = "the enrolment";
constexpr char kPrintServerCause[] = "the print server";
constexpr char kPrintServerPortCause[] = "the print server's port";
constexpr char kAccountingServerCause[] = "the accounting server";
constexpr char kUnlistedJobCause[] = "a job the print server no longer lists";
constexpr char kReleaseCause[] = "a release of a held job";
constexpr char kCancelCause[] = "a cancellation of a held job";

constexpr int kTrackingModeNoBillingCode = 2;
constexpr int kTrackingModeNoBillingCodeEither = 4;
constexpr int kOfflineModeRefusesPrinting = 4;
constexpr std::int64_t kSecondsPerMinute = 60;

bool isText(CFStringRef text, CFStringRef expected)
{
    return text != nullptr && CFStringCompare(text, expected, 0) == kCFCompareEqualTo;
}

template <typename Ref>
zvCFRef<Ref> retainedOrEmpty(Ref reference)
{
    return reference != nullptr ? zvCFRef(zvCFRetain, reference) : zvCFRef<Ref>();
}

template <typename Ref>
void release(Ref& reference)
{
    zvCFRef<Ref> const owner(zvCFAssume, reference);
    reference = nullptr;
}

// The last verified login, the login time-out last received and the key
// bases whose default configuration this run fetched: read by the job
// manager's thread, the main thread (a prompt's acceptance, the Logout
// item) at once, so every access holds the one mutex and hands out copies.
struct LastLogin
{
    zvCFRef<CFStringRef> server;
    zvCFRef<CFStringRef> account;
    zvCFRef<CFStringRef> type;
    std::int64_t at = 0;
};

class SharedJobState
{
public:
    void RememberLogin(CFStringRef server, CFStringRef account, CFStringRef type, std::int64_t at)
    {
        std::lock_guard const lock(m_mutex);
        m_last = LastLogin{retainedOrEmpty(server), retainedOrEmpty(account), retainedOrEmpty(type), at};
        m_hasLogin = true;
    }
    void ForgetLogin()
    {
        LastLogin forgotten;
        std::lock_guard const lock(m_mutex);
        std::swap(forgotten, m_last);
        m_hasLogin = false;
    }
    std::optional<LastLogin> CopyLastLogin()
    {
        std::lock_guard const lock(m_mutex);
        if (!m_hasLogin)
            return std::nullopt;
        return LastLogin{retainedOrEmpty(m_last.server.get()), retainedOrEmpty(m_last.account.get()),
                         retainedOrEmpty(m_last.type.get()), m_last.at};
    }
    // A non-zero time-out replaces the remembered one; the one in force.
    unsigned ExchangeTimeout(unsigned minutes)
    {
        std::lock_guard const lock(m_mutex);
        if (minutes != 0)
            m_timeoutMinutes = minutes;
        return m_timeoutMinutes;
    }
    bool DefaultsLoaded(std::string const& keyBase)
    {
        std::lock_guard const lock(m_mutex);
        return m_loadedDefaults.count(keyBase) != 0;
    }
    void MarkDefaultsLoaded(std::string const& keyBase)
    {
        std::lock_guard const lock(m_mutex);
        m_loadedDefaults.insert(keyBase);
    }

private:
    std::mutex m_mutex;
    LastLogin m_last;
    bool m_hasLogin = false;
    unsigned m_timeoutMinutes = 0;
    std::set<std::string> m_loadedDefaults;
};

SharedJobState& shared()
{
    static SharedJobState state;
    return state;
}

CFDictionaryRef featuresOf(CFDictionaryRef dialog)
{
    return ZVCF_Util::getDictionary(dialog, CFSTR("features"), false);
}

// Rebuilds each dialog whose features do not all pass keep with only those
// that do, then drops the dialogs left without features.
void keepFeatures(CFMutableArrayRef dialogs, std::function<bool(CFStringRef, CFDictionaryRef)> const& keep)
{
    for (CFIndex n = 0; dialogs != nullptr && n < CFArrayGetCount(dialogs); ++n) {
        auto const dialog = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(dialogs, n));
        CFDictionaryRef const features = featuresOf(dialog);
        if (features == nullptr)
            continue;
        CFIndex const count = CFDictionaryGetCount(features);
        std::vector<void const*> names(static_cast<size_t>(count)), values(static_cast<size_t>(count));
        CFDictionaryGetKeysAndValues(features, names.data(), values.data());
        zvCFRef const kept(zvCFAssume, CFDictionaryCreateMutableCopy(nullptr, 0, features));
        for (CFIndex f = 0; f < count; ++f) {
            auto const value = static_cast<CFTypeRef>(values[static_cast<size_t>(f)]);
            bool const isFeature = CFGetTypeID(value) == CFDictionaryGetTypeID();
            if (!keep(static_cast<CFStringRef>(names[static_cast<size_t>(f)]),
                      isFeature ? static_cast<CFDictionaryRef>(value) : nullptr))
                CFDictionaryRemoveValue(kept.get(), names[static_cast<size_t>(f)]);
        }
        if (CFDictionaryGetCount(kept.get()) == count)
            continue;
        zvCFRef const edited(zvCFAssume, CFDictionaryCreateMutableCopy(nullptr, 0, dialog));
        CFDictionarySetValue(edited.get(), CFSTR("features"), kept.get());
        CFArraySetValueAtIndex(dialogs, n, edited.get());
    }
    ZVPrintJob::RemoveEmptyDialogs(dialogs);
}

CFMutableArrayRef phaseDialogs(CFDictionaryRef configuration, bool postPrint)
{
    CFMutableArrayRef const dialogs = ZVPromptModel::CopyPhaseDialogs(configuration, postPrint);
    return dialogs != nullptr ? dialogs : CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
}

CFDictionaryRef createCombinedJobInfo(CFStringRef code, bool billable)
{
    void const* codeKeys[] = {CFSTR("name"), CFSTR("type")};
    void const* codeValues[] = {code, CFSTR("ct1")};
    void const* billableValues[] = {billable ? CFSTR("true") : CFSTR("false"), CFSTR("ct2")};
    zvCFRef const item0(zvCFAssume, CFDictionaryCreate(nullptr, codeKeys, codeValues, 2, &kCFTypeDictionaryKeyCallBacks,
                                                       &kCFTypeDictionaryValueCallBacks));
    zvCFRef const item1(zvCFAssume,
                        CFDictionaryCreate(nullptr, codeKeys, billableValues, 2, &kCFTypeDictionaryKeyCallBacks,
                                           &kCFTypeDictionaryValueCallBacks));
    void const* itemKeys[] = {CFSTR("item0"), CFSTR("item1")};
    void const* items[] = {item0.get(), item1.get()};
    return CFDictionaryCreate(nullptr, itemKeys, items, 2, &kCFTypeDictionaryKeyCallBacks,
                              &kCFTypeDictionaryValueCallBacks);
}

} // namespace

std::atomic<std::uint32_t> ZVPrintJob::sNextJobKey{1};

ZVPrintJobClock ZVPrintJobClock::System()
{
    return ZVPrintJobClock{[] { return std::time(nullptr); },
                           [] {
                               return std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
                           }};
}

ZVPrintJobMaker zvPrintJobFactory(ZVPrintJobContext const& context)
{
    return [context](unsigned connectionKey, CFStringRef server, CFStringRef printer, CFStringRef document,
                     CFStringRef application) -> std::unique_ptr<ZVManagedJobIf> {
        return std::make_unique<ZVPrintJob>(context, connectionKey, server, printer, document, application);
    };
}

ZVPrintJob::ZVPrintJob(ZVPrintJobContext const& context, std::uint32_t pipeJobKey, CFStringRef server,
                       CFStringRef printer, CFStringRef document, CFStringRef application)
    : m_context(context), m_jobKey(sNextJobKey++), m_pipeJobKey(pipeJobKey), m_vok(server), m_loginCache(*this),
      m_language(zvCFAssume, CFStringCreateWithCString(nullptr, context.language.c_str(), kCFStringEncodingUTF8)),
      m_printer(zvCFRetain, printer), m_document(zvCFRetain, document), m_application(zvCFRetain, application),
      m_identification(std::make_unique<ZVPrintJobDialogs>(*this)),
      m_prePrint(std::make_unique<ZVPrintJobDialogs>(*this)), m_postPrint(std::make_unique<ZVPrintJobDialogs>(*this))
{
}

ZVPrintJob::~ZVPrintJob()
{
    m_identification.reset();
    m_prePrint.reset();
    m_postPrint.reset();
}

// --- Set-up -----------------------------------------------------------------

void ZVPrintJob::Setup()
{
    if (mSetupState != kSetupNew)
        return;
    zvCFunctionTracer tracer("ZVPrintJob::Setup", nullptr, zvCFunctionTracer::eZVRetNone);
    mSetupState = kSetupDone;
    if (LetGoWithoutBackend())
        return;
    if (!EnsureSecurityEnvironment()) {
        RefuseWithoutSecurityEnvironment();
        return;
    }
    if (LocateAccountingServer()) {
        m_featureSelection = zvEffectiveFeatureSelection(ZVZarvelinOfficePrefs::zvGetFeatureSelection());
        SetupDialogs();
    }
    FinishSetup();
}

// The cache folder lies in the user's own home, so its alert says what the
// user mends himself, never that an enrolment is missing.
void ZVPrintJob::RefuseWithoutSecurityEnvironment()
{
    std::optional<ZVCacheFolderError> const& problem = m_context.app.CacheFolderProblem();
    if (!problem) {
        AlertMissingSecurityEnvironment();
        CancelJob(ePipe_CancelType_Error);
        return;
    }
    ZVUserFolderAlert const alert = zvUserFolderAlert(*problem);
    if (alert.hold)
        CancelJob(ePipe_CancelType_Held, alert.reason);
    else
        CancelJob(ePipe_CancelType_Error);
    m_context.windows.AlertCause(kCacheFolderCause, alert.title.c_str(), alert.text.c_str());
}

// Only an administrator can enrol the client, so that hint says what to ask
// for.
void ZVPrintJob::AlertMissingSecurityEnvironment()
{
    if (std::optional<std::vector<std::string>> const& groups = m_context.app.EnrolmentGroupsWithoutUser()) {
        AlertUserOutsideEnrolmentGroups(*groups);
        return;
    }
    m_context.windows.AlertCause(kEnrolmentCause,
                                 zvLoginCtrlText("SecEnvMissing", "Security environment is not configured").c_str(),
                                 zvEnrolmentHint(std::nullopt).c_str());
}

// The user's groups count from the session's start: after being added to
// one, the user logs in again.
void ZVPrintJob::AlertUserOutsideEnrolmentGroups(std::vector<std::string> const& groups)
{
    m_context.windows.AlertCause(
        kEnrolmentCause,
        zvLoginCtrlText("EnrolGroupMissing", "Your account is not in the group that may print from this computer")
            .c_str(),
        zvEnrolmentHint(groups).c_str());
}

std::string zvEnrolmentHint(std::optional<std::vector<std::string>> const& groups)
{
    // The group the README has the administrator make for the users who print.
    constexpr char kEnrol[] = "sudo VNT.SecClientConfig enroll-client -nn zvprintclient -groups zvprinters";
    if (!groups)
        return zvWithUnbrokenCommand(zvLoginCtrlText("SecEnvHint", "Ask your administrator to enrol this computer's "
                                                                   "print client: sudo VNT.SecClientConfig "
                                                                   "enroll-client -nn zvprintclient -groups "
                                                                   "zvprinters"),
                                     kEnrol);
    if (groups->empty())
        return zvWithUnbrokenCommand(
            zvLoginCtrlText("EnrolNoGroupHint",
                            "This computer's print client names no group of users who may print. Ask your "
                            "administrator to enrol it again for the group of the users who print: sudo "
                            "VNT.SecClientConfig enroll-client -nn zvprintclient -groups zvprinters"),
            kEnrol);
    std::string hint = zvLoginCtrlText("EnrolGroupHint", "This computer's print client lets the members of %0 print. "
                                                         "Ask your administrator to add your account to that group; "
                                                         "then log out and log in again.");
    std::string names;
    for (std::string const& group : *groups)
        names += (names.empty() ? "" : ", ") + group;
    zvReplaceSubstring(hint, "%0", names);
    return hint;
}

bool ZVPrintJob::EnsureSecurityEnvironment()
{
    if (m_context.app.GetClientSecurityEnvironment() == nullptr)
        m_context.app.CreateSecurityFrameworkEnvironment();
    return m_context.app.GetClientSecurityEnvironment() != nullptr;
}

bool ZVPrintJob::LocateAccountingServer()
{
    unsigned retVal = ZVProtocol_VOK::kNoAnswerCode;
    CFStringRef message = nullptr, name = nullptr, address = nullptr, site = nullptr;
    int result = m_vok.GetYALAddress(retVal, message, name, address);
    zvCFRef const nameOwner(zvCFAssume, name), addressOwner(zvCFAssume, address);
    release(message);
    if (result != 0 || retVal != 0 || !zvHasText(name)) {
        mSetupState = routingFailure(result);
        return false;
    }
    m_yal.SetServerName(name);
    if (address != nullptr)
        m_yal.SetServerAddress(address);
    result = m_vok.GetSiteName(retVal, message, site);
    zvCFRef const siteOwner(zvCFAssume, site);
    release(message);
    if (result != 0 || retVal != 0 || !zvHasText(site)) {
        mSetupState = routingFailure(result);
        return false;
    }
    m_yal.SetSiteName(site);
    return true;
}

// A server whose certificate is not the pinned one may be anybody: the
// sign-in ends, never falls back to printing without the server, and the
// alert names what the administrator runs once he has checked the new one,
// and how the held job is released then.
bool ZVPrintJob::AlertRefusedCertificate()
{
    std::string server;
    if (!zvGetUTF8String(m_yal.GetServerName(), server))
        return false;
    std::string const refused = zvAccountingCertificates().Refused(server);
    if (refused.empty())
        return false;
    m_context.windows.AlertCause("the certificate of " + server, zvCertificateChangedTitle().c_str(),
                                 zvCertificateHeldText(server, refused, CupsJobId()).c_str());
    return true;
}

// The job is whole and the administrator mends the cause: it prints as it
// is once released, so the user need not print it again.
void ZVPrintJob::HoldForRefusedCertificate()
{
    CancelJob(ePipe_CancelType_Held, zvCertificateChangedTitle());
}

void ZVPrintJob::FinishSetup()
{
    if (mSetupState == kSetupRoutingFailed || mSetupState == kSetupRoutingNotTrusted) {
        // Who holds the port is in the trace, for the administrator.
        std::string const hint = mSetupState == kSetupRoutingFailed
                                     ? administratorHint()
                                     : zvLoginCtrlText("LocalServiceHeld", "Another account of this computer holds "
                                                                           "the print server's port, so nothing was "
                                                                           "sent to it. Please contact your "
                                                                           "administrator.");
        m_context.windows.AlertCause(
            mSetupState == kSetupRoutingFailed ? kPrintServerCause : kPrintServerPortCause,
            zvLoginCtrlText("PrintServerUnreachable", "Unable to connect to the print server").c_str(), hint.c_str());
        CancelJob(ePipe_CancelType_Error);
    } else if (mSetupState == kZVSetupStateServerUnavailable && AlertRefusedCertificate()) {
        HoldForRefusedCertificate();
    } else if (mSetupState == kZVSetupStateServerUnavailable) {
        if (!mYALError_PrintAllowed) {
            m_context.windows.AlertCause(
                kAccountingServerCause,
                zvLoginCtrlText("AccountingServerUnreachable", "Unable to connect to the accounting server").c_str(),
                administratorHint().c_str());
            CancelJob(ePipe_CancelType_Error);
        } else if (!IsLoginRequired(0)) {
            ChargeLastLogin();
        } else if (!m_loginCache.zvCachedLoginOk()) {
            ChargeProcessUser();
        }
    }
}

void ZVPrintJob::ChargeLastLogin()
{
    std::optional<LastLogin> const last = shared().CopyLastLogin();
    if (last)
        SetAccount(last->account.get(), last->type.get());
}

void ZVPrintJob::ChargeProcessUser()
{
    zvCFRef const user(zvCFAssume, zvCopyProcessUserName());
    SetAccount(user.get(), CFSTR("usr"));
}

// --- Prompt set-up ------------------------------------------------------------

void ZVPrintJob::SetupDialogs()
{
    zvCFunctionTracer tracer("ZVPrintJob::SetupDialogs", nullptr, zvCFunctionTracer::eZVRetNone);
    unsigned timeout = 0;
    zvCFRef const configuration(zvCFAssume, GetConfiguration(timeout));
    if (!configuration) {
        if (mSetupState == kZVSetupStateServerUnavailable)
            mYALError_PrintAllowed = true;
        return;
    }
    zvCFRef const dialogs(zvCFAssume, phaseDialogs(configuration.get(), false));
    if (zvHasText(mAccount.get()))
        SetupPrintPhases(configuration.get(), dialogs.get());
    else if (CheckYALErrorHandling(dialogs.get()))
        SetupIdentification(dialogs.get(), timeout);
}

void ZVPrintJob::SetupPrintPhases(CFDictionaryRef configuration, CFMutableArrayRef dialogs)
{
    CheckYALErrorHandling(dialogs);
    RemoveFeature(dialogs, CFSTR("feature_logon"));
    RemoveFeature(dialogs, CFSTR("feature_release_key"));
    if ((m_featureSelection & kZVFeatureRename) == 0)
        RemoveFeature(dialogs, CFSTR("feature_renameprint"));
    if (!DoAskBillingCode(dialogs))
        RemoveFeature(dialogs, CFSTR("feature_client_billing"));
    RemoveInactiveFeatures(dialogs);
    m_prePrint->SetDialogs(dialogs);

    zvCFRef const post(zvCFAssume, phaseDialogs(configuration, true));
    if ((m_featureSelection & kZVFeatureCostPreview) == 0)
        RemoveFeature(post.get(), CFSTR("feature_costpreview"));
    RemoveInactiveFeatures(post.get());
    m_postPrint->SetDialogs(post.get());
}

void ZVPrintJob::SetupIdentification(CFMutableArrayRef dialogs, unsigned timeout)
{
    if ((m_featureSelection & kZVFeatureLogin) == 0) {
        RemoveNotFeature(dialogs,
                         (m_featureSelection & kZVFeatureReleaseKeyOnly) != 0 ? CFSTR("feature_release_key") : nullptr);
        ChargeProcessUser();
    } else if (!IsLoginRequired(timeout)) {
        RemoveNotFeature(dialogs, nullptr);
        ChargeLastLogin();
    } else if (m_loginCache.zvCachedLoginOk()) {
        RemoveNotFeature(dialogs, nullptr);
    } else {
        RemoveNotFeature(dialogs, CFSTR("feature_logon"));
    }
    RemoveInactiveFeatures(dialogs);
    m_identification->SetDialogs(dialogs);
}

bool ZVPrintJob::CheckYALErrorHandling(CFArrayRef dialogs)
{
    if (mSetupState != kZVSetupStateServerUnavailable)
        return true;
    mYALError_PrintAllowed = true;
    int mode = 0;
    if ((m_featureSelection & kZVFeatureBillingCodes) != 0 &&
        GetFeatureValue(dialogs, CFSTR("feature_client_billing"),
                        CFSTR("fields.ct1.validation.table_validation.offline_validation_mode"), mode))
        mYALError_PrintAllowed = mode != kOfflineModeRefusesPrinting;
    return false;
}

bool ZVPrintJob::DoAskBillingCode(CFArrayRef dialogs)
{
    if (m_trackingMode == kTrackingModeNoBillingCode || m_trackingMode == kTrackingModeNoBillingCodeEither ||
        (m_featureSelection & kZVFeatureBillingCodes) == 0 || m_combinedJobInfo ||
        isText(mAccountType.get(), CFSTR("ct1")) || isText(mAccountType.get(), CFSTR("dpt")))
        return false;
    int required = 0, online = 0;
    if (!GetFeatureValue(dialogs, CFSTR("feature_client_billing"), CFSTR("fields.ct1.field_attributes.required_field"),
                         required) ||
        !GetFeatureValue(dialogs, CFSTR("feature_client_billing"),
                         CFSTR("fields.ct1.validation.table_validation.online_validation_mode"), online) ||
        required != 0 || online != 1)
        return true;
    return !ForceOnlyBillingCode(dialogs);
}

// A user who must give a code validated online and has exactly one gets it
// without a prompt; one without any code is not asked either.
bool ZVPrintJob::ForceOnlyBillingCode(CFArrayRef dialogs)
{
    CFArrayRef codes = nullptr;
    bool const hasCodes = zvUserHasBillingCodes(codes, 2);
    zvCFRef const codesOwner(zvCFAssume, codes);
    if (!hasCodes)
        return true;
    if (codes == nullptr || CFArrayGetCount(codes) != 1)
        return false;
    int active = 0, billable = 0;
    if (GetFeatureValue(dialogs, CFSTR("feature_client_billing"), CFSTR("fields.ct2.active"), active) && active != 0)
        GetFeatureDefValue(dialogs, CFSTR("feature_client_billing"), CFSTR("fields.ct2.field_attributes.default_value"),
                           billable);
    auto const code = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(codes, 0));
    return zvSetCombinedJobInfo(ZVCF_Util::getString(code, CFSTR("name"), false), billable);
}

bool ZVPrintJob::zvUserHasBillingCodes(CFArrayRef& codes, std::uint32_t maximum)
{
    codes = nullptr;
    if (!zvHasText(mAccount.get()) || !isText(mAccountType.get(), CFSTR("usr")))
        return true;
    unsigned errorCode = 0, enumId = 0;
    CFStringRef errorText = nullptr;
    CFArrayRef list = nullptr;
    int const result =
        m_yal.GetBillingCodes(mAccount.get(), maximum, nullptr, false, true, errorCode, errorText, enumId, list);
    zvCFRef listOwner(zvCFAssume, list);
    release(errorText);
    if (result != 0 || errorCode != 0)
        return true;
    if (enumId != 0) {
        m_yal.zvDeleteEnum(enumId, errorCode, errorText);
        release(errorText);
    }
    bool const any = list != nullptr && CFArrayGetCount(list) > 0;
    codes = listOwner.release();
    return any;
}

// --- Configurations -------------------------------------------------------

zvCFRef<CFStringRef> ZVPrintJob::CreateKeyBase() const
{
    return zvCFRef(zvCFAssume, ZVCache::CreateKeyBase(m_yal.GetServerName(), m_language.get()));
}

CFDictionaryRef ZVPrintJob::GetConfiguration(unsigned& timeout)
{
    if (!zvHasText(mAccount.get()) || !isText(mAccountType.get(), CFSTR("usr")))
        return GetDefaultConfiguration(timeout);
    unsigned errorCode = 0;
    CFStringRef errorText = nullptr, popupId = nullptr;
    CFDictionaryRef popup = nullptr;
    long trackingMode = m_trackingMode;
    int const result = m_yal.GetConfiguration(m_language.get(), mAccount.get(), m_printer.get(), m_application.get(),
                                              errorCode, errorText, trackingMode, popup, popupId);
    zvCFRef popupOwner(zvCFAssume, popup);
    zvCFRef const popupIdOwner(zvCFAssume, popupId);
    release(errorText);
    m_trackingMode = static_cast<int>(trackingMode);
    zvCFRef const keyBase = CreateKeyBase();
    zvCFRef const userKey(zvCFAssume, ZVCache::CreateUserConfigurationKey(keyBase.get(), mAccount.get(),
                                                                          m_printer.get(), m_application.get()));
    if (result != 0 || popup == nullptr) {
        mSetupState = kZVSetupStateServerUnavailable;
        zvCFRef const cachedId = ZVCache::CopyTyped<CFStringRef>(userKey.get(), CFStringGetTypeID());
        zvCFRef const popupKey(zvCFAssume, cachedId ? ZVCache::CreatePopupKey(keyBase.get(), cachedId.get()) : nullptr);
        return ZVCache::CopyTyped<CFDictionaryRef>(popupKey.get(), CFDictionaryGetTypeID()).release();
    }
    if (popupId != nullptr) {
        zvCFRef const popupKey(zvCFAssume, ZVCache::CreatePopupKey(keyBase.get(), popupId));
        ZVCache::SetObject(userKey.get(), popupId);
        ZVCache::SetObject(popupKey.get(), popup);
    }
    return popupOwner.release();
}

CFDictionaryRef ZVPrintJob::GetDefaultConfiguration(unsigned& timeout)
{
    zvCFRef const keyBase = CreateKeyBase();
    zvCFRef const defaultKey(zvCFAssume, ZVCache::CreateDefaultConfigurationKey(keyBase.get()));
    std::string const keyBaseText = zvUTF8Text(keyBase.get());
    if (!shared().DefaultsLoaded(keyBaseText)) {
        unsigned errorCode = 0;
        CFStringRef errorText = nullptr, popupId = nullptr, trackingMode = nullptr;
        CFDictionaryRef popup = nullptr;
        long expiry = 0;
        m_yal.GetDefaultConfiguration(m_language.get(), errorCode, errorText, expiry, popup, popupId, trackingMode,
                                      m_bUseCustomLogo);
        zvCFRef popupOwner(zvCFAssume, popup);
        zvCFRef const popupIdOwner(zvCFAssume, popupId);
        release(errorText);
        release(trackingMode);
        if (popup != nullptr) {
            timeout = expiry > 0 ? static_cast<unsigned>(expiry) : 0;
            if (StoreDefaultConfiguration(keyBase.get(), defaultKey.get(), popup, popupId, timeout))
                shared().MarkDefaultsLoaded(keyBaseText);
            return popupOwner.release();
        }
        mSetupState = kZVSetupStateServerUnavailable;
    }
    return CachedDefaultConfiguration(keyBase.get(), defaultKey.get(), timeout);
}

bool ZVPrintJob::StoreDefaultConfiguration(CFStringRef keyBase, CFStringRef defaultKey, CFDictionaryRef popup,
                                           CFStringRef popupId, unsigned timeout)
{
    if (popupId == nullptr)
        return false;
    zvCFRef const popupKey(zvCFAssume, ZVCache::CreatePopupKey(keyBase, popupId));
    zvCFRef const logoKey(zvCFAssume, ZVCache::CreateUseCustomLogoKey(keyBase));
    ZVCache::SetObject(defaultKey, popupId);
    ZVCache::SetObject(popupKey.get(), popup);
    ZVCache::SetObject(logoKey.get(), m_bUseCustomLogo ? kCFBooleanTrue : kCFBooleanFalse);
    return ZVCache::SetTimeout(keyBase, timeout);
}

CFDictionaryRef ZVPrintJob::CachedDefaultConfiguration(CFStringRef keyBase, CFStringRef defaultKey, unsigned& timeout)
{
    zvCFRef const popupId = ZVCache::CopyTyped<CFStringRef>(defaultKey, CFStringGetTypeID());
    zvCFRef const popupKey(zvCFAssume, popupId ? ZVCache::CreatePopupKey(keyBase, popupId.get()) : nullptr);
    zvCFRef const logoKey(zvCFAssume, ZVCache::CreateUseCustomLogoKey(keyBase));
    zvCFRef const logo = ZVCache::CopyTyped<CFBooleanRef>(logoKey.get(), CFBooleanGetTypeID());
    if (logo)
        m_bUseCustomLogo = CFBooleanGetValue(logo.get());
    timeout = ZVCache::GetTimeout(keyBase);
    return ZVCache::CopyTyped<CFDictionaryRef>(popupKey.get(), CFDictionaryGetTypeID()).release();
}

// --- Dialog lists -----------------------------------------------------------

void ZVPrintJob::RemoveFeature(CFMutableArrayRef dialogs, CFStringRef name)
{
    keepFeatures(dialogs, [name](CFStringRef feature, CFDictionaryRef) { return !isText(feature, name); });
}

void ZVPrintJob::RemoveNotFeature(CFMutableArrayRef dialogs, CFStringRef name)
{
    keepFeatures(dialogs, [name](CFStringRef feature, CFDictionaryRef) { return isText(feature, name); });
}

void ZVPrintJob::RemoveInactiveFeatures(CFMutableArrayRef dialogs)
{
    keepFeatures(dialogs,
                 [](CFStringRef, CFDictionaryRef feature) { return ZVCF_Util::getBool(feature, CFSTR("active")); });
}

void ZVPrintJob::RemoveEmptyDialogs(CFMutableArrayRef dialogs)
{
    for (CFIndex n = 0; dialogs != nullptr && n < CFArrayGetCount(dialogs);) {
        CFDictionaryRef const features = featuresOf(static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(dialogs, n)));
        if (features == nullptr || CFDictionaryGetCount(features) == 0)
            CFArrayRemoveValueAtIndex(dialogs, n);
        else
            ++n;
    }
}

CFDictionaryRef ZVPrintJob::GetFeature(CFArrayRef dialogs, CFStringRef name)
{
    for (CFIndex n = 0; dialogs != nullptr && n < CFArrayGetCount(dialogs); ++n) {
        CFDictionaryRef const features = featuresOf(static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(dialogs, n)));
        CFTypeRef const feature = features != nullptr ? CFDictionaryGetValue(features, name) : nullptr;
        if (feature != nullptr && CFGetTypeID(feature) == CFDictionaryGetTypeID())
            return static_cast<CFDictionaryRef>(feature);
    }
    return nullptr;
}

bool ZVPrintJob::GetFeatureValue(CFArrayRef dialogs, CFStringRef name, CFStringRef path, int& value)
{
    CFStringRef const text = ZVCF_Util::getString(GetFeature(dialogs, name), path, false);
    if (text == nullptr)
        return false;
    value = CFStringGetIntValue(text);
    return true;
}

bool ZVPrintJob::GetFeatureDefValue(CFArrayRef dialogs, CFStringRef name, CFStringRef path, int& value)
{
    static constexpr char kPrefix[] = "%value=";
    std::string const text = zvUTF8Text(ZVCF_Util::getString(GetFeature(dialogs, name), path, false));
    if (text.rfind(kPrefix, 0) != 0)
        return false;
    zvCFRef const number(zvCFAssume,
                         CFStringCreateWithCString(nullptr, text.c_str() + sizeof kPrefix - 1, kCFStringEncodingUTF8));
    value = CFStringGetIntValue(number.get());
    return true;
}

// --- Accounts and logins ---------------------------------------------------

void ZVPrintJob::SetAccount(CFStringRef account, CFStringRef type)
{
    bool changed = ZVCF_Util::setAccessor(mAccount, account);
    changed = ZVCF_Util::setAccessor(mAccountType, type) || changed;
    zvSetLastJobAccountName(account);
    if (type != nullptr && !isText(type, CFSTR("usr"))) {
        m_trackingMode = kTrackingModeNoBillingCode;
        if (isText(type, CFSTR("ct1")))
            zvSetCombinedJobInfo(account, 0);
    } else if (changed) {
        SetupDialogs();
    }
}

void ZVPrintJob::SetLogin(CFStringRef account, CFStringRef type)
{
    shared().RememberLogin(m_yal.GetServerName(), account, type, m_context.clock.monotonicSeconds());
    SetAccount(account, type);
}

bool ZVPrintJob::IsLoginRequired(unsigned minutes)
{
    std::int64_t const timeout = shared().ExchangeTimeout(minutes);
    std::optional<LastLogin> const last = shared().CopyLastLogin();
    if (!last || !last->server || m_yal.GetServerName() == nullptr)
        return true;
    if (last->at + timeout * kSecondsPerMinute < m_context.clock.monotonicSeconds())
        return true;
    return CFStringCompare(last->server.get(), m_yal.GetServerName(), 0) != kCFCompareEqualTo;
}

void ZVPrintJob::Logout()
{
    shared().ForgetLogin();
}

bool ZVPrintJob::zvIsLoggedIn()
{
    std::optional<LastLogin> const last = shared().CopyLastLogin();
    return last && last->server && last->account && last->type;
}

bool ZVPrintJob::zvSetCombinedJobInfo(CFStringRef code, int billable)
{
    if (code == nullptr)
        return false;
    zvCFRef const info(zvCFAssume, createCombinedJobInfo(code, billable != 0));
    ZVCF_Util::setAccessor(m_combinedJobInfo, info.get());
    return true;
}

int ZVPrintJob::zvCacheLogin(CFStringRef primary, CFStringRef secondary, CFStringRef account, CFStringRef type)
{
    return m_loginCache.zvCacheLogin(primary, secondary, account, type);
}

int ZVPrintJob::Login(CFStringRef primary, CFStringRef secondary, CFArrayRef& accounts, unsigned& errorCode)
{
    CFStringRef errorText = nullptr;
    int const result = m_yal.Login(primary, secondary, errorCode, errorText, accounts);
    release(errorText);
    return result;
}

zvCFRef<CFStringRef> ZVPrintJob::CopyAccount() const
{
    return retainedOrEmpty(mAccount.get());
}

zvCFRef<CFStringRef> ZVPrintJob::CopyDocument() const
{
    return retainedOrEmpty(m_document.get());
}

void ZVPrintJob::SetDocument(CFStringRef document)
{
    ZVCF_Util::setAccessor(m_document, document);
}

void ZVPrintJob::SetReleaseKey(CFStringRef releaseKey)
{
    ZVCF_Util::setAccessor(m_releaseKey, releaseKey);
}

// --- Prompts and the answer ---------------------------------------------------

bool ZVPrintJob::PreProcess()
{
    if (m_preProcessed || m_markedForRemoval)
        return false;
    m_preProcessed = true;
    if (LetGoWithoutBackend())
        return false;
    SetupSignInAgain();
    if (!m_identification->DialogsEmpty() || !m_prePrint->DialogsEmpty())
        m_context.windows.BecomeFrontMostApp();
    bool const accepted = m_identification->DoDialogs(true) && m_prePrint->DoDialogs(true);
    if (LetGoWithoutBackend())
        return true;
    if (accepted)
        StartJob();
    else if (m_identification->CertificateRefused() || m_prePrint->CertificateRefused())
        HoldForRefusedCertificate();
    else
        CancelJob(ePipe_CancelType_UserCancelled);
    return true;
}

// Jobs that come together are set up together, before the first of them
// shows its prompts: one that still waits for a sign-in of its own decides
// again, so that a login made meanwhile for its server serves it too.
void ZVPrintJob::SetupSignInAgain()
{
    if (!zvHasText(mAccount.get()) && !m_identification->DialogsEmpty())
        SetupDialogs();
}

// Its backend has held the job or ended: the job is released anew, and
// prompted anew then, so this one's answer would reach nobody.
bool ZVPrintJob::LetGoWithoutBackend()
{
    if (m_answered || BackendWaits())
        return false;
    zvErrorLog().LogPrintf("ZVPrintJob: the backend of job %u no longer waits for its answer: the job is let go.",
                           m_jobKey);
    m_answered = true;
    MarkForRemoval();
    return true;
}

void ZVPrintJob::StartJob()
{
    Answer(ePipe_CancelType_Proceed);
}

void ZVPrintJob::CancelJob(EPipe_CancelType cancelType, std::string const& reason)
{
    Answer(cancelType, reason);
    MarkForRemoval();
}

void ZVPrintJob::Answer(EPipe_CancelType cancelType, std::string const& reason)
{
    if (m_answered)
        return;
    m_answered = true;
    ZVPipe_LoginInfo info;
    info.account = retainedOrEmpty(mAccount.get());
    info.accountType = retainedOrEmpty(mAccountType.get());
    info.releaseKey = retainedOrEmpty(m_releaseKey.get());
    info.document = retainedOrEmpty(m_document.get());
    info.combinedJobInfo = retainedOrEmpty(m_combinedJobInfo.get());
    info.costPreview = GetDoPreview();
    if (!reason.empty())
        info.reason = zvCFRef(zvCFAssume, CFStringCreateWithCString(nullptr, reason.c_str(), kCFStringEncodingUTF8));
    m_context.answers.SetLoginInfo(m_pipeJobKey, cancelType, &info);
}

bool ZVPrintJob::GetDoPreview() const
{
    return m_postPrint->IsShown() || !m_postPrint->DialogsEmpty();
}

bool ZVPrintJob::NeedsPreProcessing() const
{
    return mSetupState == kSetupNew || !m_preProcessed;
}

bool ZVPrintJob::NeedsPostProcessing() const
{
    return m_releasePending || (GetDoPreview() && !m_costKnown);
}

// --- Cost preview -----------------------------------------------------------

bool ZVPrintJob::PostProcess()
{
    if (m_jobId == 0)
        return m_postPrint->IsShown();
    if (m_releasePending) {
        if (m_context.clock.now() >= m_nextCostPoll)
            TryRelease();
        return m_postPrint->IsShown();
    }
    if (!m_postPrint->DialogsEmpty())
        m_context.windows.BecomeFrontMostApp();
    if (!m_postPrint->IsShown() && m_postPrint->DialogsEmpty()) {
        MarkForRemoval();
        return false;
    }
    if (!m_postPrint->DoDialogs(false)) {
        MarkForRemoval();
        return false;
    }
    if (!m_costKnown && m_context.clock.now() > m_nextCostPoll)
        PollJobCost();
    return m_postPrint->IsShown();
}

void ZVPrintJob::PollJobCost()
{
    unsigned retVal = ZVProtocol_VOK::kNoAnswerCode;
    CFStringRef message = nullptr;
    CFDictionaryRef information = nullptr;
    long status = 0;
    m_vok.GetJobPreviewInfo(m_jobId, retVal, message, information, status);
    zvCFRef const informationOwner(zvCFAssume, information);
    release(message);
    zvErrorLog().LogPrintf("GetJobPreviewInfo -> status = %lu", static_cast<unsigned long>(status));
    m_unlistedPolls = status == kJobStatusNotListed ? m_unlistedPolls + 1 : 0;
    if (status == kJobStatusCostKnown) {
        m_costKnown = true;
        if (information != nullptr)
            ShowJobCost(information);
        return;
    }
    m_nextCostPoll = m_context.clock.now() + kCostPollInterval;
    if (m_unlistedPolls >= kUnlistedPollLimit) {
        ZVJobAlert const alert = zvPreviewFailureAlert(ZVPreviewFailure::kUnlisted);
        m_context.windows.AlertCause(kUnlistedJobCause, alert.title.c_str(), alert.text.c_str());
        MarkForRemoval();
    }
}

void ZVPrintJob::ShowJobCost(CFDictionaryRef information)
{
    unsigned errorCode = 0;
    CFStringRef errorText = nullptr, units = nullptr;
    long precision = 2;
    m_yal.GetAmountUnitSettings(errorCode, errorText, units, precision);
    zvCFRef const unitsOwner(zvCFAssume, units);
    release(errorText);
    ZVJobProperties const properties(information);
    zvCFRef const cost(zvCFAssume, properties.CreateCostText(units, precision));
    zvCFRef const balance(zvCFAssume, properties.CreateBalanceText(units, precision));
    m_postPrint->ShowJobInfo(cost.get(), properties.GetDocumentName(), properties.GetReadableDocumentDetails(),
                             balance.get());
}

void ZVPrintJob::zvHandleJobCommand(ZVJobCommand const& command)
{
    if (command.featureName != "feature_costpreview")
        return;
    if (command.command == kZVJobCommandAccept)
        ReleasePreview(false);
    else if (command.command == kZVJobCommandCancel)
        ReleasePreview(true);
}

void ZVPrintJob::ReleasePreview(bool cancel)
{
    if (m_releasePending)
        return;
    m_releasePending = true;
    m_releaseCancels = cancel;
    m_releaseAttempts = 0;
    TryRelease();
}

// A held job that is neither released nor cancelled blocks the printer's
// queue for it, so a failure is tried again before the user is told.
void ZVPrintJob::TryRelease()
{
    unsigned retVal = ZVProtocol_VOK::kNoAnswerCode;
    CFStringRef message = nullptr;
    int const result = m_vok.ReleasePreviewJob(m_jobId, m_releaseCancels, retVal, message);
    release(message);
    ++m_releaseAttempts;
    if (result == 0 && retVal == 0) {
        m_releasePending = false;
        MarkForRemoval();
        return;
    }
    if (m_releaseAttempts < kReleaseAttempts) {
        m_nextCostPoll = m_context.clock.now() + kCostPollInterval;
        return;
    }
    m_releasePending = false;
    ZVJobAlert const alert =
        zvPreviewFailureAlert(m_releaseCancels ? ZVPreviewFailure::kCancel : ZVPreviewFailure::kRelease);
    m_context.windows.AlertCause(m_releaseCancels ? kCancelCause : kReleaseCause, alert.title.c_str(),
                                 alert.text.c_str());
    MarkForRemoval();
}

// A job held for its cost preview prints only once the print server
// releases it, and its CUPS job ends as soon as the print server has its
// data: the print server's copy is the only one, so the user hears what
// became of it.
ZVJobAlert zvPreviewFailureAlert(ZVPreviewFailure failure)
{
    switch (failure) {
    case ZVPreviewFailure::kRelease:
        return ZVJobAlert{zvLoginCtrlText("ReleaseFailed", "Unable to release the print job"),
                          zvLoginCtrlText("ReleaseFailedHint", "The print server still holds your print job, so it "
                                                               "has not printed. Print the document again; if this "
                                                               "happens again, contact your administrator.")};
    case ZVPreviewFailure::kCancel:
        return ZVJobAlert{zvLoginCtrlText("CancelFailed", "Unable to cancel the print job"),
                          zvLoginCtrlText("CancelFailedHint", "The print server still holds your print job; it will "
                                                              "not print unless it is released. To have it removed, "
                                                              "contact your administrator.")};
    case ZVPreviewFailure::kUnlisted:
        break;
    }
    return ZVJobAlert{zvLoginCtrlText("JobNoLongerListed", "The print job is no longer on the print server"),
                      zvLoginCtrlText("JobNoLongerListedHint", "It has not printed and can no longer be released. "
                                                               "Print the document again if you still need it.")};
}
