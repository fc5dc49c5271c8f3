// Which prompts a job shows in each phase: sign-in, before printing and
// after it, from the configuration and the user's account.
#include "ZVPrintJob.h"

#include "Internal/ZVPrintJobParts.h"
#include "ZVCF_Util.h"
#include "ZVPrintJobDialogs.h"
#include "ZVPromptModel.h"
#include "zvCFStringUtils.h"
#include "zvCFunctionTracer.h"

#include <cstdint>

using namespace ZVPrintJobParts;

namespace {

// An offline validation mode equal to this refuses printing while the accounting server is
// unavailable; any other mode allows it.
constexpr int kOfflineModeRefusesPrinting = 4;

// A null result from the model becomes an empty mutable array, so callers can always remove
// features from it and always own a reference to release.
CFMutableArrayRef phaseDialogs(CFDictionaryRef configuration, bool postPrint)
{
    CFMutableArrayRef const dialogs = ZVPromptModel::CopyPhaseDialogs(configuration, postPrint);
    return dialogs != nullptr ? dialogs : CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
}

} // namespace

void ZVPrintJob::SetupDialogs()
{
    zvCFunctionTracer tracer("ZVPrintJob::SetupDialogs", nullptr, zvCFunctionTracer::eZVRetNone);
    unsigned timeout = 0;
    // GetConfiguration fills timeout, which SetupIdentification later passes on to
    // IsLoginRequired.
    zvCFRef const configuration(zvCFAssume, GetConfiguration(timeout));
    if (!configuration) {
        // Without a configuration, only an unavailable server allows printing; any other state
        // leaves mYALError_PrintAllowed as it was.
        if (mSetupState == kZVSetupStateServerUnavailable)
            mYALError_PrintAllowed = true;
        return;
    }
    zvCFRef const dialogs(zvCFAssume, phaseDialogs(configuration.get(), false));
    // A known account goes straight to the print phases. Without one, identification is set up
    // only when CheckYALErrorHandling finds the server available.
    if (zvHasText(mAccount.get()))
        SetupPrintPhases(configuration.get(), dialogs.get());
    else if (CheckYALErrorHandling(dialogs.get()))
        SetupIdentification(dialogs.get(), timeout);
}

void ZVPrintJob::SetupPrintPhases(CFDictionaryRef configuration, CFMutableArrayRef dialogs)
{
    // Its result is ignored here; only the way it sets mYALError_PrintAllowed matters.
    CheckYALErrorHandling(dialogs);
    RemoveFeature(dialogs, CFSTR("feature_logon"));
    RemoveFeature(dialogs, CFSTR("feature_release_key"));
    if ((m_featureSelection & kZVFeatureRename) == 0)
        RemoveFeature(dialogs, CFSTR("feature_renameprint"));
    if (!DoAskBillingCode(dialogs))
        RemoveFeature(dialogs, CFSTR("feature_client_billing"));
    RemoveInactiveFeatures(dialogs);
    m_prePrint->SetDialogs(dialogs);

    // The post-print phase gets its own array from the configuration, separate from the pre-print
    // one.
    zvCFRef const post(zvCFAssume, phaseDialogs(configuration, true));
    if ((m_featureSelection & kZVFeatureCostPreview) == 0)
        RemoveFeature(post.get(), CFSTR("feature_costpreview"));
    RemoveInactiveFeatures(post.get());
    m_postPrint->SetDialogs(post.get());
}

void ZVPrintJob::SetupIdentification(CFMutableArrayRef dialogs, unsigned timeout)
{
    // Without the login feature, RemoveNotFeature gets feature_release_key when release-key-only
    // is selected and null otherwise, and the job is charged to the process's user. feature_logon
    // is passed only when a login is required and no cached login is valid.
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
    // Example: with billing codes selected and the offline mode read as 4, printing is refused. A
    // mode that cannot be read leaves printing allowed.
    if ((m_featureSelection & kZVFeatureBillingCodes) != 0 &&
        GetFeatureValue(dialogs, CFSTR("feature_client_billing"),
                        CFSTR("fields.ct1.validation.table_validation.offline_validation_mode"), mode))
        mYALError_PrintAllowed = mode != kOfflineModeRefusesPrinting;
    // False tells SetupDialogs to skip identification while the server is unavailable.
    return false;
}

bool ZVPrintJob::DoAskBillingCode(CFArrayRef dialogs)
{
    // No code is asked under either no-billing-code tracking mode, without the billing feature,
    // once combined job info exists, or for a ct1 or dpt account.
    if (m_trackingMode == kTrackingModeNoBillingCode || m_trackingMode == kTrackingModeNoBillingCodeEither ||
        (m_featureSelection & kZVFeatureBillingCodes) == 0 || m_combinedJobInfo ||
        isText(mAccountType.get(), CFSTR("ct1")) || isText(mAccountType.get(), CFSTR("dpt")))
        return false;
    int required = 0, online = 0;
    // A setting that cannot be read, a required field other than 0, or an online mode other than 1
    // means the code is asked. Only required 0 with online 1 goes on to ForceOnlyBillingCode.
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
    // A maximum of 2 is enough to tell exactly one code from several.
    bool const hasCodes = zvUserHasBillingCodes(codes, 2);
    zvCFRef const codesOwner(zvCFAssume, codes);
    // A user with no code is not asked, so true suppresses the prompt.
    if (!hasCodes)
        return true;
    // Several codes, or no list, mean the user must choose, so the prompt stays.
    if (codes == nullptr || CFArrayGetCount(codes) != 1)
        return false;
    int active = 0, billable = 0;
    // The billable default is read only when ct2 is active; otherwise it stays 0.
    if (GetFeatureValue(dialogs, CFSTR("feature_client_billing"), CFSTR("fields.ct2.active"), active) && active != 0)
        GetFeatureDefValue(dialogs, CFSTR("feature_client_billing"), CFSTR("fields.ct2.field_attributes.default_value"),
                           billable);
    auto const code = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(codes, 0));
    // The prompt is skipped only when zvSetCombinedJobInfo succeeds with the single code's name.
    return zvSetCombinedJobInfo(ZVCF_Util::getString(code, CFSTR("name"), false), billable);
}

bool ZVPrintJob::zvUserHasBillingCodes(CFArrayRef& codes, std::uint32_t maximum)
{
    codes = nullptr;
    // An empty account, a non-usr account or a failed server call returns true, meaning codes may
    // exist, with codes left null; only a successful empty answer gives false.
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
    // On success, ownership of the list passes to the caller through codes, even when the list is
    // empty.
    codes = listOwner.release();
    return any;
}
