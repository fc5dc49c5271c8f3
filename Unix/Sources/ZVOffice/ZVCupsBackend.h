#pragma once
// The capture backend "zvpmon". CUPS starts it once for every job of a
// queue whose device URI has the scheme "zvpmon" (argv[0] the device URI,
// then job-id, user, title, copies, options and an optional print file),
// and once without arguments to list it. Single-threaded, one job per
// process. Status lines and the discovery line go through the reporter;
// Run's result is always an exit status CUPS defines: 0 (also for a
// cancel), or kZVCupsExitFailed for a failure the queue's error policy
// acts on (a read error of the print data among them: nothing was reported
// as printed), each failure with one "ERROR:" line that names its cause. A
// cause of one user's holds (kZVCupsExitHoldJob: the user's login
// controller cannot be reached or held the job, the line saying how to
// release it, at once for as long as the wait after another job of the
// user ran out its wait for the controller (ZVPipe_DeadlineNote.h), or the
// workstation has no name for a
// tracked job) or cancels (kZVCupsExitCancelJob: the controller cancelled
// the job because of an error, the daemon refused its registration or job
// information, its user name is not UTF-8, or an LPR job is beyond the
// spool's bound and can never print as it is) that job alone. A local routing daemon
// that does not answer, or whose port another account holds, is waited for
// inside the job (ZVServiceWait.h) and past the wait's limit the job is
// held; so is a job whose registration the daemon stopped answering or
// whose upload it stopped taking. No end asks cupsd to try the job again
// (kZVCupsExitRetryJob counts toward aborting it), and none of these lets
// an error policy stop the queue for everyone.
//
// A job gets a GUID, registers its printer with the local routing daemon
// and then either goes straight to the printer (passthrough: LPR when the
// device URI names a queue, else raw TCP) or, tracked, is registered after
// the login controller of the job's user has answered and is uploaded to
// the daemon. One job keeps one record at the daemon: a registration that
// no whole upload completed (a cancel, a failure) is ended there, and a run
// that cupsd killed is found by the note it left (ZVBackendAttempt.h) and
// ended by the next run of the job before that registers it again; when
// cupsd runs that job no more (it counts a run SIGKILL ended as printed),
// the next run of any job ends it (zvOutlivedAttempts). Started
// as root, the job gives root up before it talks to
// anyone (ZVBackendRights.h), keeping the reserved ports only while it may
// still send by LPR.
//
// A tracked job the login controller answered hears exactly one end there:
// "Command_JobDone" when the upload handed it on whole, otherwise one
// "Command_JobCancel", with code 0 for a cancel and, for a failure, a hold
// or a refusal, the failure's code (the daemon's or its client's, errno
// for the print data, 1 for an upload the daemon stopped taking) and the
// job's "ERROR:" line. An answer that
// ends the job itself (the user's cancel, a hold, a refused login) hears
// nothing more, unless a SIGTERM came with it (a cancel); nor does a
// controller whose connection failed under "Command_JobID".
#include "CFString.h"
#include "ZVBackendAttempt.h"
#include "ZVBackendRights.h"
#include "ZVConsoleApp.h"
#include "ZVCupsReporter.h"
#include "ZVDeliveredJobNote.h"
#include "ZVJobUserRule.h"
#include "ZVPipe_DeadlineNote.h"
#include "ZVPipe_LoginDialogue.h"
#include "ZVRootNoteStore.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class LocalVOKClient;
struct RoutingDaemonLink;
class ZVPortMonitorIf;
class ZVTrace;
class VokRESTJobSubmitter;
struct ZVServiceWaitTiming;

class ZVCupsBackend : public virtual ZVConsoleApp
{
public:
    // The login controller of the job's user is reached through
    // loginDialogue, borrowed for the backend's life.
    explicit ZVCupsBackend(ZVCupsReporter const& reporter = ZVCupsReporter(),
                           ZVPipe_LoginDialogueIf& loginDialogue = zvPipeLoginDialogue());

    // Without arguments: the discovery line, 0. Otherwise the printer-command
    // filter (0 for a job it drops), then the job, which a destination that
    // did not authenticate the submitter holds (kZVCupsExitHoldJob) with one
    // "ERROR:" line that says how to mend it, unless the administrator
    // believes every destination (ZVJobUserRule.h); so is a job whose
    // destination's policy cupsd did not name, with a line that says what
    // happened. 0 when a cancel came while cupsd was asked.
    long Run() override;
    bool InitInstance() override;
    // Leaves tracing on: main's trace terminator shuts it down.
    long ExitInstance() override;
    // argc 1: discovery. argc 6 or 7: the device URI (false with an error
    // line, not the usage line, when it does not parse or its port or
    // hold-port-open field is out of range), the signal handlers, then job
    // id, user, the destination's policy (cupsd is waited for while it does
    // not answer, a SIGTERM ending the wait), title with its rules,
    // options and print file; when the user name (after the title rules)
    // holds U+FFFD, the mark of bytes that are not UTF-8, the error line says
    // so and Run cancels the job (kZVCupsExitCancelJob). Any other count:
    // the usage line, false.
    bool CheckCommandLineArgs(int argc, char** argv) override;
    void PrintUsage() override;

    // "zvpmon://address:port/printer/queue/manufacturer/model/holdPortOpen",
    // the scheme in any case (another is refused); address, printer, queue,
    // manufacturer and model are percent-decoded, port and holdPortOpen
    // taken as they are. Any part may be empty. false when a separator is
    // missing or a part does not decode; the fields parsed so far stay set.
    bool zvGetMacPrinterInfo(char const* deviceURI);
    // A title "@user:name rest" names the job's user: user = name, title =
    // rest ("@user:name" alone: empty title; "@user: rest": the title keeps
    // " rest" and the user stays). Only when the CUPS user is root or listed
    // as "TitleUserSubmitters" in the shared preferences and the job's
    // destination authenticated the submitter (elsewhere cupsd takes any
    // name a client gives, "root" too); otherwise the title stays whole, the
    // user stands and, for a job that goes on, one "WARNING:" line says why.
    // Needs the verdict of JudgeJobUser.
    void ProcessDocumentTitle();
    // The value of the option com.apple.print.JobInfo.PMApplicationName
    // (single quotes kept); application receives a new CFString that the
    // caller releases, or stays untouched when there is no such option.
    void zvParseAppleJobAttributes(CFStringRef& application);

    // Results of zvTalk2LoginController.
    static constexpr long kLoginProceed = 0;
    static constexpr long kLoginFailed = 79000;
    static constexpr long kLoginCancelled = 79001;
    static constexpr long kLoginHeld = 79002;          // the job waits for its user (zvPipeHeldJobLine)
    static constexpr long kLoginRefused = 79003;       // the controller cancelled because of an error
    static constexpr long kLoginDaemonRefused = 79004; // the daemon refused the job's registration
    // The login controller's answer, then the job's registration with the
    // daemon (release key, job information) and "Command_JobID". A step
    // that fails tells the controller with zvHandleVOKClientError's cancel;
    // otherwise it hears how the job ended only after the upload.
    long zvTalk2LoginController(LocalVOKClient& client);
    // "ERROR: text errCode = code errMsg = 'message'." to the login
    // controller (as "Command_JobCancel" with the code) and, as the job's
    // failure line, to CUPS; kLoginDaemonRefused. When the daemon did not answer
    // the request at all, the line says so and how to release the job,
    // which is held: kLoginHeld. After a cancel only the cancel.
    long zvHandleVOKClientError(char const* text, LocalVOKClient& client, ZVPipe_LoginDialogueIf& pipe,
                                unsigned long jobKey);
    // The passthrough copy to the printer: a regular print file whole by
    // sendfile (LPR announcing its size), else in large pieces as read; false
    // when any step failed (a read error is kept for Run to report).
    bool SendJobToPrinter(FILE* file);

protected:
    // The job's "ERROR:" line so far; empty while nothing failed.
    std::string const& FailureLine() const { return m_failure; }
    // zvBackendLimitRights; tests of the job flow put in their own.
    virtual bool LimitRights(ZVBackendRights keep);
    // zvAskDestinationPolicy; tests of the user rules put in their own
    // answer.
    virtual ZVQueuePolicyAnswer QueueOpPolicy(ZVJobDestination const& destination) const;
    // zvServiceWaitTiming; tests of the job flow put in their own.
    virtual ZVServiceWaitTiming ServiceWaitTiming() const;

    // Fields in the order the job flow knows them.
    unsigned long m_ulSpoolerJobId = 0;
    std::wstring m_wstrUserName;
    std::wstring m_wsPrinterName;
    std::wstring m_wstrDocumentTitle;
    std::wstring m_wstrPrintFile;
    char const* m_pszJobOptions = nullptr; // borrowed from argv
    std::wstring m_wstrPrinterIPAddres;
    std::wstring m_wstrPrinterPort;
    std::wstring m_wstrQueueName;
    std::wstring m_wstrPrinterManufacturer;
    std::wstring m_wstrPrinterModel;
    std::wstring m_wstrHoldPortOpen;
    bool m_bDiscovery = false;
    bool m_bUserUndecodable = false;
    unsigned long m_ulRoutingJobId = 0;
    std::wstring m_wstrJobGUID;

private:
    void TakeJobArguments(int argc, char** argv);
    void StripSambaPrefix();
    bool TakeAddressAndPort(ZVTrace& tracer, std::string_view rest, std::size_t& slash);
    bool TakeDecodedParts(ZVTrace& tracer, std::string_view rest, std::size_t& slash);
    void TraceDeviceFields(ZVTrace& tracer) const;
    // The port empty or 1 to 65535 (0 too with a queue: LPR does not use
    // it), the hold-port-open field a flag; false with an error line.
    bool CheckDeviceFields(ZVTrace& tracer);
    std::wstring FieldForTrace(std::wstring const& field, std::size_t fromPort) const;
    bool IsPrinterCommandJob() const;
    // Asks once for the policy of the job's destination (ZVJobUserRule.h).
    void JudgeJobUser();
    bool MayNameTheUser() const;
    bool IsTitleUserSubmitter() const;
    // The "WARNING:" line for a title whose "@user:" is not honoured.
    void IgnoreUserTag(std::string_view reason) const;
    // Why cupsd's check of the submitter does not cover the job, for IgnoreUserTag.
    std::string UncheckedSubmitterText() const;
    // Where the local routing daemon listens; also the name its notes
    // (ZVBackendAttempt.h) give it.
    static constexpr char kRoutingDaemonAddress[] = "127.0.0.1";
    // How a job ended, before it becomes Run's result.
    enum class JobEnd
    {
        kDone,
        kCancelled,
        kFailed,
        kReadFailed,
        kHeld,          // for the user to start the login controller
        kRefused,       // the login controller cancelled it because of an error
        kDaemonRefused, // the daemon's verdict on this job: CUPS cancels it
        kUnprintable,   // the job can never print as it is: CUPS cancels it
    };
    long HoldUncheckedUser();
    // Whether an earlier run delivered the job and cupsd runs it again
    // only because it restarted before that run ended.
    bool DeliveredBefore() const;
    // Ends such a run as done, sending nothing, and forgets the
    // registration that the earlier run may not have forgotten.
    long EndDeliveredBefore();
    void OpenDeliveredNote();
    // The peer has acknowledged the job's last byte: noted before anything
    // else of the run can fail, for a later run of the job.
    void NoteDelivered();
    // The note of this job's registration, as root.
    void OpenOwnAttempt(ZVBackendCupsJob const& job);
    ZVBackendCupsJob CupsJob() const;
    long RunJob();
    JobEnd RunOpenedJob(FILE* file);
    // Once all that needs root is open (the job's note among it): the
    // reserved ports for a job that a queue name may send by LPR, nothing
    // for any other. A "WARNING:" line says when the shared-engine keys are
    // missing, or ones every local user can know (ZVSharedEngineKeysNotice.h).
    bool GiveUpRoot();
    JobEnd TrackJob(FILE* file, std::wstring const& workstation);
    // The daemon's connection and the printer's registration, the steps
    // before anything of the job is registered, within one wait for the
    // daemon: kDone with link's clients set, kCancelled, or kHeld at the
    // wait's limit. Throws VokPassthroughPrinter when the printer takes its
    // jobs directly.
    JobEnd ReachDaemon(RoutingDaemonLink& link, std::wstring const& workstation);
    // One try of those steps, each on a fresh connection; false with the
    // cause in the user's words.
    bool TryDaemon(RoutingDaemonLink& link, std::wstring const& workstation, std::string& cause) const;
    JobEnd TrackRegisteredJob(LocalVOKClient& client, VokRESTJobSubmitter& submitter, FILE* file,
                              std::wstring const& printerUri, std::wstring const& workstation);
    // Opens, as root, the note of this job's registration at the daemon
    // (ZVBackendAttempt.h).
    void OpenAttempt();
    // Opens, as root, the note of the job's user's last wait for the login
    // controller that ran out (ZVPipe_DeadlineNote.h), for a user cupsd
    // authenticated.
    void OpenDeadlineNote();
    // Ends the registration that a killed run of this job left, if any.
    void EndEarlierRun(LocalVOKClient& client);
    // Ends the registrations of m_outlived.
    void EndOutlivedRuns(LocalVOKClient& client);
    // Ends the registration the attempt's note names, if any, and empties
    // the note; true when both were done.
    static bool EndEarlierRunOf(LocalVOKClient& client, ZVBackendAttempt const& attempt);
    // Ends this run's registration unless the upload completed it; end
    // passes through.
    JobEnd CloseRegistration(LocalVOKClient& client, JobEnd end);
    JobEnd HoldForWorkstationName();
    // The daemon stopped taking the job after its registration.
    JobEnd HoldStoppedUpload(std::string const& why);
    JobEnd UploadTracked(VokRESTJobSubmitter& submitter, FILE* file, std::wstring const& printerUri,
                         std::wstring const& workstation);
    JobEnd UploadJob(VokRESTJobSubmitter& submitter, FILE* file);
    void TellLoginController(JobEnd end);
    JobEnd ReadFailed();
    // Keeps the line that tells CUPS why the job failed; kFailed.
    JobEnd Fail(std::string line);
    // "Unable to print job to printer: " cause.
    static std::string Unable(std::string const& cause);
    // Holds the job; reason, where the pipe knows one, says what to do.
    long HoldForLoginController(ZVPipe_HoldCause cause, std::string const& reason);
    std::wstring PrinterURI() const;
    long AskLoginController(ZVPipe_LoginAnswer& answer);
    long RegisterWithDaemon(LocalVOKClient& client, ZVPipe_LoginDialogueIf& pipe, ZVPipe_LoginAnswer const& answer);
    long SendJobInformation(LocalVOKClient& client, ZVPipe_LoginDialogueIf& pipe, ZVPipe_LoginAnswer const& answer);
    // dataSize: the job's size when known, else 0 (LPR then spools it).
    std::unique_ptr<ZVPortMonitorIf> MakePortMonitor(long long dataSize) const;
    bool CopyToPrinter(ZVPortMonitorIf& monitor, int job, long long size, long long& total);
    bool CopyPiecesToPrinter(ZVPortMonitorIf& monitor, int job, long long& total);
    // The failure line for CUPS; result is the exit status.
    long EndWithFailure(long result = kZVCupsExitFailed);
    long EndWithResult(JobEnd end);

    ZVCupsReporter m_reporter;
    ZVPipe_LoginDialogueIf& m_loginDialogue;
    // Where cupsd took the job, its policy and how far the user counts.
    ZVJobDestination m_destination;
    ZVQueuePolicyAnswer m_destinationPolicy;
    ZVJobUserTrust m_userTrust = ZVJobUserTrust::kUnchecked;
    // The fields from the port on that hold bytes of a device URI password.
    std::size_t m_uriPasswordFields = 0;
    // errno of a failed read of the print data; 0 while none failed.
    int m_iReadError = 0;
    // The passthrough job is beyond what its port monitor can ever send.
    bool m_bJobTooLarge = false;
    // The job's "ERROR:" line; empty while nothing failed.
    std::string m_failure;
    // The login controller's key of the job, once it has answered.
    unsigned m_jobKey = 0;
    // Root's notes, which every note of the job below goes through.
    ZVRootNoteStore m_notes;
    // The note of this job's registration, opened before root is given up.
    ZVBackendAttempt m_attempt;
    // The notes of other jobs' runs whose registrations no run of theirs
    // will end (zvOutlivedAttempts), found before root is given up.
    std::vector<ZVBackendAttempt> m_outlived;
    // The job's user's note of a wait for the controller that ran out,
    // opened before root is given up.
    ZVPipe_DeadlineNote m_deadlineNote;
    // The note that the job reached its peer whole, opened with the
    // judgement of its user (ZVDeliveredJobNote.h).
    ZVDeliveredJobNote m_delivered;
};

// The workstation name the backend gives the local routing daemon: the
// system name of the preferences. An empty one leaves name unchanged.
void LookupLocalHostname(std::wstring& name);
