#pragma once
// A backend's dialogue with the login controller of the job's user: who
// prints, how the job is charged, and what became of it. Both backends ask
// through zvPipeAskLoginController, so that one event reads the same from
// either; the programs speak through the pipe client
// (ZVPipe_TransportDialogue), tests put a scripted controller in its place.
// Every call blocks and returns false when the message could not be
// exchanged. One backend thread uses it.
#include "CoreFoundation.h"
#include "ZVPipe_LoginAnswer.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

class ZVCupsReporter;
class ZVPipe_DeadlineNote;

// The job as the backend announces it; the references are borrowed.
struct ZVPipe_JobRequest
{
    CFStringRef user = nullptr; // cupsd's user of the job: the controller to look for
    CFStringRef server = nullptr;
    CFStringRef printer = nullptr;
    CFStringRef application = nullptr;
    CFStringRef document = nullptr;
    unsigned long cupsJobId = 0; // 0: not known
};

class ZVPipe_LoginDialogueIf
{
public:
    // "Command_Login" to the controller of request.user; every text but
    // user must be a CFString. The CUPS job id goes with it when known.
    virtual bool SendJobInfo(ZVPipe_JobRequest const& request) = 0;
    // Waits for "Command_UserJobInfo"; cancelType, jobKey and costPreview
    // keep their value when their key is missing, the references are set
    // or null.
    virtual bool GetLoginInfo(ZVPipe_LoginAnswer& answer) = 0;
    virtual bool SendJobId(unsigned jobKey, unsigned jobId) = 0;
    // A null message is sent as the empty text.
    virtual bool SendJobCancel(unsigned jobKey, unsigned errorCode, CFStringRef message) = 0;
    virtual bool SendJobDone(unsigned jobKey) = 0;
    // Why the last call failed, in words for the held job, where more is
    // known than that no controller answered; empty otherwise.
    virtual std::string FailureReason() const = 0;
    // The limit of the wait for the controller that the last call failed
    // on by running it out: the search's (no controller of the user took
    // the job by its deadline or last scan) or the user's answer's (none
    // came within it). None when the call failed otherwise (a cancel, every
    // port held by others, a broken connection, an answer refused).
    virtual std::optional<std::chrono::milliseconds> RunOutLimit() const = 0;

protected:
    ~ZVPipe_LoginDialogueIf() = default;
};

// The login controller reached through the process's pipe client
// (ZVPipe_Transport::Instance()).
class ZVPipe_TransportDialogue final : public ZVPipe_LoginDialogueIf
{
public:
    bool SendJobInfo(ZVPipe_JobRequest const& request) override;
    bool GetLoginInfo(ZVPipe_LoginAnswer& answer) override;
    bool SendJobId(unsigned jobKey, unsigned jobId) override;
    bool SendJobCancel(unsigned jobKey, unsigned errorCode, CFStringRef message) override;
    bool SendJobDone(unsigned jobKey) override;
    std::string FailureReason() const override;
    std::optional<std::chrono::milliseconds> RunOutLimit() const override;
};

// The process's dialogue over the pipe client; never destroyed.
ZVPipe_LoginDialogueIf& zvPipeLoginDialogue();

// How asking the controller ended.
enum class ZVPipe_LoginOutcome
{
    kProceed,   // the job goes on with the answer
    kCancelled, // the user cancelled it, or a SIGTERM did
    kRefused,   // the controller cancelled it because of an error and showed the user why
    kHeld,      // the job waits for its user: the held line says why and how to release it
};

// The asking half of the dialogue: "INFO: Connecting to Login Controller",
// the request, the answer (traced without its secrets) and what it means.
// A cancel (by the user, by the controller's error, or by SIGTERM, which
// the controller hears of when its answer let the job go on: any other
// answer has ended the job there) writes its "INFO:" line here. A job the
// user must release (no controller, no answer, a prompt left unanswered, a
// controller that held it) gets its one-line reason in heldLine, which the
// caller reports as the job's "ERROR:" line.
// deadlineNote is the job's user's (ZVPipe_DeadlineNote.h): while an end it
// holds is in force, the job is held at once with that end's cause and
// reason, the controller never asked; a job whose wait for the controller
// runs out notes its end there.
ZVPipe_LoginOutcome zvPipeAskLoginController(ZVPipe_LoginDialogueIf& dialogue, ZVCupsReporter const& reporter,
                                             ZVPipe_JobRequest const& request, ZVPipe_DeadlineNote const& deadlineNote,
                                             ZVPipe_LoginAnswer& answer, std::string& heldLine);

// Why a job waits for its user.
enum class ZVPipe_HoldCause
{
    kNotConnected,     // no controller of the user took the job
    kNoAnswer,         // the controller did not answer it
    kConnectionLost,   // the controller went away after its answer
    kHeldByController, // the controller held it for a cause the user can mend
};

// The held job's line for CUPS, one line: the cause, the reason where one
// is known (control characters become blanks), and how to get the job
// printed with its CUPS job id (0: not known).
std::string zvPipeHeldJobLine(ZVPipe_HoldCause cause, std::string_view user, unsigned long cupsJobId,
                              std::string_view reason);

// The text with every control character made a blank: one line that
// forges no other.
std::string zvPipeWithoutControls(std::string_view text);
