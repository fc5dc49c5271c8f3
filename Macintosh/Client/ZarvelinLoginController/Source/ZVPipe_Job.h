#pragma once
// One backend connection of the pipe server, served on its own thread for
// one job: "Command_PortName" is answered at once, "Command_Login" queues
// a print job, and the user's answer ("Command_UserJobInfo") is sent once,
// when SetLoginInfo wakes the thread. The controller owns the object: it
// makes it, and joins and frees it after the thread has reported its end
// (ZVPipe_Controller::PipeJobComplete). The socket is blocking with the
// frame wait as its send and receive time-out; the deadline of a whole
// frame is the controller's to enforce (ZVPipe_ConnectionSocket), which it
// does by shutting the socket down, and so is the end of a job request
// that waits too long for its answer (ZVPipe_Controller.h): while the
// controller finds that nobody answers, a job request is answered at once
// as unanswered and never reaches the job manager. No secret of an answer
// is traced.
//
// A job held because nobody answered its prompt (answered as unanswered
// here, or given up on by its backend once the answer wait was over) is
// put in the messages list, which shows it and keeps it until the user
// clears it: the notice names the job and how to release it. A connection
// that ends, or cancels, with its answer still owed has its job withdrawn
// from the manager first, so its prompt closes and the notice is what
// remains.
//
// A connection acts only on its own print job, the one its "Command_Login"
// made: "Command_JobID", "Command_JobCancel" or "Command_JobDone" naming
// any other "JobKey" (or sent before a job request) is traced and refused,
// leaving the named job as it was, and the connection ends without an
// answer, as after a failed read.
#include "ZVPipeConstants.h"
#include "ZVPipe_ConnectionSocket.h"
#include "ZVPrintJobManagerIf.h"
#include "ZVSocketPThread.h"

#include <chrono>
#include <mutex>
#include <string>

class ZVMessageClientIf;
class ZVPipe_Controller;

// The notice of a job held because its prompt went unanswered, in the
// user's language: the document, the printer and the command that
// releases it (cupsJobId 0: cupsd's id was not sent, and the command shows
// where it goes).
std::string zvHeldJobNotice(std::string const& document, std::string const& printer, unsigned cupsJobId);
// The job's number as the command that releases it takes it; for 0, the
// word in its place ("NUMBER"), which the shell passes as one word.
std::string zvJobNumberText(unsigned cupsJobId);
// The command that releases the job, "lp -i 42 -H resume".
std::string zvReleaseCommand(unsigned cupsJobId);
// The sentence that ends an alert about a cause that holds the job until
// someone mends it: the job waits, and the command that releases it, whole
// on its own line (cupsJobId 0 as for zvHeldJobNotice).
std::string zvHeldJobReleaseText(unsigned cupsJobId);

class ZVPipe_Job : public ZVSocketPThread
{
public:
    // owner: the uid at the far end of the socket.
    ZVPipe_Job(ZVPipe_Controller& controller, unsigned connectionKey, ZVScopedFd socket, uid_t owner,
               ZVMessageClientIf* messages);
    ~ZVPipe_Job() override;

    // Wake-up pair and thread: 0, the zvCException code, or -2.
    int zvInitialize();
    // Stores the answer (info may be null: empty values) and wakes the
    // thread. Called with the controller's job-map mutex held.
    void SetLoginInfo(EPipe_CancelType cancelType, ZVPipe_LoginInfo const* info);
    long zvThreadRun() override;

    unsigned connectionKey() const { return m_connectionKey; }
    uid_t owner() const { return m_owner; }
    // Set before the job reaches the job manager (AddJob), whose thread
    // reads it after taking the job from its list.
    unsigned cupsJobId() const { return m_cupsJobId; }
    ZVPipe_ConnectionSocket& connection() { return m_socket; }

private:
    enum JobState
    {
        kJobBuilt = 0,
        kJobWaiting = 1,
        kJobAnswerReady = 2,
        kJobQuit = 3,
        kJobAnswered = 4, // the answer went out; it is never sent twice
    };

    void serve();
    // Reads one frame and acts on it; non-zero ends the connection.
    int HandleCommand();
    // A frame is coming: its deadline starts, and the controller hears of it.
    void frameBegins();
    // 0 with command set (null for a body that is no dictionary or has no
    // "Command"), 60 on a time-out, -1 when the peer closed, the read
    // failed or the length is above kPipe_MaxMessageLength.
    int ReadCommand(zvCFRef<CFStringRef>& command, zvCFRef<CFDictionaryRef>& message);
    void WriteCommand(char const* command, CFMutableDictionaryRef message);
    // True for the key of the job this connection's request made.
    bool isOwnJob(unsigned jobKey) const;
    // Traces the refusal; the non-zero result ends the connection.
    int RefuseOtherJob(CFStringRef command, unsigned jobKey);
    // Commands that name a job come here only when it is the own one.
    void dispatch(CFStringRef command, CFDictionaryRef message);
    void SendPortNameOK(CFStringRef offeredName);
    void HandleLogin(CFDictionaryRef message);
    // The answer is owed from now; how long it may take.
    void OwesAnswer();
    void AnswerUnanswered();
    // True while the job request made here waits for the manager's answer.
    bool answerStillOwed();
    // True when the connection ended with its answer owed past (nearly) the
    // answer wait: its backend has held the job as unanswered.
    bool heldUnanswered();
    // The backend no longer waits: the manager withdraws the job's prompt.
    void withdrawOwedJob();
    void noticeHeldJob();
    void HandleJobID(CFDictionaryRef message);
    void HandleJobCancel(CFDictionaryRef message);
    void reportFailure(CFStringRef text, long errorCode);
    void SendUserJobInfo();
    void markForRemoval(unsigned jobKey);
    int jobState();
    void setJobState(int state);
    // A job announced on this connection whose id never came is dropped by
    // the manager, never kept for ever.
    void dropUnfinishedJob();

    ZVPipe_Controller& m_controller;
    unsigned const m_connectionKey;
    uid_t const m_owner;
    ZVPipe_ConnectionSocket m_socket;
    ZVMessageClientIf* const m_messages;
    ZVPrintJobManagerIf& m_manager;

    std::mutex m_answerMutex; // the state and the answer, set from another thread
    int m_jobState = kJobBuilt;
    EPipe_CancelType mCancelType = ePipe_CancelType_Proceed;
    ZVPipe_LoginInfo m_answer;

    unsigned m_printJobKey = 0; // the connection thread's own from here on
    // The job request's names and when its answer became owed.
    std::string m_printer;
    std::string m_document;
    unsigned m_cupsJobId = 0;
    ZVPipe_ConnectionSocket::Clock::time_point m_answerOwedAt;
    std::chrono::milliseconds m_answerWait{0};
    bool m_jobIdSeen = false;
    bool m_removalMarked = false;
};
