// The tracked job's dialogue with the login controller of the job's user
// and its registration with the local routing daemon.
#include "LocalVOKClient.h"
#include "ZVBackendAttempt.h"
#include "ZVCupsBackend.h"
#include "ZVCupsSignals.h"
#include "ZVJobInfoDocument.h"
#include "ZVServiceWait.h"
#include "ZVSignalWait.h"
#include "ZVStringConv.h"
#include "ZVTrace.h"
#include "zvCFRef.h"
#include "zvCFStringUtils.h"

#include <string>

namespace {

// The result code the login controller hears for an upload that failed.
constexpr unsigned kUploadFailed = 1;

zvCFRef<CFStringRef> cfString(std::string const& utf8)
{
    return zvCFRef(zvCFAssume, CFStringCreateWithCString(nullptr, utf8.c_str(), kCFStringEncodingUTF8));
}

std::wstring wideOf(CFStringRef text)
{
    std::wstring wide;
    if (text != nullptr)
        zvGetWString(text, wide);
    return wide;
}

} // namespace

long ZVCupsBackend::zvTalk2LoginController(LocalVOKClient& client)
{
    ZVPipe_LoginAnswer answer;
    long const asked = AskLoginController(answer);
    if (asked != kLoginProceed)
        return asked;
    m_jobKey = answer.jobKey;
    return RegisterWithDaemon(client, m_loginDialogue, answer);
}

long ZVCupsBackend::AskLoginController(ZVPipe_LoginAnswer& answer)
{
    ZVTrace tracer(true);
    auto const printer = cfString(W2Astring(m_wsPrinterName));
    auto const document = cfString(W2Astring(m_wstrDocumentTitle));
    if (printer.get() == nullptr || document.get() == nullptr) {
        tracer.log(printer.get() == nullptr ? L"Wrong JobInfo: cfsPrinter is NULL."
                                            : L"Wrong JobInfo: cfsDocument is NULL.");
        return kLoginFailed;
    }
    CFStringRef application = nullptr;
    zvParseAppleJobAttributes(application);
    auto const applicationOwner = application != nullptr ? zvCFRef(zvCFAssume, application) : cfString("");
    auto const user = cfString(W2Astring(m_wstrUserName));
    ZVPipe_JobRequest const request{user.get(),     CFSTR("127.0.0.1"), printer.get(), applicationOwner.get(),
                                    document.get(), m_ulSpoolerJobId};
    std::string heldLine;
    switch (zvPipeAskLoginController(m_loginDialogue, m_reporter, request, m_deadlineNote, answer, heldLine)) {
    case ZVPipe_LoginOutcome::kProceed:
        return kLoginProceed;
    case ZVPipe_LoginOutcome::kCancelled:
        tracer.log(L"Job was canceled.");
        return kLoginCancelled;
    case ZVPipe_LoginOutcome::kRefused:
        tracer.log(L"Job was canceled because of error.");
        return kLoginRefused;
    case ZVPipe_LoginOutcome::kHeld:
        break;
    }
    Fail(heldLine);
    return kLoginHeld;
}

long ZVCupsBackend::RegisterWithDaemon(LocalVOKClient& client, ZVPipe_LoginDialogueIf& pipe,
                                       ZVPipe_LoginAnswer const& answer)
{
    m_reporter.Info("Registering print job");
    EndEarlierRun(client);
    std::wstring const account = wideOf(answer.account.get());
    std::wstring const accountType = wideOf(answer.accountType.get());
    unsigned long registered = 0;
    if (!client.RegisterJob(m_ulSpoolerJobId, m_wstrJobGUID, m_wsPrinterName, true, answer.costPreview, nullptr,
                            nullptr, account.c_str(), accountType.c_str(), 0, registered)) {
        return zvHandleVOKClientError("can't register print job.", client, pipe, answer.jobKey);
    }
    // From here on the registration is this run's to end, and a run that
    // cupsd kills leaves it to the next run through the note.
    m_ulRoutingJobId = registered;
    if (!m_attempt.note(kRoutingDaemonAddress, static_cast<unsigned>(registered & 0xFFFFFFFFUL))) {
        ZVTrace tracer(true);
        tracer.log(L"No note of the registration at '", A2Wstring(m_attempt.path()), L"'.");
    }
    m_reporter.Info("Print job registered");
    if (!pipe.SendJobId(answer.jobKey, static_cast<unsigned>(m_ulRoutingJobId & 0xFFFFFFFFUL))) {
        ZVTrace tracer(true);
        tracer.log(L"pipe2LoginCtrl.SendJobId() failed.");
        return HoldForLoginController(ZVPipe_HoldCause::kConnectionLost, pipe.FailureReason());
    }
    if (answer.document.get() != nullptr)
        m_wstrDocumentTitle = wideOf(answer.document.get());
    return SendJobInformation(client, pipe, answer);
}

long ZVCupsBackend::SendJobInformation(LocalVOKClient& client, ZVPipe_LoginDialogueIf& pipe,
                                       ZVPipe_LoginAnswer const& answer)
{
    std::wstring const releaseKey = wideOf(answer.releaseKey.get());
    if (!releaseKey.empty() && !client.SetReleaseKey(m_ulRoutingJobId, releaseKey))
        return zvHandleVOKClientError("can't set Release Key for print job.", client, pipe, answer.jobKey);
    if (answer.combinedJobInfo.get() != nullptr) {
        zvCFRef const document(zvCFAssume, zvCopyJobInfoDocument(answer.combinedJobInfo.get()));
        if (!client.AddJobInfo(m_ulRoutingJobId, wideOf(document.get())))
            return zvHandleVOKClientError("can't set Additional Job Info for print job.", client, pipe, answer.jobKey);
    }
    return kLoginProceed;
}

void ZVCupsBackend::TellLoginController(JobEnd end)
{
    ZVPipe_LoginDialogueIf& pipe = m_loginDialogue;
    if (end == JobEnd::kDone) {
        pipe.SendJobDone(m_jobKey);
        return;
    }
    // As before the upload: a cancel with no code and no error text.
    if (end == JobEnd::kCancelled) {
        zvSignalWakeClear();
        pipe.SendJobCancel(m_jobKey, 0, CFSTR(""));
        return;
    }
    unsigned const code = end == JobEnd::kReadFailed ? static_cast<unsigned>(m_iReadError) : kUploadFailed;
    pipe.SendJobCancel(m_jobKey, code, cfString("ERROR: " + m_failure + "\n").get());
}

// The controller belongs to the job's user: its absence must not stop the
// queue for everyone, so the job waits for the user to start it.
long ZVCupsBackend::HoldForLoginController(ZVPipe_HoldCause cause, std::string const& reason)
{
    Fail(zvPipeHeldJobLine(cause, W2Astring(m_wstrUserName), m_ulSpoolerJobId, reason));
    return kLoginHeld;
}

// The daemon's refusal is its verdict on this job (a spent quota), which
// must not stop the queue for everyone: the job alone is cancelled. A daemon
// that went away after it took the printer passes by itself, and the job
// is held for a release that runs it again.
long ZVCupsBackend::zvHandleVOKClientError(char const* text, LocalVOKClient& client, ZVPipe_LoginDialogueIf& pipe,
                                           unsigned long jobKey)
{
    // The request ended because of the cancel, not because of the daemon.
    if (gError != 0) {
        pipe.SendJobCancel(static_cast<unsigned>(jobKey), 0, CFSTR(""));
        return kLoginFailed;
    }
    std::string const message =
        client.m_bLastAnswered ? std::string(text) + " errCode = " + std::to_string(client.m_ulLastErrorCode) +
                                     " errMsg = '" + client.m_sLastErrorMsg + "'."
                               : std::string(text) +
                                     " The local print routing service does not answer. The job is held: start the "
                                     "service, then " +
                                     zvReleaseHeldJobText(m_ulSpoolerJobId);
    pipe.SendJobCancel(static_cast<unsigned>(jobKey), static_cast<unsigned>(client.m_ulLastErrorCode & 0xFFFFFFFFUL),
                       cfString("ERROR: " + message + "\n").get());
    Fail(message);
    return client.m_bLastAnswered ? kLoginDaemonRefused : kLoginHeld;
}
