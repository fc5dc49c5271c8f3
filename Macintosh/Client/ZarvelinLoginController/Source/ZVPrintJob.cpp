// A job's life: its making, and its one answer to the backend after its
// prompts.
#include "ZVPrintJob.h"

#include "Internal/ZVPrintJobParts.h"
#include "ZVPrintJobDialogs.h"
#include "ZVPromptWindowsIf.h"
#include "zvCFStringUtils.h"
#include "zvErrorLog.h"

#include <chrono>
#include <ctime>
#include <memory>

using namespace ZVPrintJobParts;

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

// Every way through the set-up names whom the job is charged to (the user
// who signs in, the last login, the process's user): one without an
// account is the controller's fault, and would print charged to no one. It
// waits, held, and its release asks again.
void ZVPrintJob::StartJob()
{
    if (zvHasText(mAccount.get())) {
        Answer(ePipe_CancelType_Proceed);
        return;
    }
    zvErrorLog(eZVSeverityError).LogPrintf("ZVPrintJob: job %u has no account to charge: it is held.", m_jobKey);
    CancelJob(ePipe_CancelType_Held, zvLoginCtrlText("NoAccountHeld", "The login controller could not tell which "
                                                                      "account to charge the print job to. Release "
                                                                      "your held print job to be asked again."));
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
    // While the application ends, a prompt closes and a server call ends
    // without the user's word, so a cancel now would end a job no one
    // cancelled. Left unanswered, its connection's end has the backend hold
    // the job, as when the controller is killed.
    if (m_context.windows.AppEnding()) {
        zvErrorLog().LogPrintf("ZVPrintJob: the application is ending: job %u is left unanswered, so that its "
                               "backend holds it.",
                               m_jobKey);
        return;
    }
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
