// The job road of the capture backend: print file, GUID, daemon, then the
// tracked upload or the passthrough copy, and how the job ends for CUPS.
#include "LocalVOKClient.h"
#include "VokRESTJobSubmitter.h"
#include "ZVBackendAttempt.h"
#include "ZVCupsBackend.h"
#include "ZVCupsSignals.h"
#include "ZVProtocolKeys.h"
#include "ZVServiceWait.h"
#include "ZVSharedEngineKeysNotice.h"
#include "ZVSignalWait.h"
#include "ZVStringConv.h"
#include "ZVTraceFunction.h"
#include "ZVUUID.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The upload's piece size.
constexpr std::size_t kUploadPiece = 0x40000;
constexpr char kUnable[] = "Unable to print job to printer";
// What the job waits for, in its status lines.
constexpr char kRoutingService[] = "the local print routing service";

struct FileCloser
{
    void operator()(FILE* file) const { std::fclose(file); }
};
using ScopedFile = std::unique_ptr<FILE, FileCloser>;

} // namespace

long ZVCupsBackend::RunJob()
{
    ScopedFile opened;
    if (!m_wstrPrintFile.empty()) {
        opened.reset(std::fopen(W2Astring(m_wstrPrintFile).c_str(), "r"));
        if (!opened) {
            int const error = errno;
            ZVTrace tracer(true);
            tracer.log(L"Failed to open file '", m_wstrPrintFile, L"' specified on command line due to error ", error);
            return EndWithResult(Fail(Unable(std::string("can't open the print file: ") + std::strerror(error))));
        }
    }
    long const status = EndWithResult(RunOpenedJob(opened ? opened.get() : stdin));
    if (zvRunEndsTheJob(ZVCupsReporter::ExitStatus(status), gError != 0))
        m_attempt.jobEnded();
    return status;
}

ZVCupsBackend::JobEnd ZVCupsBackend::RunOpenedJob(FILE* file)
{
    ZVTrace tracer(true);
    try {
        zvGetUUID(m_wstrJobGUID);
        // The workstation's name may take a name lookup: never as root.
        if (!GiveUpRoot())
            return Fail(Unable("can't give up the rights of root"));
        // Only a tracked job needs the name: the daemon's mode decides.
        std::wstring workstation;
        LookupLocalHostname(workstation);
        if (workstation.empty())
            tracer.log(L"Failed to get local host name");
        return TrackJob(file, workstation);
    } catch (VokPassthroughPrinter const&) {
        tracer.log(L"Tracking mode is passthrough -- sending job directly to printer");
        if (SendJobToPrinter(file))
            return JobEnd::kDone;
        if (m_iReadError != 0)
            return ReadFailed();
        return m_bJobTooLarge ? JobEnd::kUnprintable : JobEnd::kFailed;
    } catch (std::exception const& e) {
        tracer.log(L"Exception caught: ", A2Wstring(e.what()));
        return Fail(Unable(e.what()));
    }
}

// The print file and the trace file are open by now, and the keys are
// loaded here, once per process: the shared-engine service's, which root
// alone may read (for the launch wait's token), and the protocol keys,
// which the judgement of the service's reads too. The job goes on without
// the service's keys: only the wait for a login controller that is not
// running asks the service. Keys that every local user can know are said
// in each job, and the notice the set-up utility shows is kept while the
// job is still root.
bool ZVCupsBackend::GiveUpRoot()
{
    if (!zvSharedEngineKeys().complete())
        m_reporter.Warning("No keys for the shared-engine service: " + zvSharedEngineKeysPath() +
                           " is missing, malformed, or not root's own file readable by root alone (mode 0600)");
    if (std::string const known = zvKeepSharedEngineKeysNotice(); !known.empty())
        m_reporter.Warning(known);
    OpenAttempt();
    OpenDeadlineNote();
    return LimitRights(m_wstrQueueName.empty() ? ZVBackendRights::kNone : ZVBackendRights::kReservedPorts);
}

bool ZVCupsBackend::LimitRights(ZVBackendRights keep)
{
    return zvBackendLimitRights(keep);
}

ZVServiceWaitTiming ZVCupsBackend::ServiceWaitTiming() const
{
    return zvServiceWaitTiming();
}

// The daemon's two clients once it has taken the printer.
struct RoutingDaemonLink
{
    std::unique_ptr<LocalVOKClient> client;
    std::unique_ptr<VokRESTJobSubmitter> submitter;
    bool passthrough = false;
};

ZVCupsBackend::JobEnd ZVCupsBackend::TrackJob(FILE* file, std::wstring const& workstation)
{
    RoutingDaemonLink link;
    if (JobEnd const reached = ReachDaemon(link, workstation); reached != JobEnd::kDone)
        return reached;
    if (workstation.empty())
        return HoldForWorkstationName();
    // Tracked: the daemon, not this process, sends the job to the printer.
    if (!m_wstrQueueName.empty() && !LimitRights(ZVBackendRights::kNone))
        return Fail(Unable("can't give up the rights of root"));
    LocalVOKClient& client = *link.client;
    return CloseRegistration(client, TrackRegisteredJob(client, *link.submitter, file, PrinterURI(), workstation));
}

// Until the daemon has taken the printer nothing of this job is registered
// anywhere: a daemon that is down, starting or whose port another account
// holds passes by itself, and the job waits for it instead of ending.
ZVCupsBackend::JobEnd ZVCupsBackend::ReachDaemon(RoutingDaemonLink& link, std::wstring const& workstation)
{
    ZVTrace tracer(true);
    ZVServiceWait wait(
        m_reporter, kRoutingService, [&tracer](std::string const& line) { tracer.log(A2Wstring(line)); },
        ServiceWaitTiming());
    switch (wait.Until([&](std::string& cause) { return TryDaemon(link, workstation, cause); })) {
    case ZVServiceWaitEnd::kAnswered:
        EndOutlivedRuns(*link.client);
        break;
    case ZVServiceWaitEnd::kCancelled:
        m_reporter.Info("Print job cancelled");
        return JobEnd::kCancelled;
    case ZVServiceWaitEnd::kGaveUp:
        Fail(Unable(wait.HeldLine(m_ulSpoolerJobId)));
        return JobEnd::kHeld;
    }
    // Thrown only now, so that the wait has cleared the queue's reason.
    if (link.passthrough)
        throw VokPassthroughPrinter();
    return JobEnd::kDone;
}

bool ZVCupsBackend::TryDaemon(RoutingDaemonLink& link, std::wstring const& workstation, std::string& cause) const
{
    ZVTrace tracer(true);
    link = {};
    auto client = std::make_unique<LocalVOKClient>(kRoutingDaemonAddress);
    if (!client->Connect()) {
        // The code is the administrator's, for the trace; the holder of the
        // port, when another account has it, is the user's to know.
        tracer.log(L"Can't connect to TEB.");
        tracer.log(L"m_ulLastErrorCode = ", std::to_wstring(client->m_ulLastErrorCode));
        cause = client->m_ulLastErrorCode == LocalVOKClient::kUntrustedDaemon
                    ? client->m_sLastErrorMsg
                    : "no connection on " + std::string(kRoutingDaemonAddress) + ":" +
                          std::to_string(LocalVOKClient::kPort);
        return false;
    }
    client->m_wsHostname = workstation;
    try {
        link.submitter =
            std::make_unique<VokRESTJobSubmitter>(m_wsPrinterName, m_wsPrinterName, PrinterURI(), workstation);
    } catch (VokPassthroughPrinter const&) {
        link.passthrough = true;
    } catch (std::exception const& e) {
        tracer.log(L"Exception caught: ", A2Wstring(e.what()));
        cause = std::string("it did not take the printer: ") + e.what();
        return false;
    }
    link.client = std::move(client);
    return true;
}

ZVCupsBackend::JobEnd ZVCupsBackend::TrackRegisteredJob(LocalVOKClient& client, VokRESTJobSubmitter& submitter,
                                                        FILE* file, std::wstring const& printerUri,
                                                        std::wstring const& workstation)
{
    long const talked = zvTalk2LoginController(client);
    if (talked == kLoginCancelled)
        return JobEnd::kCancelled;
    if (talked == kLoginHeld)
        return JobEnd::kHeld;
    if (talked == kLoginRefused)
        return JobEnd::kRefused;
    if (talked == kLoginDaemonRefused)
        return JobEnd::kDaemonRefused;
    if (talked != kLoginProceed) {
        ZVTrace tracer(true);
        tracer.log(L"zvTalk2LoginController() failed. lErr=", talked);
        return JobEnd::kFailed;
    }
    return UploadTracked(submitter, file, printerUri, workstation);
}

ZVBackendCupsJob ZVCupsBackend::CupsJob() const
{
    std::string const id = std::to_string(m_ulSpoolerJobId);
    return zvBackendCupsJob(id.c_str(), W2Astring(m_wstrUserName).c_str(), m_pszJobOptions, m_destination.name.c_str());
}

void ZVCupsBackend::OpenOwnAttempt(ZVBackendCupsJob const& job)
{
    m_attempt = m_notes.openAttempt("zvpmon", job, ZVNoteMarking::kMarkOutlived);
    if (!m_attempt.keeps()) {
        ZVTrace tracer(true);
        tracer.log(L"No note of this job's registration is kept: ", A2Wstring(std::string(m_attempt.unkept())));
    }
}

void ZVCupsBackend::OpenAttempt()
{
    ZVBackendCupsJob const job = CupsJob();
    OpenOwnAttempt(job);
    m_outlived = m_notes.outlivedAttempts("zvpmon", job, [](std::vector<unsigned long> const& ids) {
        return zvAskJobStatuses(ids, kOutlivedQuestionLimit);
    });
}

void ZVCupsBackend::OpenDeadlineNote()
{
    m_deadlineNote = ZVPipe_DeadlineNote(W2Astring(m_wstrUserName), m_userTrust, m_notes.folder());
    if (!m_deadlineNote.keeps()) {
        ZVTrace tracer(true);
        tracer.log(L"No note of the user's waits for the login controller is kept: ",
                   A2Wstring(std::string(m_deadlineNote.unkept())));
    }
}

// A run of this job that cupsd killed left its registration open at the
// daemon, perhaps with part of the data: it ends there before this run
// registers the job again. Should the daemon not end it, this run goes on
// all the same (a daemon that forgot the job refuses to end it for ever).
void ZVCupsBackend::EndEarlierRun(LocalVOKClient& client)
{
    EndEarlierRunOf(client, m_attempt);
}

// The runs of other jobs that cupsd runs no more left their registrations
// open: each ends at the daemon, and its notes go at this run's end. One
// the daemon does not end stays marked for a later run.
void ZVCupsBackend::EndOutlivedRuns(LocalVOKClient& client)
{
    for (ZVBackendAttempt& outlived : m_outlived) {
        if (EndEarlierRunOf(client, outlived))
            outlived.jobEnded();
    }
}

bool ZVCupsBackend::EndEarlierRunOf(LocalVOKClient& client, ZVBackendAttempt const& attempt)
{
    std::optional<unsigned> const earlier = attempt.earlier(kRoutingDaemonAddress);
    if (!earlier)
        return false;
    ZVTrace tracer(true);
    tracer.log(L"Ending job ", *earlier, L" of an earlier run at the daemon (note '", A2Wstring(attempt.path()),
               L"').");
    if (client.EndJob(*earlier, L"", LocalVOKClient::kJobAbandoned))
        return attempt.forget();
    tracer.log(L"EndJob of the earlier run failed. m_ulLastErrorCode = ", client.m_ulLastErrorCode);
    return false;
}

// One job, one record at the daemon: a registration that no whole upload
// completed is ended there, so that the daemon never keeps half a job. Its
// note stays while the daemon has not ended it, for a later run to end.
ZVCupsBackend::JobEnd ZVCupsBackend::CloseRegistration(LocalVOKClient& client, JobEnd end)
{
    if (m_ulRoutingJobId == 0 || end == JobEnd::kDone)
        return end;
    // A cancel has been acted on by now; the daemon must still hear of it,
    // so the waits block again (a second SIGTERM ends them).
    zvSignalWakeClear();
    ZVTrace tracer(true);
    tracer.log(L"Ending the registration of job ", m_ulRoutingJobId, L" at the daemon.");
    if (client.EndJob(m_ulRoutingJobId, L"", LocalVOKClient::kJobAbandoned))
        m_attempt.forget();
    else
        tracer.log(L"EndJob failed. m_ulLastErrorCode = ", client.m_ulLastErrorCode);
    return end;
}

// The daemon files a tracked job under the workstation's name; without one
// the administrator must give it, and the job waits for that.
ZVCupsBackend::JobEnd ZVCupsBackend::HoldForWorkstationName()
{
    Fail(Unable("the workstation has no name for the local print routing service: set DNSMachineID (with "
                "TEBSysNameMode = 3) in the shared preferences, then release the held job"));
    return JobEnd::kHeld;
}

// The login controller hears of the job's end only after the upload, so
// that the user is never told of a job whose data did not all arrive.
ZVCupsBackend::JobEnd ZVCupsBackend::UploadTracked(VokRESTJobSubmitter& submitter, FILE* file,
                                                   std::wstring const& printerUri, std::wstring const& workstation)
{
    JobEnd end = JobEnd::kFailed;
    try {
        m_reporter.Info("Sending job data");
        submitter.StartJob(m_wstrDocumentTitle, m_wstrJobGUID, m_wsPrinterName, m_wsPrinterName, printerUri,
                           workstation, m_ulSpoolerJobId, workstation, m_wstrUserName);
        end = UploadJob(submitter, file);
    } catch (std::exception const& e) {
        ZVTrace tracer(true);
        tracer.log(L"Exception caught: ", A2Wstring(e.what()));
        end = HoldStoppedUpload(e.what());
    }
    // A step that the cancel cut short failed because of the cancel, which
    // the job's line says as the send backend's does.
    if (gError != 0 && end != JobEnd::kDone) {
        m_reporter.Info("Print job cancelled");
        end = JobEnd::kCancelled;
    }
    TellLoginController(end);
    return end;
}

// The end mark goes only behind data that was read whole: a job cut short
// by a read error is never handed on as complete.
ZVCupsBackend::JobEnd ZVCupsBackend::UploadJob(VokRESTJobSubmitter& submitter, FILE* file)
{
    ZVTrace tracer(true);
    std::vector<unsigned char> piece(kUploadPiece);
    unsigned long long total = 0;
    std::size_t count = 0;
    // A cancel stops the upload before the next piece: the user's job is
    // not handed on, and its registration is ended instead.
    while (gError == 0 && (count = std::fread(piece.data(), 1, piece.size(), file)) > 0) {
        tracer.log(L"sending nBytes = ", count);
        submitter.WriteJobData(piece.data(), static_cast<long>(count));
        total += count;
    }
    if (gError != 0) {
        tracer.log(L"Job cancelled while uploading, after ", total, L" bytes");
        return JobEnd::kCancelled;
    }
    if (std::ferror(file)) {
        m_iReadError = errno != 0 ? errno : EIO;
        return ReadFailed();
    }
    submitter.EndJob();
    // The daemon stored the job whole: nothing of it is left to end there.
    NoteDelivered();
    m_attempt.forget();
    tracer.log(L"stTotalBytesSent = ", total);
    return JobEnd::kDone;
}

void ZVCupsBackend::OpenDeliveredNote()
{
    ZVJobAdmissionAnswer const& job = m_destinationPolicy.job;
    m_delivered = job.reply == ZVPolicyReply::kPolicy ? m_notes.openDelivered(m_ulSpoolerJobId, job.admission.created)
                                                      : ZVDeliveredJobNote();
    if (!m_delivered.keeps()) {
        ZVTrace tracer(true);
        tracer.log(L"No note of the job's delivery is kept: ", A2Wstring(std::string(m_delivered.unkept())));
    }
}

bool ZVCupsBackend::DeliveredBefore() const
{
    return zvRunsAgainAfterDelivery(m_delivered.deliveredAt(), m_destinationPolicy.job.admission.completed);
}

// The run that delivered the job forgets its registration's note just
// after the delivery's: killed between the two, its note is forgotten here,
// so that no later run ends at the daemon a job it stored whole.
long ZVCupsBackend::EndDeliveredBefore()
{
    ZVTrace tracer(true);
    tracer.log(L"Job ", m_ulSpoolerJobId, L" was delivered at ", m_delivered.deliveredAt().value_or(0),
               L" by an earlier run: it is not sent again.");
    OpenOwnAttempt(CupsJob());
    m_attempt.forget();
    m_attempt.jobEnded();
    m_reporter.Info(kDeliveredBeforeLine);
    return EndWithResult(JobEnd::kDone);
}

void ZVCupsBackend::NoteDelivered()
{
    if (m_delivered.noteDelivered())
        return;
    ZVTrace tracer(true);
    tracer.log(L"The job's delivery could not be noted.");
}

// The registration is ended (CloseRegistration) and cupsd keeps the job's
// data while it is held: a release runs the job again from the start.
ZVCupsBackend::JobEnd ZVCupsBackend::HoldStoppedUpload(std::string const& why)
{
    Fail(Unable(std::string(kRoutingService) + " stopped taking the job (" + why +
                "). The job is held with all its data, to be sent again from the start: " +
                zvReleaseHeldJobText(m_ulSpoolerJobId)));
    return JobEnd::kHeld;
}

ZVCupsBackend::JobEnd ZVCupsBackend::ReadFailed()
{
    Fail(std::string("Can't read the print data: ") + std::strerror(m_iReadError));
    ZVTrace tracer(true);
    tracer.log(A2Wstring(m_failure));
    return JobEnd::kReadFailed;
}

std::string ZVCupsBackend::Unable(std::string const& cause)
{
    return std::string(kUnable) + ": " + cause;
}

ZVCupsBackend::JobEnd ZVCupsBackend::Fail(std::string line)
{
    m_failure = std::move(line);
    return JobEnd::kFailed;
}

// Address, port and queue as the device URI gave them, not encoded again.
std::wstring ZVCupsBackend::PrinterURI() const
{
    if (!m_wstrQueueName.empty())
        return L"lpd://" + m_wstrPrinterIPAddres + L":" + m_wstrPrinterPort + L"/" + m_wstrQueueName;
    return L"socket://" + m_wstrPrinterIPAddres + L":" + m_wstrPrinterPort;
}

// A step that a SIGTERM cut short failed because of the cancel: CUPS hears
// of a cancel, not of the failure.
long ZVCupsBackend::EndWithResult(JobEnd end)
{
    if (gError != 0 && end != JobEnd::kDone && end != JobEnd::kCancelled) {
        m_reporter.Info("Print job cancelled");
        end = JobEnd::kCancelled;
    }
    ZVTrace tracer(true);
    switch (end) {
    case JobEnd::kDone:
    case JobEnd::kCancelled:
        tracer.log(L"ZVCupsBackend::Run returns : 0");
        return 0;
    case JobEnd::kRefused:
        tracer.log(L"ZVCupsBackend::Run returns : ", kZVCupsExitCancelJob);
        return kZVCupsExitCancelJob;
    case JobEnd::kUnprintable:
        m_failure += "; the job can never print as it is and is cancelled";
        return EndWithFailure(kZVCupsExitCancelJob);
    case JobEnd::kDaemonRefused:
        return EndWithFailure(kZVCupsExitCancelJob);
    case JobEnd::kHeld:
        return EndWithFailure(kZVCupsExitHoldJob);
    case JobEnd::kReadFailed:
    case JobEnd::kFailed:
        break;
    }
    return EndWithFailure(kZVCupsExitFailed);
}

long ZVCupsBackend::EndWithFailure(long result)
{
    ZVTrace tracer(true);
    tracer.log(L"ZVCupsBackend::Run returns : ", result);
    m_reporter.Error(m_failure.empty() ? kUnable : m_failure);
    return result;
}
