/*
 * Serves one backend connection on its own thread. It reads framed dictionaries from the socket,
 * checks each command, and turns a login request into a job of the job manager. The manager's
 * answer arrives on another thread through SetLoginInfo and leaves as a UserJobInfo frame.
 * m_answerMutex guards the job state and the stored answer shared with that thread, and a wake-up
 * moves the connection's thread from its poll to send the answer. ZVPipe_ConnectionSocket records
 * frame deadlines and the owed answer, which the controller's thread reads to end stalled
 * connections. As the thread ends, it tells the user of a job held unanswered, withdraws a job
 * whose answer is still owed, closes the socket, marks a job without a CUPS id for removal and
 * hands itself back to the controller.
 */
#include "ZVPipe_Job.h"

#include "ZVCF_Util.h"
#include "ZVConnect.h"
#include "ZVMessageClientIf.h"
#include "ZVPipe_Controller.h"
#include "ZVPipe_Frame.h"
#include "ZVPipe_Keys.h"
#include "ZVStringUtil.h"
#include "ZVZarvelinOfficePrefs.h"
#include "zvCFStringUtils.h"
#include "zvCFunctionTracer.h"
#include "zvErrorLog.h"
#include "zvMachineIdentity.h"

#include <cerrno>
#include <charconv>
#include <poll.h>
#include <string>
#include <sys/socket.h>

namespace {

CFStringRef textOf(CFDictionaryRef message, char const* key)
{
    return ZVCF_Util::getString(message, zvPipeText(key), false);
}

// Unsigned decimal text; a missing value reads 0, junk is traced and
// reads as far as it is a number.
unsigned numberOf(CFDictionaryRef message, char const* key)
{
    std::string text;
    // A missing key, or text that cannot be converted, reads 0 without a trace.
    if (!zvGetUTF8String(textOf(message, key), text))
        return 0;
    unsigned value = 0;
    // from_chars stops at the first non-digit: "12ab" reads 12 and is traced, "ab" reads 0, and an
    // overflowing number such as "99999999999" leaves value at 0 and is traced.
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        zvErrorLog().LogPrintf("Not a number under %s: '%s'", key, text.c_str());
    return value;
}

void setTextOrEmpty(CFMutableDictionaryRef message, char const* key, zvCFRef<CFStringRef> const& value)
{
    // A missing value is sent as an empty string, so the backend always finds the key.
    zvPipeSetText(message, key, value ? value.get() : CFSTR(""));
}

zvCFRef<CFStringRef> retained(zvCFRef<CFStringRef> const& value)
{
    // The stored answer takes its own references, independent of the caller's info.
    return value ? zvCFRef(zvCFRetain, value.get()) : zvCFRef<CFStringRef>();
}

std::string utf8Of(CFDictionaryRef message, char const* key)
{
    std::string text;
    // A missing or unconvertible value yields an empty string.
    zvGetUTF8String(textOf(message, key), text);
    return text;
}

// The commands that act on the print job their kPipe_Key_JobKey names.
bool namesAJob(CFStringRef command)
{
    // A frame without a command key never names a job.
    if (command == nullptr)
        return false;
    for (char const* name : {kPipe_Command_JobID, kPipe_Command_JobCancel, kPipe_Command_JobDone})
        if (CFEqual(command, zvPipeText(name)))
            return true;
    return false;
}

} // namespace

std::string zvHeldJobNotice(std::string const& document, std::string const& printer, unsigned cupsJobId)
{
    std::string notice =
        zvLoginCtrlText("HeldJobNotice", "Your print job “%0” on %1 is held because its prompt was "
                                         "not answered in time. To print it, run:\nlp -i %2 -H resume");
    // The placeholders are replaced in the order %0, %1, %2.
    zvReplaceSubstring(notice, "%0", document);
    zvReplaceSubstring(notice, "%1", printer);
    zvReplaceSubstring(notice, "%2", zvJobNumberText(cupsJobId));
    return notice;
}

// Without a number, a word in its place that the shell passes as it is,
// never a bracket it would take for a redirection.
std::string zvJobNumberText(unsigned cupsJobId)
{
    // 0 means no CUPS number is known.
    return cupsJobId != 0 ? std::to_string(cupsJobId) : zvShellWord(zvLoginCtrlText("HeldJobNotice_Id", "NUMBER"));
}

std::string zvReleaseCommand(unsigned cupsJobId)
{
    return zvShellCommand({"lp", "-i"}) + " " + zvJobNumberText(cupsJobId) + " " + zvShellCommand({"-H", "resume"});
}

std::string zvHeldJobReleaseText(unsigned cupsJobId)
{
    std::string text = zvLoginCtrlText("HeldJobRelease", "Your print job is held until then. To print it, "
                                                         "run:\nlp -i %0 -H resume");
    zvReplaceSubstring(text, "%0", zvJobNumberText(cupsJobId));
    // The release command is built from the same job-number text as the message.
    return zvWithUnbrokenCommand(text, zvReleaseCommand(cupsJobId));
}

ZVPipe_Job::ZVPipe_Job(ZVPipe_Controller& controller, unsigned connectionKey, ZVScopedFd socket, uid_t owner,
                       ZVMessageClientIf* messages)
    : ZVSocketPThread("ZVPipeJobThread"), m_controller(controller), m_connectionKey(connectionKey), m_owner(owner),
      m_socket(std::move(socket), ZVPipe_ConnectionSocket::Clock::now(), controller.timing().firstFrameWait),
      m_messages(messages), m_manager(controller.manager())
{
    // The frame wait becomes the socket's send and receive wait, so a blocking read that stalls
    // ends with EAGAIN, which ReadCommand turns into 60.
    zvSetSocketWait(m_socket.get(), controller.timing().frameWait, ZVSocketWait::kReceiveAndSend);
}

ZVPipe_Job::~ZVPipe_Job()
{
    // The thread is joined before the members it uses are destroyed.
    ZVSocketPThread::zvTerminate();
}

int ZVPipe_Job::zvInitialize()
{
    return zvStartTraced("ZVPipe_Job::zvInitialize");
}

int ZVPipe_Job::jobState()
{
    std::lock_guard const lock(m_answerMutex);
    return m_jobState;
}

void ZVPipe_Job::setJobState(int state)
{
    // SetLoginInfo writes the state from the job manager's thread, hence the shared lock.
    std::lock_guard const lock(m_answerMutex);
    m_jobState = state;
}

void ZVPipe_Job::SetLoginInfo(EPipe_CancelType cancelType, ZVPipe_LoginInfo const* info)
{
    {
        std::lock_guard const lock(m_answerMutex);
        mCancelType = cancelType;
        // The answer is reset first, so a null info leaves no fields from an earlier answer.
        m_answer = ZVPipe_LoginInfo{};
        if (info != nullptr) {
            m_answer.account = retained(info->account);
            m_answer.accountType = retained(info->accountType);
            m_answer.releaseKey = retained(info->releaseKey);
            m_answer.document = retained(info->document);
            if (info->combinedJobInfo)
                m_answer.combinedJobInfo = zvCFRef(zvCFRetain, info->combinedJobInfo.get());
            m_answer.costPreview = info->costPreview;
            m_answer.reason = retained(info->reason);
        }
        // Quit and Answered are final: a late answer neither revives a quit job nor is sent twice.
        if (m_jobState != kJobQuit && m_jobState != kJobAnswered)
            m_jobState = kJobAnswerReady;
    }
    // The wake-up goes out after the lock is released; the thread's poll returns, it finds
    // kJobAnswerReady and sends the answer.
    zvWakeup();
}

long ZVPipe_Job::zvThreadRun()
{
    zvCFunctionTracer tracer("ZVPipe_Job::zvThreadRun", nullptr, zvCFunctionTracer::eZVRetNone);
    zvServeTraced(tracer, [this] { serve(); });
    // The notice is judged while the answer still counts as owed, before withdrawOwedJob.
    if (heldUnanswered())
        noticeHeldJob();
    withdrawOwedJob();
    m_socket.Close();
    dropUnfinishedJob();
    // After this the accepting thread may join and free this job; the join waits for this function
    // to return.
    m_controller.PipeJobComplete(m_connectionKey);
    zvBroadcastShutdown();
    return 0;
}

void ZVPipe_Job::serve()
{
    setJobState(kJobWaiting);
    for (;;) {
        // There is no timeout: the controller enforces frame deadlines by shutting the socket
        // down, which makes it readable.
        ZVSocketPThreadWait const wait = zvWaitForSockets(m_socket.get(), POLLIN, std::chrono::milliseconds(-1));
        if (zvThreadState() == kThreadStopping || jobState() == kJobQuit) {
            zvErrorLog().LogPrintf("Shutdown signal detected - exiting.");
            return;
        }
        // A poll cut short by a signal is simply repeated.
        if (wait.result < 0 && errno != EINTR) {
            zvErrorLog().LogPrintf("Got socket error from poll - quitting. errno = %d", errno);
            return;
        }
        // Any non-zero result ends serve, the 60 of a timed-out read included.
        if (wait.socketEvents != 0 && HandleCommand() != 0) {
            zvErrorLog().LogPrintf("HandleCommand() failed - quitting.");
            return;
        }
        if (wait.wokenUp) {
            zvDrainWakeup();
            // Only a ready answer is sent; any other wake-up sends nothing.
            if (jobState() == kJobAnswerReady)
                SendUserJobInfo();
        }
        if (jobState() == kJobQuit) {
            zvErrorLog().LogPrintf("Job done - quitting.");
            return;
        }
    }
}

void ZVPipe_Job::frameBegins()
{
    // A new deadline wakes the controller, so it recomputes its poll timeout with that deadline
    // included.
    if (m_socket.FrameStarted(ZVPipe_ConnectionSocket::Clock::now(), m_controller.timing().frameWait))
        m_controller.zvWakeup();
}

int ZVPipe_Job::ReadCommand(zvCFRef<CFStringRef>& command, zvCFRef<CFDictionaryRef>& message)
{
    CFDictionaryRef body = nullptr;
    // errno is cleared before the read and saved right after it, so the code checked below is the
    // read's own.
    errno = 0;
    ZVPipe_ReadResult const read = zvPipeReadMessage(m_socket.get(), body);
    int const readError = errno;
    // The holder owns the body on every path, so it is released however this returns; it may be
    // null.
    zvCFRef<CFDictionaryRef> owner(zvCFAssume, body);
    CFStringRef const name = read == ZVPipe_ReadResult::Message ? textOf(body, kPipe_Key_Command) : nullptr;
    // Only a Login frame counts as the job request.
    bool const jobRequest = name != nullptr && CFEqual(name, zvPipeText(kPipe_Command_Login));
    // A frame that came in just as the controller ended the connection is
    // not acted on: its answer could no longer be sent.
    if (!m_socket.FrameDone(jobRequest))
        return -1;
    switch (read) {
    case ZVPipe_ReadResult::Message:
        break;
    // A frame that is not a dictionary is skipped, and the connection stays open.
    case ZVPipe_ReadResult::NotDictionary:
        return 0;
    case ZVPipe_ReadResult::TooLong:
        return -1;
    default:
        // Any other failure ends the connection: a timed-out read gives 60, anything else -1.
        return readError == EAGAIN || readError == EWOULDBLOCK ? 60 : -1;
    }
    // The message is handed out only for a complete frame.
    message = std::move(owner);
    if (name != nullptr)
        command = zvCFRef(zvCFRetain, name);
    return 0;
}

void ZVPipe_Job::WriteCommand(char const* command, CFMutableDictionaryRef message)
{
    // Every outgoing frame carries the protocol version and its command.
    zvPipeSetText(message, kPipe_Key_ProtocolVersion, zvPipeText(kPipe_ProtocolVersion));
    zvPipeSetText(message, kPipe_Key_Command, zvPipeText(command));
    // A failed write shows as a failed read of the next frame.
    zvPipeWriteMessage(m_socket.get(), message);
}

int ZVPipe_Job::HandleCommand()
{
    // The frame's deadline starts before the read, as soon as poll reports the first byte.
    frameBegins();
    zvCFRef<CFStringRef> command;
    zvCFRef<CFDictionaryRef> message;
    int const result = ReadCommand(command, message);
    if (result != 0)
        return result;
    // The three commands that act on a job must name this connection's own job.
    if (namesAJob(command.get())) {
        unsigned const jobKey = numberOf(message.get(), kPipe_Key_JobKey);
        if (!isOwnJob(jobKey))
            return RefuseOtherJob(command.get(), jobKey);
    }
    dispatch(command.get(), message.get());
    return 0;
}

// Key 0 is no job's: a connection that made no job request owns none.
bool ZVPipe_Job::isOwnJob(unsigned jobKey) const
{
    return m_printJobKey != 0 && jobKey == m_printJobKey;
}

// Any program of the CUPS user may connect, so a key in a frame proves
// nothing: a connection that names another job is no backend of it, and
// it ends as after a failed read, its own job with it.
int ZVPipe_Job::RefuseOtherJob(CFStringRef command, unsigned jobKey)
{
    zvErrorLog().LogCFPrintf(CFSTR("Refused %@: JobKey %u is not this connection's job - ending the connection."),
                             command, jobKey);
    return -1;
}

void ZVPipe_Job::dispatch(CFStringRef command, CFDictionaryRef message)
{
    auto const is = [command](char const* name) { return command != nullptr && CFEqual(command, zvPipeText(name)); };
    // An unknown command is logged, and the connection stays open.
    if (is(kPipe_Command_PortName))
        SendPortNameOK(textOf(message, kPipe_Key_PortName));
    else if (is(kPipe_Command_Login))
        HandleLogin(message);
    else if (is(kPipe_Command_JobID))
        HandleJobID(message);
    else if (is(kPipe_Command_JobCancel))
        HandleJobCancel(message);
    else if (is(kPipe_Command_JobDone))
        setJobState(kJobQuit);
    else
        zvErrorLog().LogCFPrintf(CFSTR("Unknown command to pipe - '%@'"), command != nullptr ? command : CFSTR(""));
}

// A controller whose installation was replaced answers as no controller of
// the user: the backend goes on looking, and finds the one the next start
// brings.
void ZVPipe_Job::SendPortNameOK(CFStringRef offeredName)
{
    zvCFRef const userName(zvCFAssume, zvCopyProcessUserName());
    // An empty process user name never matches; the comparison is exact, with case counted.
    bool const same = offeredName != nullptr && CFStringGetLength(userName.get()) > 0 &&
                      CFStringCompare(offeredName, userName.get(), 0) == kCFCompareEqualTo &&
                      !m_controller.InstallationReplaced();
    zvCFRef const answer(zvCFAssume, zvPipeNewKeys());
    zvPipeSetText(answer.get(), kPipe_Key_PortNameOK, zvPipeText(same ? kPipe_Value_True : kPipe_Value_False));
    WriteCommand(kPipe_Command_PortNameOK, answer.get());
}

void ZVPipe_Job::HandleLogin(CFDictionaryRef message)
{
    // Kept for the held-job message, even when the request is answered at once.
    m_printer = utf8Of(message, kPipe_Key_Printer);
    m_document = utf8Of(message, kPipe_Key_Document);
    m_cupsJobId = numberOf(message, kPipe_Key_CupsJobID);
    // While prompts go unanswered, the request is never queued with the manager.
    if (m_controller.PromptsGoUnanswered()) {
        AnswerUnanswered();
        return;
    }
    // The answer's deadlines run from before AddJob, whose result becomes this connection's job
    // key.
    OwesAnswer();
    m_printJobKey =
        m_manager.AddJob(m_connectionKey, textOf(message, kPipe_Key_Server), textOf(message, kPipe_Key_Printer),
                         textOf(message, kPipe_Key_Document), textOf(message, kPipe_Key_Application));
}

// Read as each request comes, so that the controller counts the wait the
// backends read from the same preferences.
void ZVPipe_Job::OwesAnswer()
{
    ZVPipe_ServerTiming const& timing = m_controller.timing();
    // A fixed answer wait in the timing takes precedence; otherwise the preference's seconds are
    // used.
    std::chrono::milliseconds const wait =
        timing.answerWait.value_or(std::chrono::seconds(ZVZarvelinOfficePrefs::zvGetLoginAnswerTimeout()));
    m_answerOwedAt = ZVPipe_ConnectionSocket::Clock::now();
    m_answerWait = wait;
    // With a 60 s wait and a 10 s margin, the request counts as unanswered from 60 s and is ended
    // at 70 s.
    m_socket.AnswerOwed(m_answerOwedAt, wait, wait + timing.answerMargin);
}

// Without a print job: the job manager, busy with the open prompt, would
// keep the request waiting for as long as the prompt stays open.
void ZVPipe_Job::AnswerUnanswered()
{
    zvErrorLog().LogPrintf("A job request went unanswered past the answer wait and still waits: this one is "
                           "answered at once as unanswered.");
    {
        std::lock_guard const lock(m_answerMutex);
        mCancelType = ePipe_CancelType_Unanswered;
        m_answer = ZVPipe_LoginInfo{};
        // SendUserJobInfo then chooses the final state from this cancel type.
        m_jobState = kJobAnswerReady;
    }
    // No job was added, so the frame carries job key 0.
    SendUserJobInfo();
    // The message is sent now because heldUnanswered is false at the end for a connection without
    // a job.
    noticeHeldJob();
}

// The backend counts its wait from just before this end reads its request,
// so a tenth of the wait is allowed for; a backend whose job was cancelled
// meanwhile leaves earlier, or says so (Command_JobCancel).
bool ZVPipe_Job::heldUnanswered()
{
    if (!answerStillOwed() || zvThreadState() == kThreadStopping)
        return false;
    // With a 60 s wait, a job counts as held once 54 s have passed since its request; the tenth is
    // taken in whole milliseconds.
    return ZVPipe_ConnectionSocket::Clock::now() - m_answerOwedAt >= m_answerWait - m_answerWait / 10;
}

bool ZVPipe_Job::answerStillOwed()
{
    // Waiting or AnswerReady means the answer has not gone out; no job, or one already marked for
    // removal, owes nothing.
    if (m_printJobKey == 0 || m_removalMarked)
        return false;
    int const state = jobState();
    return state == kJobWaiting || state == kJobAnswerReady;
}

// Before anything that waits for the manager: its thread may be inside the
// very prompt this closes.
void ZVPipe_Job::withdrawOwedJob()
{
    if (!answerStillOwed())
        return;
    zvErrorLog().LogPrintf("The backend of the job %u no longer waits for its answer: its prompt is withdrawn.",
                           m_cupsJobId);
    // Owed no more: from here on the job's prompt is never shown anew.
    m_socket.AnswerSent();
    m_manager.WithdrawJob(m_printJobKey);
}

void ZVPipe_Job::noticeHeldJob()
{
    zvErrorLog().LogPrintf("The job %u was held unanswered: the user is told how to release it.", m_cupsJobId);
    // Without a message client, only the log records the held job.
    if (m_messages == nullptr)
        return;
    std::string const notice = zvHeldJobNotice(m_document, m_printer, m_cupsJobId);
    m_messages->zvAddMsg(notice.data(), static_cast<long>(notice.size()));
}

void ZVPipe_Job::HandleJobID(CFDictionaryRef message)
{
    m_jobIdSeen = true;
    // Once an id is seen, dropUnfinishedJob leaves the job to the manager when the connection
    // ends; junk in the id reads 0.
    m_manager.SetJobID(m_printJobKey, numberOf(message, kPipe_Key_JobID));
}

void ZVPipe_Job::HandleJobCancel(CFDictionaryRef message)
{
    CFStringRef const errorText = textOf(message, kPipe_Key_ErrorCode);
    // A missing code counts as 999999, so a cancel with text but no code is still reported; a code
    // that is not numeric reads 0 and is not reported.
    long const errorCode = errorText != nullptr ? CFStringGetIntValue(errorText) : 999999;
    CFStringRef const text = textOf(message, kPipe_Key_Message);
    if (errorCode != 0 && text != nullptr)
        reportFailure(text, errorCode);
    // The withdrawal comes before the mark, because answerStillOwed turns false once removal is
    // marked.
    withdrawOwedJob();
    markForRemoval(m_printJobKey);
    // Quit ends serve after this frame.
    setJobState(kJobQuit);
    zvErrorLog().LogPrintf("Job canceled - setting state to quit.");
}

// The text stays UTF-8, so no language loses its characters on the way
// to the messages window.
void ZVPipe_Job::reportFailure(CFStringRef text, long errorCode)
{
    std::string message;
    if (m_messages == nullptr || !zvGetUTF8String(text, message))
        return;
    std::string const entry =
        "Print job failed.\rerrMsg = '" + message + "' iErr = " + std::to_string(static_cast<unsigned long>(errorCode));
    m_messages->zvAddMsg(entry.data(), static_cast<long>(entry.size()));
}

void ZVPipe_Job::markForRemoval(unsigned jobKey)
{
    // The flag keeps the job from being marked a second time as the connection ends.
    m_removalMarked = true;
    m_manager.zvMarkJobToRemove(jobKey);
}

void ZVPipe_Job::dropUnfinishedJob()
{
    // A job that never got its CUPS id and was not cancelled is removed as its connection ends.
    if (m_printJobKey != 0 && !m_jobIdSeen && !m_removalMarked)
        markForRemoval(m_printJobKey);
}

void ZVPipe_Job::SendUserJobInfo()
{
    zvCFRef const answer(zvCFAssume, zvPipeNewKeys());
    {
        std::lock_guard const lock(m_answerMutex);
        // Any cancel type but Proceed ends the connection after this frame; Proceed keeps it open
        // for the JobID and JobDone frames.
        m_jobState = mCancelType != ePipe_CancelType_Proceed ? kJobQuit : kJobAnswered;
        if (m_jobState == kJobQuit)
            zvErrorLog().LogPrintf("Job canceled. Setting state to quit. mCancelType = %d",
                                   static_cast<int>(mCancelType));
        zvPipeSetText(
            answer.get(), kPipe_Key_CancelType,
            zvCFRef(zvCFAssume, CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%d"), static_cast<int>(mCancelType)))
                .get());
        zvPipeSetNumber(answer.get(), kPipe_Key_JobKey, m_printJobKey);
        setTextOrEmpty(answer.get(), kPipe_Key_Account, m_answer.account);
        setTextOrEmpty(answer.get(), kPipe_Key_AccountType, m_answer.accountType);
        setTextOrEmpty(answer.get(), kPipe_Key_ReleaseKey, m_answer.releaseKey);
        setTextOrEmpty(answer.get(), kPipe_Key_Document, m_answer.document);
        if (m_answer.combinedJobInfo)
            CFDictionarySetValue(answer.get(), zvPipeText(kPipe_Key_CombinedJobInfo), m_answer.combinedJobInfo.get());
        zvPipeSetText(answer.get(), kPipe_Key_CostPreview,
                      zvPipeText(m_answer.costPreview ? kPipe_Value_True : kPipe_Value_False));
        if (m_answer.reason)
            zvPipeSetText(answer.get(), kPipe_Key_Message, m_answer.reason.get());
        // The stored answer is cleared once copied; the frame's dictionary holds its own
        // references.
        m_answer = ZVPipe_LoginInfo{};
    }
    // Owed no more before the write, so the answer deadline stops even if the write fails.
    m_socket.AnswerSent();
    // The write happens outside the lock, so a slow write never blocks SetLoginInfo.
    WriteCommand(kPipe_Command_UserJobInfo, answer.get());
}
