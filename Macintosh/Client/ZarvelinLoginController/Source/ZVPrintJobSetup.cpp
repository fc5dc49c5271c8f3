// A job's set-up before its prompts: the security environment, the
// accounting server the routing server names, and the alerts of a set-up
// that fails.
#include "ZVPrintJob.h"

#include "Internal/ZVPrintJobParts.h"
#include "ZVAccountingCertificates.h"
#include "ZVCacheFolderError.h"
#include "ZVLoginControllerApp.h"
#include "ZVPromptModel.h"
#include "ZVPromptWindowsIf.h"
#include "ZVProtocol_Transport.h"
#include "ZVStringUtil.h"
#include "ZVZarvelinOfficePrefs.h"
#include "zvCFStringUtils.h"
#include "zvCFunctionTracer.h"
#include "zvMachineIdentity.h"

#include <optional>
#include <string>
#include <vector>

using namespace ZVPrintJobParts;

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

// The causes of the set-up's alerts. Many jobs meet one cause at once (a
// full disk holds every job of the user), and the user needs to read of it
// once.
constexpr char kCacheFolderCause[] = "the cache folder";
constexpr char kEnrolmentCause[] = "the enrolment";
constexpr char kPrintServerCause[] = "the print server";
constexpr char kPrintServerPortCause[] = "the print server's port";
constexpr char kAccountingServerCause[] = "the accounting server";

} // namespace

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
