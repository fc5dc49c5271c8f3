// A job held for its cost preview: the cost polled and shown, then the job
// released or cancelled at the print server.
#include "ZVPrintJob.h"

#include "Internal/ZVPrintJobParts.h"
#include "JobProperties/ZVJobProperties.h"
#include "ZVPrintJobDialogs.h"
#include "ZVPromptWindowsIf.h"
#include "zvCFStringUtils.h"
#include "zvErrorLog.h"

using namespace ZVPrintJobParts;

namespace {

// The causes of the cost preview's alerts, one each however many jobs meet it.
constexpr char kUnlistedJobCause[] = "a job the print server no longer lists";
constexpr char kReleaseCause[] = "a release of a held job";
constexpr char kCancelCause[] = "a cancellation of a held job";

} // namespace

// Returns whether the post-print prompt is open. Until the pipe server stores the job id (0 means
// none yet), nothing else happens, because polls and releases address the print server's job by
// that id.
bool ZVPrintJob::PostProcess()
{
    if (m_jobId == 0)
        return m_postPrint->IsShown();
    // While a release or cancellation is outstanding, the prompt steps are skipped. m_nextCostPoll
    // doubles as the time of the next attempt, which TryRelease sets.
    if (m_releasePending) {
        if (m_context.clock.now() >= m_nextCostPoll)
            TryRelease();
        return m_postPrint->IsShown();
    }
    if (!m_postPrint->DialogsEmpty())
        m_context.windows.BecomeFrontMostApp();
    // No dialog open and none left to show: the job has nothing more to do.
    if (!m_postPrint->IsShown() && m_postPrint->DialogsEmpty()) {
        MarkForRemoval();
        return false;
    }
    // DoDialogs(false) opens at most one non-modal dialog, or none while one is already shown. A
    // dialog the windows fail to open ends the job.
    if (!m_postPrint->DoDialogs(false)) {
        MarkForRemoval();
        return false;
    }
    // m_nextCostPoll starts at 0, so the first pass polls at once. Polling stops for good once the
    // cost is known.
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
    // Counts only consecutive unlisted answers, because any other status resets the count. For
    // example, four "not listed" answers and then a pending one give 0; five in a row give 5,
    // which raises the alert and removes the job.
    m_unlistedPolls = status == kJobStatusNotListed ? m_unlistedPolls + 1 : 0;
    // A known cost ends polling even when no information came back to show. In that case
    // m_nextCostPoll is not advanced.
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

// A second accept or cancel while one is pending is ignored, so the user's first choice stands.
// Each new choice starts its attempt count at zero.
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
    // Success needs both the transport result and the print server's answer to be zero.
    if (result == 0 && retVal == 0) {
        m_releasePending = false;
        MarkForRemoval();
        return;
    }
    // With kReleaseAttempts at 3, the first attempt runs from ReleasePreview. The second and third
    // run from PostProcess, each at least kCostPollInterval (4 seconds) after the last. The third
    // failure falls through to the alert.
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
    // Release and cancel return from inside the switch. kUnlisted breaks out to the final return,
    // which also serves any value outside the enum.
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
