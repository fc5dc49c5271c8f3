/*
 * Runs a job's prompt dialogs one at a time through the job's windows, building each with
 * ZVPromptModel from an environment refreshed just before it shows. It turns an accepted feature
 * into a change of the job: login, release key, new document name or billing code. Logins,
 * billing-code validation and searches, and the custom logo go to the job's accounting server. The
 * cache keeps last and recent field values, excluding secret fields, and the dates of codes
 * validated for offline use. Logos written to disk are recorded process-wide under a mutex, so a
 * path written once is not fetched again in the same run.
 */
#include "ZVPrintJobDialogs.h"

#include "ZVAccountingCertificates.h"
#include "ZVAtomicFile.h"
#include "ZVCF_Util.h"
#include "ZVCache.h"
#include "ZVPathRoot.h"
#include "ZVPromptWindowsIf.h"
#include "ZVProtocol_YAL.h"
#include "ZVStringUtil.h"
#include "ZVZarvelinOfficePrefs.h"
#include "zvCFStringUtils.h"
#include "zvCFunctionTracer.h"
#include "zvMachineIdentity.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string_view>

namespace {

// The feature names match ZVFeatureAcceptData::featureName. The full names, "feature.field", index
// the accepted values and the cache keys.
constexpr char kLogonFeature[] = "feature_logon";
constexpr char kReleaseKeyFeature[] = "feature_release_key";
constexpr char kRenameFeature[] = "feature_renameprint";
constexpr char kBillingFeature[] = "feature_client_billing";
constexpr char kPrimaryID[] = "feature_logon.primaryID";
constexpr char kSecondaryID[] = "feature_logon.secondaryID";
constexpr char kReleaseKey[] = "feature_release_key.release_key";
constexpr char kNewDocumentName[] = "feature_renameprint.document_name";
constexpr char kBillingCode[] = "feature_client_billing.ct1";
constexpr char kBillable[] = "feature_client_billing.ct2";
constexpr char kLogoFolder[] = "/Library/Application Support/Zarvelin";

// Accounting-server error codes: ValidateCode reads the first as insufficient funds and the second
// as an unknown code; any other non-zero error makes a code invalid.
constexpr unsigned kErrorNoFunds = 52851;
constexpr unsigned kErrorUnknownCode = 52852;

zvCFRef<CFStringRef> newString(std::string const& text)
{
    return zvCFRef<CFStringRef>(zvCFAssume, CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8));
}

// The value UpdateCache stored last for the field; nullopt when none is cached or the entry is not
// a string.
std::optional<std::string> lastValueOf(std::string const& fullName)
{
    zvCFRef const key(zvCFAssume, ZVCache::CreateLastKey(newString(fullName).get()));
    auto const value = ZVCache::CopyTyped<CFStringRef>(key.get(), CFStringGetTypeID());
    if (!value)
        return std::nullopt;
    return zvUTF8Text(value.get());
}

// Non-string items of the stored list are skipped, so the result may be shorter than the list.
std::vector<std::string> recentValuesOf(std::string const& fullName)
{
    zvCFRef const key(zvCFAssume, ZVCache::CreateRecentKey(newString(fullName).get()));
    auto const stored = ZVCache::CopyTyped<CFArrayRef>(key.get(), CFArrayGetTypeID());
    std::vector<std::string> items;
    CFIndex const count = stored ? CFArrayGetCount(stored.get()) : 0;
    for (CFIndex i = 0; i < count; ++i) {
        CFTypeRef const item = CFArrayGetValueAtIndex(stored.get(), i);
        if (CFGetTypeID(item) == CFStringGetTypeID())
            items.push_back(zvUTF8Text(static_cast<CFStringRef>(item)));
    }
    return items;
}

std::optional<std::string> valueOf(ZVFeatureAcceptData const& data, std::string const& fullName)
{
    auto const found = data.values.find(fullName);
    if (found == data.values.end())
        return std::nullopt;
    return found->second;
}

// The custom logos this process has written, by path: a logo is fetched
// once per run, whichever job's dialog asks first.
std::mutex gLogoLock;
std::set<std::string> gLoadedLogos;

} // namespace

// Rejects names that could leave the logo folder or cut the path short: empty, any "/", any "..",
// or a NUL. For example, "logo.png" passes, while "../x", "a/b" and even "a..b" fail.
bool zvIsSafeLogoFileName(std::string const& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Empty data and data over kMaxLogoBytes are refused before anything touches the disk.
bool zvWriteCustomLogo(std::string const& folder, std::string const& name, CFDataRef bytes)
{
    if (!zvIsSafeLogoFileName(name) || bytes == nullptr)
        return false;
    auto const size = static_cast<std::size_t>(CFDataGetLength(bytes));
    if (size == 0 || size > ZVPrintJobDialogs::kMaxLogoBytes)
        return false;
    std::string_view const content(reinterpret_cast<char const*>(CFDataGetBytePtr(bytes)), size);
    return zvWriteFileAtomically(folder + "/" + name, content, 0644);
}

// Without a clock the dialogs use CFAbsoluteTimeGetCurrent, which gives the offline validation
// dates their time. The logo callback captures this, so the model, a member, never outlives the
// dialogs.
ZVPrintJobDialogs::ZVPrintJobDialogs(ZVPromptJobIf& job, ZVPromptClock clock)
    : m_job(job), m_clock(clock ? std::move(clock) : ZVPromptClock(CFAbsoluteTimeGetCurrent)),
      m_model(ZVPromptEnvironment{})
{
    ZVPromptEnvironment& env = m_model.Environment();
    env.lastValue = lastValueOf;
    env.recentValues = recentValuesOf;
    env.customLogoPath = [this] { return CustomLogoPath(); };
}

ZVPrintJobDialogs::~ZVPrintJobDialogs() = default;

void ZVPrintJobDialogs::SetDialogs(CFMutableArrayRef dialogs)
{
    // The caller's array is retained, not copied: DoDialogs removes entries from that same array,
    // and the caller sees it shrink.
    m_dialogs = zvCFRef<CFMutableArrayRef>(zvCFRetain, dialogs);
}

bool ZVPrintJobDialogs::DialogsEmpty() const
{
    return !m_dialogs || CFArrayGetCount(m_dialogs.get()) == 0;
}

bool ZVPrintJobDialogs::IsRenameFeatureDialog(CFDictionaryRef dialog)
{
    return ZVPromptModel::IsRenameFeatureDialog(dialog);
}

// The list is read again on every round: accepting a login sets up the
// job's prompts again, which may replace it.
bool ZVPrintJobDialogs::DoDialogs(bool modal)
{
    // No list means nothing to do. In non-modal use a dialog already shown keeps any other from
    // opening.
    if (!m_dialogs || (!modal && m_shown))
        return true;
    while (!DialogsEmpty()) {
        // The dialog is retained before its removal, because removing it drops the array's
        // reference.
        zvCFRef const dialog(zvCFRetain, static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(m_dialogs.get(), 0)));
        CFArrayRemoveValueAtIndex(m_dialogs.get(), 0);
        // Entries that are not dictionaries, and dialogs ShowsDialog rejects for the job's feature
        // selection, are dropped without a trace.
        if (CFGetTypeID(dialog.get()) != CFDictionaryGetTypeID() ||
            !ZVPromptModel::ShowsDialog(dialog.get(), m_job.FeatureSelection()))
            continue;
        // A failed dialog clears the rest of the phase's list, so no later prompt of that phase
        // appears.
        if (!DoDialog(dialog.get(), modal)) {
            if (m_dialogs)
                CFArrayRemoveAllValues(m_dialogs.get());
            return false;
        }
        // Non-modal: one dialog per call; the rest wait for later passes.
        if (!modal)
            return true;
    }
    return true;
}

bool ZVPrintJobDialogs::DoDialog(CFDictionaryRef dialog, bool modal)
{
    RefreshEnvironment();
    m_model.BuildDialog(dialog);
    // After a non-modal dialog opens, m_shown stays true until ResetCurrent. Only the modal path
    // clears it here.
    m_shown = true;
    ZVPromptWindowsIf& windows = m_job.Windows();
    if (!modal)
        return windows.ExecNonModalDlg(this) == 0;
    int const result = windows.ExecModalDlg(this);
    ResetCurrent();
    return result == 0;
}

void ZVPrintJobDialogs::ResetCurrent()
{
    m_shown = false;
    m_model.ResetCurrent();
}

void ZVPrintJobDialogs::RefreshEnvironment()
{
    ZVPromptEnvironment& env = m_model.Environment();
    env.frenchInterface = zvUTF8Text(m_job.Language()) == "FR";
    env.promptForPassword = ZVZarvelinOfficePrefs::zvGetPromptForPasssword();
    env.userIDLabel = ZVZarvelinOfficePrefs::zvGetUserIDLabelText();
    zvGetProcessUserName(env.userName);
    env.documentName = zvUTF8Text(m_job.CopyDocument().get());
    // The prompt is kept on the monitor it opens on, panels left free.
    ZVScreenArea const area = m_job.Windows().WorkArea();
    // A work area of zero or negative size keeps the previous screen size.
    if (area.width > 0 && area.height > 0) {
        env.screenWidth = area.width;
        env.screenHeight = area.height;
    }
}

void ZVPrintJobDialogs::ShowJobInfo(CFStringRef cost, CFStringRef document, CFStringRef properties, CFStringRef balance)
{
    std::pair<char const*, CFStringRef> const values[] = {
        {"feature_costpreview.jobcost", cost},
        {"feature_costpreview.documentname", document},
        {"feature_costpreview.pagecount", properties},
        {"feature_costpreview.balance", balance},
    };
    // Only labels with a matching name and a non-null value change. Their changed flag tells
    // ExecDialogUpdate which labels to redraw.
    for (ZVLableT& label : m_model.Current().labels)
        for (auto const& [name, value] : values)
            if (value != nullptr && label.name == name) {
                label.text = zvUTF8Text(value);
                label.changed = true;
            }
    m_job.Windows().ExecDialogUpdate(this);
}

CFStringRef ZVPrintJobDialogs::CreateFieldValue(CFStringRef fullName, CFStringRef text)
{
    RefreshEnvironment();
    auto const value = m_model.CreateFieldValue(zvUTF8Text(fullName), zvUTF8Text(text));
    return value ? newString(*value).release() : nullptr;
}

ZVDialogData& ZVPrintJobDialogs::zvGetDialogData()
{
    return m_model.Current();
}

std::uint32_t ZVPrintJobDialogs::zvGetJobKey()
{
    return m_job.JobKey();
}

bool ZVPrintJobDialogs::zvJobWaits()
{
    return m_job.BackendWaits();
}

int ZVPrintJobDialogs::HandleFeatureAccept(ZVFeatureAcceptData& data)
{
    // Validation runs before any feature branch. For features other than billing it returns valid,
    // because only the billing-code field is checked.
    std::uint32_t const validation = HandleTableValidations(data);
    data.valid = validation == kZVValidationValid;
    int result = 0;
    if (data.featureName == kLogonFeature)
        result = AcceptLogin(data);
    else if (data.featureName == kReleaseKeyFeature) {
        m_job.SetReleaseKey(zvCFRef(zvCFAssume, data.zvCreateFieldValue(kReleaseKey)).get());
        data.accepted = true;
    } else if (data.featureName == kRenameFeature) {
        m_job.SetDocument(zvCFRef(zvCFAssume, data.zvCreateFieldValue(kNewDocumentName)).get());
        data.accepted = true;
    } else if (data.featureName == kBillingFeature)
        result = AcceptBillingCode(data, validation);
    // The cache is written whenever the data is valid, accepted or not, for example on the last
    // refused login attempt.
    if (data.valid)
        UpdateCache(data);
    return result;
}

// A server that cannot be reached says nothing about the IDs: the user is
// told so and keeps every attempt.
int ZVPrintJobDialogs::AcceptLogin(ZVFeatureAcceptData& data)
{
    zvCFRef const primary(zvCFAssume, data.zvCreateFieldValue(kPrimaryID));
    zvCFRef const secondary(zvCFAssume, data.zvCreateFieldValue(kSecondaryID));
    // Each failure returns -1 with messages. The certificate and last-attempt cases set valid true
    // and accepted false. The unreachable case sets valid false without calling UseLoginAttempt,
    // so it never uses up an attempt.
    LoginOutcome const outcome = Login(primary.get(), secondary.get());
    if (outcome == LoginOutcome::kAccepted) {
        data.accepted = true;
        return 0;
    }
    // Whoever shows another certificate may be anybody: no further attempt
    // goes to it, and the job ends.
    if (outcome == LoginOutcome::kCertificateRefused) {
        std::string server;
        zvGetUTF8String(m_job.AccountingServer().GetServerName(), server);
        data.accepted = false;
        data.valid = true;
        data.message = zvCertificateChangedTitle();
        data.secondMessage = zvCertificateHeldText(server, refusedCertificate(), m_job.CupsJobId());
        m_certificateRefused = true;
        return -1;
    }
    if (outcome == LoginOutcome::kUnreachable) {
        data.valid = false;
        data.message = zvLoginCtrlText("AccountingServerUnreachable", "Unable to connect to the accounting server");
        data.secondMessage = zvLoginCtrlText("LoginServerUnreachable", "Please try again later.");
        return -1;
    }
    data.message = zvLoginCtrlText("InvalidLogin_Title", "The system could not log you on");
    data.secondMessage = zvLoginCtrlText("InvalidLogin", "Please verify that the ID and Password fields are correct.");
    // Only when UseLoginAttempt reports true does the message gain the last-attempt line and the
    // data stay valid.
    if (m_model.UseLoginAttempt()) {
        data.accepted = false;
        data.valid = true;
        data.secondMessage += "\n" + zvLoginCtrlText("LastAttemptJobCancel", "Last attempt. Cancelling job.");
    } else
        data.valid = false;
    return -1;
}

int ZVPrintJobDialogs::AcceptBillingCode(ZVFeatureAcceptData& data, std::uint32_t validation)
{
    switch (validation) {
    case kZVValidationInvalid:
        data.valid = false;
        data.message = WithFirstLabel(zvLoginCtrlText("InvalidBC", "%0 is not valid"));
        return -1;
    case kZVValidationNoFunds:
        data.valid = false;
        data.message = WithEnteredCode(data, zvLoginCtrlText("BC_NSF", "The billing code “%0” has insufficient funds"));
        return -1;
    // An unknown code is kept only when the user confirms. Declining leaves the data invalid and
    // adds no message.
    case kZVValidationArbitrary:
        if (!IsArbitraryCodeEnabled()) {
            data.valid = false;
            return -1;
        }
        data.valid = true;
        break;
    default:
        break;
    }
    // Without a code value nothing is charged or remembered, and the feature is not accepted,
    // though 0 is still returned.
    if (zvCFRef const code(zvCFAssume, data.zvCreateFieldValue(kBillingCode)); code) {
        m_job.zvSetCombinedJobInfo(code.get(), static_cast<int>(data.zvGetFieldValue_Int(kBillable)));
        data.zvStoreComboValue(kBillingCode);
        data.accepted = true;
    }
    return 0;
}

std::uint32_t ZVPrintJobDialogs::HandleTableValidations(ZVFeatureAcceptData& data)
{
    // Of the validation map only the billing-code field is checked, and an empty code is skipped
    // when none is required. The first result other than valid is returned.
    for (auto const& [fullName, offlineAllowed] : m_model.ValidationMap()) {
        auto const value = valueOf(data, fullName);
        if (!value || fullName != kBillingCode)
            continue;
        if (!m_model.CodeRequired() && value->empty())
            continue;
        std::uint32_t const result = ValidateCode(fullName, offlineAllowed, *value);
        if (result != kZVValidationValid)
            return result;
    }
    return kZVValidationValid;
}

std::uint32_t ZVPrintJobDialogs::ValidateCode(std::string const& fullName, bool offlineAllowed, std::string const& code)
{
    unsigned error = 0;
    CFStringRef text = nullptr;
    int const transport = m_job.AccountingServer().ValidateBillingCode(m_job.CopyAccount().get(), newString(code).get(),
                                                                       CFSTR("ct1"), error, text);
    zvCFRef const textOwner(zvCFAssume, text);
    // With arbitrary codes allowed, only an unknown-code answer from a reached server differs.
    // Every other answer, a transport failure included, passes as valid.
    if (m_model.ArbitraryCodesAllowed())
        return transport == 0 && error == kErrorUnknownCode ? kZVValidationArbitrary : kZVValidationValid;
    // The server was reached. Error 0 means valid, and the code is remembered for offline use only
    // when the field allows it.
    if (transport == 0) {
        if (error == 0 && offlineAllowed)
            RememberValidated(fullName, code);
        return error == 0 ? kZVValidationValid : error == kErrorNoFunds ? kZVValidationNoFunds : kZVValidationInvalid;
    }
    // The server was not reached. The offline dates decide when allowed; otherwise the code
    // passes.
    return offlineAllowed ? ValidateOffline(fullName, code) : kZVValidationValid;
}

namespace {

// The offline validation dates of one field, those older than the lifetime
// dropped; null when none are stored.
zvCFRef<CFMutableDictionaryRef> prunedValidations(CFStringRef key, CFAbsoluteTime now)
{
    // Entries that are not dates are removed too. For example, with a lifetime L, a date stored
    // L+1 seconds ago is dropped and one stored L seconds ago is kept.
    auto const stored = ZVCache::CopyTyped<CFDictionaryRef>(key, CFDictionaryGetTypeID());
    if (!stored)
        return {};
    zvCFRef pruned(zvCFAssume, CFDictionaryCreateMutableCopy(nullptr, 0, stored.get()));
    CFIndex const count = CFDictionaryGetCount(stored.get());
    // Keys and values come back in parallel arrays, index for index.
    std::vector<void const*> keys(count), dates(count);
    CFDictionaryGetKeysAndValues(stored.get(), keys.data(), dates.data());
    for (CFIndex i = 0; i < count; ++i) {
        bool const isDate = CFGetTypeID(dates[i]) == CFDateGetTypeID();
        if (!isDate || now - CFDateGetAbsoluteTime(static_cast<CFDateRef>(dates[i])) >
                           ZVPrintJobDialogs::kOfflineValidationLifetime)
            CFDictionaryRemoveValue(pruned.get(), keys[i]);
    }
    return pruned;
}

void storeValidationDate(CFMutableDictionaryRef dates, std::string const& code, CFAbsoluteTime now)
{
    zvCFRef const date(zvCFAssume, CFDateCreate(nullptr, now));
    CFDictionarySetValue(dates, newString(code).get(), date.get());
}

} // namespace

// No stored dates means the code is invalid. A known code has its date renewed, so its lifetime
// runs from its last use.
std::uint32_t ZVPrintJobDialogs::ValidateOffline(std::string const& fullName, std::string const& code)
{
    zvCFRef const key(
        zvCFAssume, ZVCache::CreateValidationKey(m_job.AccountingServer().GetServerName(), newString(fullName).get()));
    CFAbsoluteTime const now = m_clock();
    auto const dates = prunedValidations(key.get(), now);
    if (!dates)
        return kZVValidationInvalid;
    bool const known = CFDictionaryContainsKey(dates.get(), newString(code).get());
    if (known)
        storeValidationDate(dates.get(), code, now);
    // The pruned dictionary is written back even for an unknown code, so expired dates leave the
    // cache.
    ZVCache::SetObject(key.get(), dates.get());
    return known ? kZVValidationValid : kZVValidationInvalid;
}

// A code the server has just accepted passes while it cannot be reached,
// for as long as the offline lifetime.
void ZVPrintJobDialogs::RememberValidated(std::string const& fullName, std::string const& code)
{
    zvCFRef const key(
        zvCFAssume, ZVCache::CreateValidationKey(m_job.AccountingServer().GetServerName(), newString(fullName).get()));
    CFAbsoluteTime const now = m_clock();
    auto dates = prunedValidations(key.get(), now);
    // The first code validated for this server and field starts a new dictionary.
    if (!dates)
        dates = zvCFRef(zvCFAssume, CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                              &kCFTypeDictionaryValueCallBacks));
    storeValidationDate(dates.get(), code, now);
    ZVCache::SetObject(key.get(), dates.get());
}

bool ZVPrintJobDialogs::ProcessLogin(CFStringRef primary, CFStringRef secondary)
{
    return Login(primary, secondary) == LoginOutcome::kAccepted;
}

std::string ZVPrintJobDialogs::refusedCertificate() const
{
    std::string server;
    if (!zvGetUTF8String(m_job.AccountingServer().GetServerName(), server))
        return {};
    return zvAccountingCertificates().Refused(server);
}

// The server's error code is not looked at: an answer without accounts is
// a refusal whatever it says.
ZVPrintJobDialogs::LoginOutcome ZVPrintJobDialogs::Login(CFStringRef primary, CFStringRef secondary)
{
    bool result = false;
    zvCFunctionTracer tracer("ZVPrintJobDialogs::ProcessLogin", &result, zvCFunctionTracer::eZVRetBool);
    unsigned error = 0;
    CFStringRef text = nullptr;
    CFArrayRef found = nullptr;
    // A null secondary ID is sent as an empty string.
    int const transport =
        m_job.AccountingServer().Login(primary, secondary != nullptr ? secondary : CFSTR(""), error, text, found);
    zvCFRef const textOwner(zvCFAssume, text);
    zvCFRef const accounts(zvCFAssume, found);
    if (transport != 0) {
        tracer.Trace("The accounting server cannot be reached. iErr = ", transport, true);
        // A transport failure while a certificate of this server is recorded as refused is
        // reported as the refused certificate; otherwise the server counts as unreachable.
        return refusedCertificate().empty() ? LoginOutcome::kUnreachable : LoginOutcome::kCertificateRefused;
    }
    // Only the first account is used. A missing list, an empty list or a first entry that is not a
    // dictionary is a refusal.
    CFTypeRef const first =
        accounts && CFArrayGetCount(accounts.get()) > 0 ? CFArrayGetValueAtIndex(accounts.get(), 0) : nullptr;
    if (first == nullptr || CFGetTypeID(first) != CFDictionaryGetTypeID())
        return LoginOutcome::kRefused;
    auto const account = static_cast<CFDictionaryRef>(first);
    CFStringRef const name = ZVCF_Util::getString(account, CFSTR("name"), false);
    CFStringRef const type = ZVCF_Util::getString(account, CFSTR("valtype"), false);
    // The job first takes the login, which may set its prompts up again, then caches the IDs with
    // the account.
    m_job.SetLogin(name, type);
    m_job.zvCacheLogin(primary, secondary, name, type);
    result = true;
    return LoginOutcome::kAccepted;
}

bool ZVPrintJobDialogs::IsArbitraryCodeEnabled()
{
    std::string const title = zvLoginCtrlText("ArbBC_Title", "Unknown billing code");
    std::string const message =
        zvLoginCtrlText("ArbBC_Msg", "This billing code is not known yet and will be added. Continue?");
    return m_job.Windows().ConfirmAlert(title.c_str(), message.c_str());
}

// Secrets stay with the job and the server: a secure field, the password
// and the release key are never written to the preference file, whatever
// the server's style asks.
bool ZVPrintJobDialogs::IsSecretField(std::string const& fullName) const
{
    if (fullName == kSecondaryID || fullName == kReleaseKey)
        return true;
    for (ZVFeatureT const& feature : m_model.Current().features)
        for (ZVEditTextT const& edit : feature.editTexts)
            if (edit.secure && edit.name == fullName)
                return true;
    return false;
}

void ZVPrintJobDialogs::UpdateCache(ZVFeatureAcceptData& data)
{
    // Last values are skipped when the field has none in this acceptance or is secret.
    for (std::string const& fullName : m_model.LastValueFields()) {
        auto const value = valueOf(data, fullName);
        if (!value || IsSecretField(fullName))
            continue;
        zvCFRef const key(zvCFAssume, ZVCache::CreateLastKey(newString(fullName).get()));
        ZVCache::SetObject(key.get(), newString(*value).get());
    }
    // The recent list is replaced whole by the combo's items, not merged with the stored one.
    for (std::string const& fullName : m_model.RecentValueFields()) {
        auto const items = data.comboItems.find(fullName);
        if (items == data.comboItems.end() || IsSecretField(fullName))
            continue;
        zvCFRef const list(zvCFAssume, CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
        for (std::string const& item : items->second)
            CFArrayAppendValue(list.get(), newString(item).get());
        zvCFRef const key(zvCFAssume, ZVCache::CreateRecentKey(newString(fullName).get()));
        ZVCache::SetObject(key.get(), list.get());
    }
}

bool ZVPrintJobDialogs::FetchBillingCodes(CFStringRef text, bool anywhere, bool byCode, zvCFRef<CFArrayRef>& list,
                                          std::uint32_t& enumId)
{
    unsigned error = 0, id = 0;
    CFStringRef errorText = nullptr;
    CFArrayRef codes = nullptr;
    // enumId identifies the server's enumeration for FetchMoreBillingCodes and zvDeleteEnum. True
    // whenever a list came back, even after an error alert.
    int const transport = m_job.AccountingServer().GetBillingCodes(m_job.CopyAccount().get(), 0, text, anywhere, byCode,
                                                                   error, errorText, id, codes);
    zvCFRef const textOwner(zvCFAssume, errorText);
    list = zvCFRef<CFArrayRef>(zvCFAssume, codes);
    enumId = id;
    if (transport != 0 || error != 0) {
        BillingCodeAlert(zvLoginCtrlText("BCSearchFailed", "Can't search billing codes."), transport, error);
    }
    return static_cast<bool>(list);
}

bool ZVPrintJobDialogs::FetchMoreBillingCodes(std::uint32_t enumId, zvCFRef<CFArrayRef>& list, bool& more)
{
    unsigned error = 0;
    CFStringRef errorText = nullptr;
    CFArrayRef codes = nullptr;
    // more is cleared first, so a failed call reports no further codes.
    more = false;
    int const transport = m_job.AccountingServer().GetMoreBillingCodes(enumId, 0, error, errorText, more, codes);
    zvCFRef const textOwner(zvCFAssume, errorText);
    list = zvCFRef<CFArrayRef>(zvCFAssume, codes);
    if (transport != 0 || error != 0) {
        BillingCodeAlert(zvLoginCtrlText("BCMoreFailed", "Can't get more billing codes."), transport, error);
    }
    return static_cast<bool>(list);
}

// The user reads what failed and whom to ask; the codes go to the trace,
// where the administrator looks.
void ZVPrintJobDialogs::BillingCodeAlert(std::string const& text, int transport, unsigned error)
{
    zvCFunctionTracer tracer("ZVPrintJobDialogs::BillingCodeAlert", nullptr, zvCFunctionTracer::eZVRetNone);
    tracer.TracePrintf("%s iErr = %d YALError = %u", text.c_str(), transport, error);
    std::string const message =
        text + "\n" + zvLoginCtrlText("AdministratorHint", "Please contact your administrator.");
    m_job.Windows().Alert(zvLoginCtrlText("YALError_Title", "Accounting server error").c_str(), message.c_str());
}

void ZVPrintJobDialogs::zvDeleteEnum(std::uint32_t enumId)
{
    unsigned error = 0;
    CFStringRef errorText = nullptr;
    m_job.AccountingServer().zvDeleteEnum(enumId, error, errorText);
    zvCFRef const textOwner(zvCFAssume, errorText);
}

// The server names the logo file; a name that could leave the folder, a
// folder that cannot be written or a logo too large keeps the built-in one.
std::string ZVPrintJobDialogs::CustomLogoPath()
{
    if (!m_job.UseCustomLogo())
        return {};
    std::string const name = ZVZarvelinOfficePrefs::zvGetLogoFile();
    if (!zvIsSafeLogoFileName(name))
        return {};
    std::string const folder = zvRootedPath(kLogoFolder);
    std::string path = folder + "/" + name;
    // The lock is held across the server fetch and the write. Two jobs asking for the same logo
    // therefore fetch it once, and any other caller waits.
    std::lock_guard const lock(gLogoLock);
    if (gLoadedLogos.count(path) != 0)
        return path;
    zvCFRef const answer(zvCFAssume, m_job.AccountingServer().GetLogoFile());
    // The logo bytes are the "Response" entry. Anything that is not data keeps the built-in logo.
    CFTypeRef const bytes = answer ? CFDictionaryGetValue(answer.get(), CFSTR("Response")) : nullptr;
    if (bytes == nullptr || CFGetTypeID(bytes) != CFDataGetTypeID() ||
        !zvWriteCustomLogo(folder, name, static_cast<CFDataRef>(bytes)))
        return {};
    // The path is recorded only after a successful write, so a failure lets a later dialog try
    // again.
    gLoadedLogos.insert(path);
    return path;
}

// "%0" is the code the user entered: each language words the whole sentence
// around it, which a label pasted into one language's sentence would not.
std::string ZVPrintJobDialogs::WithEnteredCode(ZVFeatureAcceptData& data, std::string text)
{
    zvCFRef const code(zvCFAssume, data.zvCreateFieldValue(kBillingCode));
    zvReplaceSubstring(text, "%0", code ? zvUTF8Text(code.get()) : std::string());
    return text;
}

// "%0" names the field the message is about: the dialog's first label
// (static texts, which carry a field's name, are values, not labels).
std::string ZVPrintJobDialogs::WithFirstLabel(std::string text) const
{
    auto const& labels = m_model.Current().labels;
    // The first label with an empty name is used; with none, the generic "Billing Code" text names
    // the field.
    auto const label =
        std::find_if(labels.begin(), labels.end(), [](ZVLableT const& each) { return each.name.empty(); });
    zvReplaceSubstring(text, "%0",
                       label == labels.end() ? zvLoginCtrlText("BillingCode", "Billing Code") : label->text);
    return text;
}
