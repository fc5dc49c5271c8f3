#include "ZVPipe_LoginDialogue.h"

#include "ZVCupsReporter.h"
#include "ZVCupsSignals.h"
#include "ZVPipe_DeadlineNote.h"
#include "ZVPipe_Timing.h"
#include "ZVPipe_Transport.h"
#include "ZVServiceWait.h"
#include "zvCFStringUtils.h"
#include "zvErrorLog.h"

#include <string>

namespace {

// A reason longer than this (in UTF-16 units) is cut, so that the line
// still says how to release the job within what CUPS keeps of a line.
constexpr CFIndex kMaxReasonLength = 300;

// The controller's reason, cut to kMaxReasonLength without splitting a
// surrogate pair, an ellipsis marking the cut.
std::string controllerReason(CFStringRef reason)
{
    if (reason == nullptr || CFStringGetLength(reason) <= kMaxReasonLength)
        return zvUTF8Text(reason);
    CFIndex cut = kMaxReasonLength;
    UniChar const first = CFStringGetCharacterAtIndex(reason, cut);
    if (first >= 0xDC00 && first <= 0xDFFF)
        --cut;
    zvCFRef const part(zvCFAssume, CFStringCreateWithSubstring(nullptr, reason, CFRangeMake(0, cut)));
    return zvUTF8Text(part.get()) + "\u2026";
}

// The reason as one clause, without the full stop the line adds.
std::string reasonClause(std::string_view reason)
{
    std::string const line = zvPipeWithoutControls(reason);
    std::size_t const end = line.find_last_not_of(" .");
    if (end == std::string::npos)
        return {};
    std::size_t const start = line.find_first_not_of(' ');
    return line.substr(start, end + 1 - start);
}

std::string causeText(ZVPipe_HoldCause cause, std::string_view user)
{
    std::string const controller = "Login Controller of user '" + std::string(user) + "'";
    switch (cause) {
    case ZVPipe_HoldCause::kNotConnected:
        return "Unable to connect to " + controller;
    case ZVPipe_HoldCause::kNoAnswer:
        return "No answer from " + controller;
    case ZVPipe_HoldCause::kConnectionLost:
        return "Lost the connection to " + controller;
    case ZVPipe_HoldCause::kHeldByController:
        break;
    }
    return controller + " could not prepare the job";
}

// The release key and the job information are the user's secrets: the
// trace shows only whether they came.
void traceAnswer(ZVPipe_LoginAnswer const& answer)
{
    CFStringRef const secret = CFSTR("***");
    zvErrorLog().LogCFPrintf(CFSTR("GetLoginInfo( %d, %ld, '%@', '%@', '%@', '%@', '%@', %s, '%@' ), gError = %lu"),
                             static_cast<int>(answer.cancelType), static_cast<long>(answer.jobKey),
                             answer.account.get(), answer.accountType.get(), answer.releaseKey ? secret : nullptr,
                             answer.document.get(), answer.combinedJobInfo ? secret : nullptr,
                             answer.costPreview ? "true" : "false", answer.reason.get(),
                             static_cast<unsigned long>(gError));
}

ZVPipe_LoginOutcome cancelled(ZVCupsReporter const& reporter)
{
    reporter.Info("Print job cancelled");
    return ZVPipe_LoginOutcome::kCancelled;
}

// Another job of the user waited out the deadline a moment ago: this one
// would only wait it out again, and every job behind it with it.
bool heldForEarlierEnd(ZVPipe_DeadlineNote const& deadlineNote, ZVPipe_JobRequest const& request, std::string& heldLine)
{
    std::optional<ZVPipe_DeadlineEnd> const end = deadlineNote.InForce(std::chrono::system_clock::now());
    if (!end)
        return false;
    zvErrorLog().Append("A job of the user waited out the deadline for the Login Controller less than that deadline "
                        "ago: this job is held at once.");
    heldLine = zvPipeHeldJobLine(end->cause, zvUTF8Text(request.user), request.cupsJobId, end->reason);
    return true;
}

// The user's next jobs are held at once from here on, for the length of the
// wait that ran out.
void noteDeadlineEnd(ZVPipe_DeadlineNote const& deadlineNote, ZVPipe_DeadlineEnd const& end)
{
    if (deadlineNote.Note(end))
        zvErrorLog().LogPrintf("The wait for the Login Controller ran out: the user's jobs are held at once for "
                               "%lld ms.",
                               static_cast<long long>(end.limit.count()));
    else
        zvErrorLog().Append("The end of the wait for the Login Controller could not be noted for the user's next "
                            "jobs.");
}

// A failed exchange: the job waits for its user, unless a SIGTERM cut it
// short.
ZVPipe_LoginOutcome notAnswered(ZVPipe_LoginDialogueIf& dialogue, ZVCupsReporter const& reporter,
                                ZVPipe_HoldCause cause, ZVPipe_JobRequest const& request,
                                ZVPipe_DeadlineNote const& deadlineNote, std::string& heldLine)
{
    if (gError != 0)
        return cancelled(reporter);
    std::string const reason = dialogue.FailureReason();
    heldLine = zvPipeHeldJobLine(cause, zvUTF8Text(request.user), request.cupsJobId, reason);
    if (std::optional<std::chrono::milliseconds> const limit = dialogue.RunOutLimit())
        noteDeadlineEnd(deadlineNote, {cause, reason, std::chrono::system_clock::now(), *limit});
    return ZVPipe_LoginOutcome::kHeld;
}

ZVPipe_LoginOutcome meaningOf(ZVPipe_LoginDialogueIf& dialogue, ZVCupsReporter const& reporter,
                              ZVPipe_JobRequest const& request, ZVPipe_LoginAnswer const& answer, std::string& heldLine)
{
    if (gError != 0) {
        // Any other answer has ended the job at the controller already.
        if (answer.cancelType == ePipe_CancelType_Proceed)
            dialogue.SendJobCancel(answer.jobKey, 0, CFSTR(""));
        return cancelled(reporter);
    }
    switch (answer.cancelType) {
    case ePipe_CancelType_Proceed:
        return ZVPipe_LoginOutcome::kProceed;
    case ePipe_CancelType_UserCancelled:
        return cancelled(reporter);
    case ePipe_CancelType_Unanswered:
        heldLine = zvPipeHeldJobLine(ZVPipe_HoldCause::kNoAnswer, zvUTF8Text(request.user), request.cupsJobId,
                                     zvPipeUnansweredReason(zvPipeUserAnswerLimit()));
        return ZVPipe_LoginOutcome::kHeld;
    case ePipe_CancelType_Held:
        heldLine = zvPipeHeldJobLine(ZVPipe_HoldCause::kHeldByController, zvUTF8Text(request.user), request.cupsJobId,
                                     controllerReason(answer.reason.get()));
        return ZVPipe_LoginOutcome::kHeld;
    case ePipe_CancelType_Error:
        break;
    }
    // The controller has shown the user why; only this job ends.
    reporter.Info("Print job cancelled because of error");
    return ZVPipe_LoginOutcome::kRefused;
}

} // namespace

bool ZVPipe_TransportDialogue::SendJobInfo(ZVPipe_JobRequest const& request)
{
    ZVPipe_Transport* const pipe = ZVPipe_Transport::Instance();
    pipe->SetPortName(request.user);
    return pipe->SendJobInfo(request.server, request.printer, request.application, request.document, request.cupsJobId);
}

bool ZVPipe_TransportDialogue::GetLoginInfo(ZVPipe_LoginAnswer& answer)
{
    return ZVPipe_Transport::Instance()->GetLoginInfo(answer);
}

bool ZVPipe_TransportDialogue::SendJobId(unsigned jobKey, unsigned jobId)
{
    return ZVPipe_Transport::Instance()->SendJobId(jobKey, jobId);
}

bool ZVPipe_TransportDialogue::SendJobCancel(unsigned jobKey, unsigned errorCode, CFStringRef message)
{
    return ZVPipe_Transport::Instance()->SendJobCancel(jobKey, errorCode, message);
}

bool ZVPipe_TransportDialogue::SendJobDone(unsigned jobKey)
{
    return ZVPipe_Transport::Instance()->SendJobDone(jobKey);
}

std::string ZVPipe_TransportDialogue::FailureReason() const
{
    return ZVPipe_Transport::Instance()->FailureReason();
}

std::optional<std::chrono::milliseconds> ZVPipe_TransportDialogue::RunOutLimit() const
{
    return ZVPipe_Transport::Instance()->RunOutLimit();
}

ZVPipe_LoginDialogueIf& zvPipeLoginDialogue()
{
    static ZVPipe_TransportDialogue dialogue;
    return dialogue;
}

ZVPipe_LoginOutcome zvPipeAskLoginController(ZVPipe_LoginDialogueIf& dialogue, ZVCupsReporter const& reporter,
                                             ZVPipe_JobRequest const& request, ZVPipe_DeadlineNote const& deadlineNote,
                                             ZVPipe_LoginAnswer& answer, std::string& heldLine)
{
    // A cancelled job is cancelled, whatever it would have been held for.
    if (gError == 0 && heldForEarlierEnd(deadlineNote, request, heldLine))
        return ZVPipe_LoginOutcome::kHeld;
    reporter.Info("Connecting to Login Controller");
    if (!dialogue.SendJobInfo(request)) {
        zvErrorLog().Append("SendJobInfo() failed.");
        return notAnswered(dialogue, reporter, ZVPipe_HoldCause::kNotConnected, request, deadlineNote, heldLine);
    }
    zvErrorLog().LogCFPrintf(CFSTR("SendJobInfo( '%@', '%@', '%@', '%@' )"), request.server, request.printer,
                             request.application, request.document);
    if (!dialogue.GetLoginInfo(answer)) {
        zvErrorLog().Append("GetLoginInfo() failed.");
        return notAnswered(dialogue, reporter, ZVPipe_HoldCause::kNoAnswer, request, deadlineNote, heldLine);
    }
    traceAnswer(answer);
    return meaningOf(dialogue, reporter, request, answer, heldLine);
}

std::string zvPipeHeldJobLine(ZVPipe_HoldCause cause, std::string_view user, unsigned long cupsJobId,
                              std::string_view reason)
{
    std::string const why = reasonClause(reason);
    std::string line = causeText(cause, zvPipeWithoutControls(user));
    if (!why.empty())
        line += ": " + why;
    // The controller that took part is already running.
    bool const startIt = why.empty() && cause != ZVPipe_HoldCause::kHeldByController;
    line += std::string(". The job is held: ") + (startIt ? "start the Login Controller, then " : "") +
            zvReleaseHeldJobText(cupsJobId);
    return line;
}

// Control characters would cut the line or forge another: blanks instead.
std::string zvPipeWithoutControls(std::string_view text)
{
    std::string line(text);
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    return line;
}
