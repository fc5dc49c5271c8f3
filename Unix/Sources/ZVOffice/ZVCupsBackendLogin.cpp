// The tracked job's dialogue with the login controller of the job's user
// and its registration with the local routing daemon.
#include "LocalVOKClient.h"
#include "ZVBackendTrace.h"
#include "ZVCupsBackend.h"
#include "ZVCupsSignals.h"
#include "ZVJobInfoDocument.h"
#include "ZVPipe_Transport.h"
#include "ZVStringConv.h"
#include "zvCFRef.h"
#include "zvCFStringUtils.h"
#include "zvErrorLog.h"

#include <string>

// The controller's answer; owns its references on every way out.
struct ZVCupsBackend::LoginAnswer
{
    EPipe_CancelType cancelType = ePipe_CancelType_Proceed;
    unsigned jobKey = 0;
    zvCFRef<CFStringRef> account;
    zvCFRef<CFStringRef> accountType;
    zvCFRef<CFStringRef> releaseKey;
    zvCFRef<CFStringRef> document;
    zvCFRef<CFDictionaryRef> combinedJobInfo;
    bool costPreview = false;
};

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

// The release key and the job information are secrets of the user's: the
// log shows only whether they came.
void logLoginInfo(ZVCupsBackend::LoginAnswer const& answer)
{
    CFStringRef const secret = CFSTR("***");
    zvErrorLog log;
    log.LogCFPrintf(CFSTR("GetLoginInfo( %d, %ld, '%@', '%@', '%@', '%@', '%@', %s ), gError = %lu"),
                    static_cast<int>(answer.cancelType), static_cast<long>(answer.jobKey), answer.account.get(),
                    answer.accountType.get(), answer.releaseKey.get() != nullptr ? secret : nullptr,
                    answer.document.get(), answer.combinedJobInfo.get() != nullptr ? secret : nullptr,
                    answer.costPreview ? "true" : "false", static_cast<unsigned long>(gError));
}

bool readLoginInfo(ZVPipe_Transport& pipe, ZVCupsBackend::LoginAnswer& answer)
{
    CFStringRef account = nullptr;
    CFStringRef accountType = nullptr;
    CFStringRef releaseKey = nullptr;
    CFStringRef document = nullptr;
    CFDictionaryRef combinedJobInfo = nullptr;
    bool const read = pipe.GetLoginInfo(answer.cancelType, answer.jobKey, account, accountType, releaseKey, document,
                                        combinedJobInfo, answer.costPreview);
    answer.account = zvCFRef(zvCFAssume, account);
    answer.accountType = zvCFRef(zvCFAssume, accountType);
    answer.releaseKey = zvCFRef(zvCFAssume, releaseKey);
    answer.document = zvCFRef(zvCFAssume, document);
    answer.combinedJobInfo = zvCFRef(zvCFAssume, combinedJobInfo);
    return read;
}

} // namespace

long ZVCupsBackend::zvTalk2LoginController(LocalVOKClient& client)
{
    ZVPipe_Transport& pipe = *ZVPipe_Transport::Instance();
    LoginAnswer answer;
    long const asked = AskLoginController(pipe, answer);
    if (asked != kLoginProceed)
        return asked;
    m_jobKey = answer.jobKey;
    ZVTrace tracer(true);
    if (gError != 0) {
        zvTraceRecord(tracer, L"Job was canceled via signal.");
        pipe.SendJobCancel(answer.jobKey, 0, CFSTR(""));
        m_reporter.Info("Print job cancelled");
        return kLoginCancelled;
    }
    // The controller has shown the user why; only this job ends.
    if (answer.cancelType == ePipe_CancelType_Error) {
        zvTraceRecord(tracer, L"Job was canceled because of error.");
        m_reporter.Info("Print job cancelled because of error");
        return kLoginRefused;
    }
    if (answer.cancelType == ePipe_CancelType_UserCancelled) {
        zvTraceRecord(tracer, L"Job was canceled by user.");
        m_reporter.Info("Print job cancelled");
        return kLoginCancelled;
    }
    return RegisterWithDaemon(client, pipe, answer);
}

long ZVCupsBackend::AskLoginController(ZVPipe_Transport& pipe, LoginAnswer& answer)
{
    ZVTrace tracer(true);
    auto const printer = cfString(W2Astring(m_wsPrinterName));
    auto const document = cfString(W2Astring(m_wstrDocumentTitle));
    if (printer.get() == nullptr || document.get() == nullptr) {
        zvTraceRecord(tracer, printer.get() == nullptr ? L"Wrong JobInfo: cfsPrinter is NULL."
                                                       : L"Wrong JobInfo: cfsDocument is NULL.");
        return kLoginFailed;
    }
    CFStringRef application = nullptr;
    zvParseAppleJobAttributes(application);
    auto const applicationOwner = application != nullptr ? zvCFRef(zvCFAssume, application) : cfString("");
    m_reporter.Info("Connecting to Login Controller");
    pipe.SetPortName(cfString(W2Astring(m_wstrUserName)).get());
    if (!pipe.SendJobInfo(CFSTR("127.0.0.1"), printer.get(), applicationOwner.get(), document.get())) {
        zvTraceRecord(tracer, L"pipe2LoginCtrl.SendJobInfo() failed.");
        return HoldForLoginController("can't send Job Info to", pipe.FailureReason());
    }
    zvErrorLog().LogCFPrintf(CFSTR("SendJobInfo( '%@', '%@', '%@', '%@' )"), CFSTR("127.0.0.1"), printer.get(),
                             applicationOwner.get(), document.get());
    if (!readLoginInfo(pipe, answer)) {
        zvTraceRecord(tracer, L"pipe2LoginCtrl.GetLoginInfo() failed.");
        return HoldForLoginController("can't get Login Info from", pipe.FailureReason());
    }
    logLoginInfo(answer);
    return kLoginProceed;
}

long ZVCupsBackend::RegisterWithDaemon(LocalVOKClient& client, ZVPipe_Transport& pipe, LoginAnswer const& answer)
{
    m_reporter.Info("Registering print job");
    std::wstring const account = wideOf(answer.account.get());
    std::wstring const accountType = wideOf(answer.accountType.get());
    if (!client.RegisterJob(m_ulSpoolerJobId, m_wstrJobGUID, m_wsPrinterName, true, answer.costPreview, nullptr,
                            nullptr, account.c_str(), accountType.c_str(), 0, m_ulRoutingJobId)) {
        zvHandleVOKClientError("can't register print job.", client, pipe, answer.jobKey);
        return kLoginFailed;
    }
    m_reporter.Info("Print job registered");
    if (!pipe.SendJobId(answer.jobKey, static_cast<unsigned>(m_ulRoutingJobId & 0xFFFFFFFFUL))) {
        ZVTrace tracer(true);
        zvTraceRecord(tracer, L"pipe2LoginCtrl.SendJobId() failed.");
        return HoldForLoginController("can't send Job ID to", pipe.FailureReason());
    }
    if (answer.document.get() != nullptr)
        m_wstrDocumentTitle = wideOf(answer.document.get());
    return SendJobInformation(client, pipe, answer) ? kLoginProceed : kLoginFailed;
}

bool ZVCupsBackend::SendJobInformation(LocalVOKClient& client, ZVPipe_Transport& pipe, LoginAnswer const& answer)
{
    std::wstring const releaseKey = wideOf(answer.releaseKey.get());
    if (!releaseKey.empty() && !client.SetReleaseKey(m_ulRoutingJobId, releaseKey)) {
        zvHandleVOKClientError("can't set Release Key for print job.", client, pipe, answer.jobKey);
        return false;
    }
    if (answer.combinedJobInfo.get() != nullptr) {
        zvCFRef const document(zvCFAssume, zvCopyJobInfoDocument(answer.combinedJobInfo.get()));
        if (!client.AddJobInfo(m_ulRoutingJobId, wideOf(document.get()))) {
            zvHandleVOKClientError("can't set Additional Job Info for print job.", client, pipe, answer.jobKey);
            return false;
        }
    }
    return true;
}

void ZVCupsBackend::TellLoginController(JobEnd end)
{
    ZVPipe_Transport& pipe = *ZVPipe_Transport::Instance();
    if (end == JobEnd::kDone) {
        pipe.SendJobDone(m_jobKey);
        return;
    }
    unsigned const code = end == JobEnd::kReadFailed ? static_cast<unsigned>(m_iReadError) : kUploadFailed;
    pipe.SendJobCancel(m_jobKey, code, cfString("ERROR: " + m_failure + "\n").get());
}

// The controller belongs to the job's user: its absence must not stop the
// queue for everyone, so the job waits for the user to start it.
long ZVCupsBackend::HoldForLoginController(char const* what, std::string const& reason)
{
    std::string const advice =
        reason.empty() ? ". Start the Login Controller, then release the held job." : ": " + reason + ".";
    Fail(std::string(what) + " Login Controller of user '" + W2Astring(m_wstrUserName) + "'" + advice);
    return kLoginHeld;
}

void ZVCupsBackend::zvHandleVOKClientError(char const* text, LocalVOKClient& client, ZVPipe_Transport& pipe,
                                           unsigned long jobKey)
{
    // The request ended because of the cancel, not because of the daemon.
    if (gError != 0) {
        pipe.SendJobCancel(static_cast<unsigned>(jobKey), 0, CFSTR(""));
        return;
    }
    std::string const message = std::string(text) + " errCode = " + std::to_string(client.m_ulLastErrorCode) +
                                " errMsg = '" + client.m_sLastErrorMsg + "'.";
    pipe.SendJobCancel(static_cast<unsigned>(jobKey), static_cast<unsigned>(client.m_ulLastErrorCode & 0xFFFFFFFFUL),
                       cfString("ERROR: " + message + "\n").get());
    Fail(message);
}
