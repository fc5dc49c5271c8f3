#include "ZVTransBackend.h"

#include "ZVBackendCommandLine.h"
#include "ZVCupsReporter.h"
#include "ZVCupsSignals.h"
#include "ZVPipe_LoginDialogue.h"
#include "ZVProtocolKeys.h"
#include "ZVScopedFd.h"
#include "ZVSharedEngineKeysNotice.h"
#include "ZVSignalWait.h"
#include "ZVTransArgs.h"
#include "ZVTransErrorLine.h"
#include "ZVTransSubmission.h"
#include "ZVVersion.h"
#include "zvCFRef.h"
#include "zvErrorLog.h"
#include "zvJobOptions.h"
#include "zvSecretMask.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace {

// Opened without blocking and, when it is a FIFO, waited on through the
// self-pipe: a writer that never comes must not make the job deaf to a
// cancel. Null (errno set) when it does not open or the wait is cancelled.
std::FILE* openPrintFile(char const* path)
{
    ZVScopedFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info
    {
    };
    if (!fd || ::fstat(fd.get(), &info) != 0)
        return nullptr;
    if (S_ISFIFO(info.st_mode) &&
        zvWaitForDescriptor(fd.get(), ZVWaitFor::kReadable, std::chrono::milliseconds(-1)) != ZVWaitResult::kReady)
        return nullptr;
    int const flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return nullptr;
    std::FILE* const file = ::fdopen(fd.get(), "r");
    if (file != nullptr)
        fd.release();
    return file;
}

// The job's print data: the print file, opened before anything else
// happens, or stdin; a file is closed with it.
struct ZVTransPrintData
{
    explicit ZVTransPrintData(std::FILE* opened) : file(opened) {}
    ~ZVTransPrintData()
    {
        if (file != nullptr && file != stdin)
            std::fclose(file);
    }
    ZVTransPrintData(ZVTransPrintData const&) = delete;
    ZVTransPrintData& operator=(ZVTransPrintData const&) = delete;

    std::FILE* file;
};

constexpr char kProgramName[] = "zvtrans";
constexpr char kTitleNotUTF8[] = "The job title is not valid UTF-8";
constexpr char kUserNotUTF8[] = "The job's user name is not valid UTF-8";

CFStringRef copyUTF8(char const* text)
{
    return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
}

// cupsd's id of the job, 0 when the argument is not one.
unsigned long cupsJobIdOf(char const* text)
{
    if (text[0] < '1' || text[0] > '9')
        return 0;
    char* end = nullptr;
    errno = 0;
    unsigned long const id = std::strtoul(text, &end, 10);
    return *end == '\0' && errno == 0 ? id : 0;
}

void logArguments(int argc, char** argv)
{
    zvErrorLog().LogPrintf("zvtrans args:\n");
    for (int i = 0; i < argc; ++i)
        zvErrorLog().LogPrintf("Argv[%d] = '%s'\n", i, zvMaskURIPasswords(argv[i] != nullptr ? argv[i] : "").c_str());
}

int exitStatusOf(ZVTransJobEnd end)
{
    switch (end) {
    case ZVTransJobEnd::Sent:
    case ZVTransJobEnd::Cancelled:
        break;
    case ZVTransJobEnd::Held:
        return kTransExitHoldJob;
    case ZVTransJobEnd::Ended:
        return kTransExitCancelJob;
    case ZVTransJobEnd::Failed:
        return kTransExitFailed;
    }
    return kTransExitOK;
}

void discover(ZVCupsReporter const& reporter)
{
    std::string info = "Zarvelin Printing Server Access Protocol (";
    info.append(kProgramName).append(") (v.").append(kZVVersion).append(")");
    reporter.Discovery(kProgramName, "Unknown", info);
}

} // namespace

ZVTransBackend::ZVTransBackend(ZVCupsReporter const& reporter, ZVPipe_LoginDialogueIf& loginController,
                               ZVVOKJobPorts const& ports, ZVDestinationPolicyQuestion askPolicy,
                               ZVServiceWaitTiming const& relayWait, ZVTransLimitRights limitRights)
    : m_reporter(reporter), m_loginController(loginController), m_ports(ports), m_askPolicy(std::move(askPolicy)),
      m_relayWait(relayWait), m_limitRights(limitRights)
{
}

int ZVTransBackend::Run(int argc, char** argv)
{
    int const status = RunSteps(argc, argv);
    if (zvRunEndsTheJob(status, gError != 0))
        m_attempt.jobEnded();
    return status;
}

int ZVTransBackend::RunSteps(int argc, char** argv)
{
    logArguments(argc, argv);
    if (argc == 1) {
        discover(m_reporter);
        return kTransExitOK;
    }
    if (argc != 6 && argc != 7) {
        // Not argv[0]: CUPS puts the device URI there.
        m_reporter.Usage(kProgramName);
        return kTransExitFailed;
    }
    zvCFRef const title(zvCFAssume, copyUTF8(argv[3]));
    CFStringRef server = nullptr;
    CFStringRef printer = nullptr;
    ZVTransURIResult const parsed = ParseURI(zvDeviceURI(argv[0]), server, printer);
    zvCFRef const serverOwner(zvCFAssume, server);
    zvCFRef const printerOwner(zvCFAssume, printer);
    if (parsed != ZVTransURIResult::Parsed || !title) {
        zvErrorLog().LogCFPrintf(CFSTR("Wrong JobInfo parameters: server = '%@', printer = '%@', document = '%@'"),
                                 server != nullptr ? server : CFSTR("NULL"),
                                 printer != nullptr ? printer : CFSTR("NULL"), title ? title.get() : CFSTR("NULL"));
        if (parsed != ZVTransURIResult::Parsed) {
            m_reporter.Error(zvTransURIResultText(parsed));
            return kTransExitFailed;
        }
        // The title is the job's own: no run of it prints, and the queue goes on.
        m_reporter.Error(kTitleNotUTF8);
        return kTransExitCancelJob;
    }
    if (zvTransIsPrinterCommandJob(argv[3]))
        return kTransExitOK;
    if (int ended = kTransExitOK; !UserCounts(argv[2], cupsJobIdOf(argv[1]), ended))
        return ended;
    if (m_deliveredBefore)
        return EndDeliveredBefore(argv);
    // A print file that cannot be had ends the job before the user is asked
    // to sign in for it.
    ZVTransPrintData data(argc == 7 ? openPrintFile(argv[6]) : stdin);
    if (!data.file)
        return NoPrintFile();
    return RunJob(argv, server, printer, title.get(), data.file);
}

// Without cupsd's check anyone could charge the job to another account.
bool ZVTransBackend::UserCounts(char const* user, unsigned long cupsJobId, int& ended)
{
    ZVJobDestination const destination = zvCurrentJobDestination();
    ZVQueuePolicyAnswer const answer = m_askPolicy(destination, m_reporter, cupsJobId, m_notes);
    if (answer.reply == ZVPolicyReply::kCancelled) {
        ended = kTransExitOK;
        return false;
    }
    m_userTrust = zvJobUserTrust(destination, answer, user);
    zvNoteJobVerdict(m_notes, destination, answer, m_userTrust, user, cupsJobId);
    OpenDeliveredNote(answer, cupsJobId);
    if (m_userTrust != ZVJobUserTrust::kUnchecked)
        return true;
    zvErrorLog().LogPrintf("Destination '%s' has the policy '%s': the job is held.", destination.name.c_str(),
                           answer.policy.c_str());
    m_reporter.Error(zvUncheckedUserLine(destination, answer, user, cupsJobId));
    ended = kTransExitHoldJob;
    return false;
}

// The trace file and the print file are open by now; the relay's keys,
// which root alone may read, are read into memory here, and the job's note
// opened. Giving up root changes the process's credentials, so the kernel
// makes it non-dumpable: lp, which it runs as from then on, can neither
// trace it nor read the keys from its memory. Keys that every local user
// can know are said, and the job goes on; the notice the set-up utility
// shows is kept while the job is still root.
bool ZVTransBackend::GiveUpRoot(int& ended)
{
    bool const haveKeys = zvSharedEngineKeys().complete();
    if (std::string const known = zvKeepSharedEngineKeysNotice(); !known.empty())
        m_reporter.Warning(known);
    OpenAttempt();
    OpenDeadlineNote();
    if (!m_limitRights(ZVBackendRights::kNone)) {
        m_reporter.Error("Can't give up the rights of root");
        ended = kTransExitFailed;
        return false;
    }
    if (haveKeys)
        return true;
    m_reporter.Error("No keys for the shared-engine service: " + zvSharedEngineKeysPath() +
                     " is missing, malformed, or not root's own file readable by root alone (mode 0600)");
    ended = kTransExitFailed;
    return false;
}

int ZVTransBackend::NoPrintFile() const
{
    if (gError != 0) {
        m_reporter.Info("Print job cancelled");
        return kTransExitOK;
    }
    CFStringRef message = CFSTR("Unable to open print file");
    HandleErrorCode(m_reporter, static_cast<unsigned>(errno), message, "Unable to open print file");
    return kTransExitFailed;
}

int ZVTransBackend::RunJob(char** argv, CFStringRef server, CFStringRef printer, CFStringRef title, std::FILE* file)
{
    CFStringRef parsed = nullptr;
    zvParseAppleJobAttributes(argv[5], parsed);
    m_job = zvBackendCupsJob(argv[1], argv[2], argv[5], zvCurrentJobDestination().name.c_str());
    if (int ended = kTransExitOK; !GiveUpRoot(ended))
        return ended;
    zvCFRef const application(zvCFAssume, parsed != nullptr ? parsed : CFStringCreateCopy(nullptr, CFSTR("")));
    zvCFRef const user(zvCFAssume, copyUTF8(argv[2]));
    // A name read with replaced bytes could be another user's.
    if (!user) {
        m_reporter.Error(kUserNotUTF8);
        return kTransExitCancelJob;
    }
    m_cupsJobId = cupsJobIdOf(argv[1]);
    ZVPipe_JobRequest const request{user.get(), server, printer, application.get(), title, m_cupsJobId};
    ZVPipe_LoginAnswer login;
    std::string heldLine;
    ZVPipe_LoginOutcome const outcome =
        zvPipeAskLoginController(m_loginController, m_reporter, request, m_deadlineNote, login, heldLine);
    if (outcome != ZVPipe_LoginOutcome::kProceed)
        return NotPrinted(outcome, heldLine);
    return AfterAnswer(file, server, printer, login);
}

// The controller belongs to the job's user: what keeps it from printing
// must not stop the queue for everyone.
int ZVTransBackend::NotPrinted(ZVPipe_LoginOutcome outcome, std::string const& heldLine) const
{
    switch (outcome) {
    case ZVPipe_LoginOutcome::kHeld:
        m_reporter.Error(heldLine);
        return kTransExitHoldJob;
    case ZVPipe_LoginOutcome::kRefused:
        return kTransExitCancelJob;
    case ZVPipe_LoginOutcome::kProceed:
    case ZVPipe_LoginOutcome::kCancelled:
        break;
    }
    return kTransExitOK;
}

// The submission has told the controller of every other end with its cancel.
int ZVTransBackend::AfterAnswer(std::FILE* file, CFStringRef server, CFStringRef printer,
                                ZVPipe_LoginAnswer const& login)
{
    ZVTransJobEnd const end = SubmitFile(file, server, printer, login);
    if (end == ZVTransJobEnd::Sent)
        m_loginController.SendJobDone(login.jobKey);
    return exitStatusOf(end);
}

ZVTransJobEnd ZVTransBackend::SubmitFile(std::FILE* file, CFStringRef server, CFStringRef printer,
                                         ZVPipe_LoginAnswer const& login)
{
    m_reporter.Info("Sending print job");
    ZVTransSubmission submission(m_reporter, m_loginController, m_ports, {m_attempt, m_delivered}, m_relayWait,
                                 m_cupsJobId);
    ZVTransJobEnd const end = submission.WriteJob(file, server, printer, login);
    if (end == ZVTransJobEnd::Sent)
        m_reporter.Info("Print job sent");
    else if (end == ZVTransJobEnd::Cancelled)
        m_reporter.Info("Print job cancelled");
    return end;
}

void ZVTransBackend::OpenAttempt()
{
    m_attempt = m_notes.openAttempt(kProgramName, m_job, ZVNoteMarking::kUnmarked);
    if (!m_attempt.keeps())
        zvErrorLog().LogPrintf("No note of this job's server job is kept: %.*s.",
                               static_cast<int>(m_attempt.unkept().size()), m_attempt.unkept().data());
}

void ZVTransBackend::OpenDeliveredNote(ZVQueuePolicyAnswer const& answer, unsigned long cupsJobId)
{
    ZVJobAdmissionAnswer const& job = answer.job;
    m_delivered = job.reply == ZVPolicyReply::kPolicy ? m_notes.openDelivered(cupsJobId, job.admission.created)
                                                      : ZVDeliveredJobNote();
    if (!m_delivered.keeps())
        zvErrorLog().LogPrintf("No note of the job's delivery is kept: %.*s.",
                               static_cast<int>(m_delivered.unkept().size()), m_delivered.unkept().data());
    m_deliveredBefore = zvRunsAgainAfterDelivery(m_delivered.deliveredAt(), job.admission.completed);
}

// The run that delivered the job forgets its server job's note just after
// the delivery's: killed between the two, its note is forgotten here, so
// that no later run cancels at the server a job it took whole.
int ZVTransBackend::EndDeliveredBefore(char** argv)
{
    zvErrorLog().LogPrintf("The job was delivered at %lld by an earlier run: it is not sent again.",
                           static_cast<long long>(m_delivered.deliveredAt().value_or(0)));
    m_job = zvBackendCupsJob(argv[1], argv[2], argv[5], zvCurrentJobDestination().name.c_str());
    OpenAttempt();
    m_attempt.forget();
    m_reporter.Info(kDeliveredBeforeLine);
    return kTransExitOK;
}

void ZVTransBackend::OpenDeadlineNote()
{
    m_deadlineNote = ZVPipe_DeadlineNote(m_job.user, m_userTrust, m_notes.folder());
    if (!m_deadlineNote.keeps())
        zvErrorLog().LogPrintf("No note of the user's waits for the login controller is kept: %.*s.",
                               static_cast<int>(m_deadlineNote.unkept().size()), m_deadlineNote.unkept().data());
}
