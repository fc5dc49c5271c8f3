#pragma once
// The send backend "zvtrans" for one CUPS job: argv[0] the device URI
// "zvtrans://server/printer", then job-id, user, title, copies, options and
// an optional print file (else the data comes on stdin); without further
// arguments it lists itself. It asks the user's login controller who
// prints and how, submits the job through the relay and tells the login
// controller how it ended. Single-threaded; the cancel code (gError) is
// read between steps.
//
// A job the controller answered hears exactly one end: "Command_JobDone"
// when it was handed on whole, otherwise one "Command_JobCancel", with code 0 for a
// cancel and, for a failure, a hold or a refusal, the failure's code (the
// relay's, the server's or errno) and the words the user is shown. An
// answer that ends the job itself (the user's cancel, a hold, a refused
// login) hears nothing more, unless a SIGTERM came with it (a cancel).
//
// Exit statuses: 0 the job was sent, cancelled or ignored (and the
// discovery run); 1 only for what the administrator must mend, with an
// "ERROR:" line that says what: wrong arguments, a device URI that cannot
// be read (not UTF-8, no URL with a server and printer, an escaped NUL, a
// scheme other than "zvtrans"), a print file that does not open or print
// data that cannot be read (cupsd's spool or the disk under it). No other
// end stops the queue for everyone under its error policy, and none is 6,
// which cupsd counts toward aborting the job. A relay that does not
// answer, or whose port another account holds, is waited for inside the
// job (ZVTransSubmission.h). 3 holds the job, its last "ERROR:" line
// saying how to release it (the only one but where a refused buffer was
// tried again), when a run of it again can print it: the user's login
// controller cannot be reached or stops answering (the user starts it and
// releases the job; after such a wait ran out, the user's jobs are held at
// once for as long again, ZVPipe_DeadlineNote.h) or holds it for a cause
// the user can mend; the relay
// did not answer within the wait's limit, was lost with the job or could
// not reach the server; the server did not take its data. 5 cancels it
// when it can never print as it is: the controller cancelled it because
// of an error (a refused login), the server refused to start it, its
// title or user name is not UTF-8. 3 also holds, with one "ERROR:" line
// that says how to mend it, a job whose destination did not authenticate
// the submitter, unless the administrator believes every destination
// (ZVJobUserRule.h): the user is then not the login controller's to ask;
// likewise, with a line that says what happened, a job whose
// destination's policy cupsd did not name or did not answer for within
// the wait's limit (ZVSchedulerQuestions.h). The arguments and the print file
// are checked before the login controller hears of the job. Started as
// root (cupsd runs it so, its mode being 0744), it gives up root once the
// print file is open, before the controller is asked; 1 also ends a job whose shared-engine keys could not
// be read (ZVProtocolKeys.h), with a line that names their file.
#include "ZVBackendAttempt.h"
#include "ZVBackendRights.h"
#include "ZVCupsReporter.h"
#include "ZVDeliveredJobNote.h"
#include "ZVJobUserRule.h"
#include "ZVPipe_DeadlineNote.h"
#include "ZVProtocol_VOK_Job.h"
#include "ZVRootNoteStore.h"
#include "ZVServiceWait.h"

#include <cstdio>
#include <string>

class ZVPipe_LoginDialogueIf;
enum class ZVPipe_LoginOutcome;
enum class ZVTransJobEnd;
struct ZVPipe_LoginAnswer;

enum : int
{
    kTransExitOK = kZVCupsExitOK,
    kTransExitFailed = kZVCupsExitFailed,
    kTransExitHoldJob = kZVCupsExitHoldJob,
    kTransExitCancelJob = kZVCupsExitCancelJob,
};

// How the backend gives up root (zvBackendLimitRights); tests give their own.
using ZVTransLimitRights = bool (*)(ZVBackendRights);

class ZVTransBackend
{
public:
    // Reporter and login controller are borrowed for the backend's life.
    // relayWait: how the job waits for a relay that does not answer.
    ZVTransBackend(ZVCupsReporter const& reporter, ZVPipe_LoginDialogueIf& loginController,
                   ZVVOKJobPorts const& ports = ZVVOKJobPorts(),
                   ZVDestinationPolicyQuestion askPolicy = zvAskDestinationPolicy,
                   ZVServiceWaitTiming const& relayWait = zvServiceWaitTiming(),
                   ZVTransLimitRights limitRights = zvBackendLimitRights);

    // The whole job; returns the exit status.
    int Run(int argc, char** argv);

private:
    // Whether the user cupsd names counts; false with the exit status that
    // ends the job: held with its line, or 0 when a cancel came while cupsd
    // was asked.
    bool UserCounts(char const* user, unsigned long cupsJobId, int& ended);
    // Run's steps; Run tells the job's note whether they ended the job.
    int RunSteps(int argc, char** argv);
    // Reads the relay's keys, opens the job's notes (OpenAttempt,
    // OpenDeadlineNote) and gives up root for good, before the login
    // controller is asked; false with the exit status that ends the job
    // when the keys or the giving up fail. Keys every local user can know
    // get a "WARNING:" line (ZVSharedEngineKeysNotice.h), and the job goes
    // on.
    bool GiveUpRoot(int& ended);
    int NoPrintFile() const;
    int RunJob(char** argv, CFStringRef server, CFStringRef printer, CFStringRef title, std::FILE* file);
    // The exit status of a job the controller's answer ended, with the
    // held job's line.
    int NotPrinted(ZVPipe_LoginOutcome outcome, std::string const& heldLine) const;
    int AfterAnswer(std::FILE* file, CFStringRef server, CFStringRef printer, ZVPipe_LoginAnswer const& login);
    // The submission with its "INFO:" lines; how the job ended.
    ZVTransJobEnd SubmitFile(std::FILE* file, CFStringRef server, CFStringRef printer, ZVPipe_LoginAnswer const& login);
    // Opens the job's note while the process is root (ZVBackendAttempt.h);
    // a run that is not root keeps none.
    void OpenAttempt();
    // Opens, as root, the note of the job's user's last wait for the login
    // controller that ran out (ZVPipe_DeadlineNote.h), for a user cupsd
    // authenticated.
    void OpenDeadlineNote();
    // Opens, as root, the note of the job's delivery (ZVDeliveredJobNote.h)
    // and judges whether cupsd runs the job again only because it
    // restarted after an earlier run delivered it.
    void OpenDeliveredNote(ZVQueuePolicyAnswer const& answer, unsigned long cupsJobId);
    // Ends such a run as done, sending nothing, and forgets the server job
    // that the earlier run may not have forgotten.
    int EndDeliveredBefore(char** argv);

    ZVCupsReporter const& m_reporter;
    ZVPipe_LoginDialogueIf& m_loginController;
    ZVVOKJobPorts m_ports;
    ZVDestinationPolicyQuestion m_askPolicy;
    ZVServiceWaitTiming m_relayWait;
    ZVTransLimitRights m_limitRights;
    ZVBackendCupsJob m_job;             // as cupsd named it
    ZVRootNoteStore m_notes;            // which every note of the job below goes through
    ZVBackendAttempt m_attempt;         // of this job's server job
    ZVPipe_DeadlineNote m_deadlineNote; // of the user's waits for the controller
    ZVDeliveredJobNote m_delivered;     // of the job's delivery
    bool m_deliveredBefore = false;     // by an earlier run, and not restarted on purpose since
    unsigned long m_cupsJobId = 0;      // 0: argv[1] is no job id
    // Whether cupsd vouched for the job's user, as UserCounts judged it.
    ZVJobUserTrust m_userTrust = ZVJobUserTrust::kUnchecked;
};

// The backend program: tracing (when "ZVTransport.log" exists), load path,
// signal handlers, then the job through the pipe client. Returns the exit
// status: 1, with an "ERROR:" line, before the job when the load path
// cannot be set (no memory).
int ZVTransMain(int argc, char** argv);
