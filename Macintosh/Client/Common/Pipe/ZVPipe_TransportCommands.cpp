// ZVPipe_Transport's commands of the job's conversation.
#include "ZVPipe_Transport.h"

#include "ZVCF_Util.h"
#include "ZVCupsSignals.h"
#include "ZVPipe_Keys.h"
#include "ZVPipe_Timing.h"
#include "zvCFRef.h"
#include "zvCFunctionTracer.h"

#include <chrono>
#include <string>

namespace {

bool isText(CFTypeRef value)
{
    return value != nullptr && CFGetTypeID(value) == CFStringGetTypeID();
}

// Only the outcomes a job can end its asking with; anything else is an
// error, so that an unknown answer never lets a job go on.
EPipe_CancelType toCancelType(int value)
{
    // The int comes from CFStringGetIntValue of the answer's text, so text that is not a number
    // reads as 0 and lands in whichever case has that value, else in the error case.
    switch (value) {
    case ePipe_CancelType_Proceed:
        return ePipe_CancelType_Proceed;
    case ePipe_CancelType_UserCancelled:
        return ePipe_CancelType_UserCancelled;
    case ePipe_CancelType_Held:
        return ePipe_CancelType_Held;
    default:
        return ePipe_CancelType_Error;
    }
}

zvCFRef<CFStringRef> copyText(CFDictionaryRef keys, char const* key)
{
    // Passing true and adopting the result with zvCFAssume makes the answer's field own its
    // reference; a missing key leaves the field empty.
    return zvCFRef(zvCFAssume, ZVCF_Util::getString(keys, zvPipeText(key), true));
}

// The answer's values for the caller; the release key and the job
// information stay out of the trace.
void takeJobInfo(CFDictionaryRef keys, ZVPipe_LoginAnswer& answer)
{
    // The lookups here pass false and keep no reference, because the text is only read on the
    // spot. An absent key leaves the caller's cancel type, job key or cost preview as it was.
    if (CFStringRef const text = ZVCF_Util::getString(keys, zvPipeText(kPipe_Key_CancelType), false))
        answer.cancelType = toCancelType(CFStringGetIntValue(text));
    if (CFStringRef const text = ZVCF_Util::getString(keys, zvPipeText(kPipe_Key_JobKey), false))
        answer.jobKey = static_cast<unsigned>(CFStringGetIntValue(text));
    answer.account = copyText(keys, kPipe_Key_Account);
    answer.accountType = copyText(keys, kPipe_Key_AccountType);
    answer.releaseKey = copyText(keys, kPipe_Key_ReleaseKey);
    answer.document = copyText(keys, kPipe_Key_Document);
    answer.combinedJobInfo =
        zvCFRef(zvCFAssume, ZVCF_Util::getDictionary(keys, zvPipeText(kPipe_Key_CombinedJobInfo), true));
    // Only the exact true value text sets the cost preview; any other text sets it false.
    if (CFStringRef const text = ZVCF_Util::getString(keys, zvPipeText(kPipe_Key_CostPreview), false))
        answer.costPreview = CFEqual(text, zvPipeText(kPipe_Value_True));
    answer.reason = copyText(keys, kPipe_Key_Message);
}

// Why the answer did not come, for the held job's message; empty where
// the controller simply went away.
std::string answerFailure(ZVPipe_ReadResult result, std::chrono::seconds limit)
{
    // Only TimedOut and TooLong give a reason. TooLong's text names kPipe_MaxAnswerLength, the
    // same limit that ReadCommand passes to zvPipeReadMessageBy.
    switch (result) {
    case ZVPipe_ReadResult::TimedOut:
        return zvPipeUnansweredReason(limit);
    case ZVPipe_ReadResult::TooLong:
        return "its answer was refused as longer than the " + std::to_string(kPipe_MaxAnswerLength) +
               " bytes an answer may have";
    default:
        return {};
    }
}

} // namespace

bool ZVPipe_Transport::SendJobInfo(CFStringRef server, CFStringRef printer, CFStringRef application,
                                   CFStringRef document, unsigned long cupsJobId)
{
    bool sent = false;
    zvCFunctionTracer tracer("ZVPipe_Transport::SendJobInfo", &sent, zvCFunctionTracer::eZVRetBool);
    if (!isText(server) || !isText(printer) || !isText(application) || !isText(document)) {
        tracer.Trace("Server, printer, application and document must be strings.", true);
        return sent;
    }
    // keysOwner releases the keys on every return. WriteCommand adds the protocol version and the
    // command before it writes them.
    CFMutableDictionaryRef const keys = zvPipeNewKeys();
    zvCFRef const keysOwner(zvCFAssume, keys);
    zvPipeSetText(keys, kPipe_Key_Server, server);
    zvPipeSetText(keys, kPipe_Key_Printer, printer);
    zvPipeSetText(keys, kPipe_Key_Application, application);
    zvPipeSetText(keys, kPipe_Key_Document, document);
    // A CUPS job id of 0 counts as none and its key is left out; otherwise it goes as decimal
    // text, for example 42 as "42".
    if (cupsJobId != 0) {
        zvCFRef const id(zvCFAssume, CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%lu"), cupsJobId));
        zvPipeSetText(keys, kPipe_Key_CupsJobID, id.get());
    }
    sent = WriteCommand(zvPipeText(kPipe_Command_Login), keys);
    return sent;
}

bool ZVPipe_Transport::GetLoginInfo(ZVPipe_LoginAnswer& answer)
{
    bool received = false;
    zvCFunctionTracer tracer("ZVPipe_Transport::GetLoginInfo", &received, zvCFunctionTracer::eZVRetBool);
    CFStringRef command = nullptr;
    CFDictionaryRef keys = nullptr;
    std::chrono::seconds const limit = zvPipeUserAnswerLimit();
    // One deadline for the whole answer: a controller that sends it a byte
    // at a time must not stretch the wait a read at a time.
    auto const deadline = std::chrono::steady_clock::now() + limit;
    // Cleared first so a run-out limit from an earlier wait cannot survive into this one; only the
    // branch below sets it again.
    m_runOutLimit.reset();
    ZVPipe_ReadResult const result = ReadCommand(command, keys, deadline);
    if (result != ZVPipe_ReadResult::Message) {
        // Nothing is recorded while gError is nonzero. Otherwise m_failure is replaced, and
        // results other than TimedOut and TooLong clear it to empty.
        if (gError == 0)
            m_failure = answerFailure(result, limit);
        // The controller's word that nobody answers comes at once.
        if (gError == 0 && result == ZVPipe_ReadResult::TimedOut && std::chrono::steady_clock::now() >= deadline)
            m_runOutLimit = limit;
        return received;
    }
    // From here command and keys are owned, so every return below releases them.
    zvCFRef const commandOwner(zvCFAssume, command);
    zvCFRef const keysOwner(zvCFAssume, keys);
    // Any other command is refused, and the answer is left as the caller passed it.
    if (!CFEqual(command, zvPipeText(kPipe_Command_UserJobInfo))) {
        tracer.Trace("Unexpected command:", command);
        return received;
    }
    takeJobInfo(keys, answer);
    tracer.TracePrintf("CancelType = %d JobKey = %u CostPreview = %s", static_cast<int>(answer.cancelType),
                       answer.jobKey, answer.costPreview ? "true" : "false");
    received = true;
    return received;
}

bool ZVPipe_Transport::SendJobId(unsigned jobKey, unsigned jobId)
{
    bool sent = false;
    zvCFunctionTracer tracer("ZVPipe_Transport::SendJobId", &sent, zvCFunctionTracer::eZVRetBool);
    tracer.TracePrintf("JobKey = %u JobID = %u", jobKey, jobId);
    CFMutableDictionaryRef const keys = zvPipeNewKeys();
    zvCFRef const keysOwner(zvCFAssume, keys);
    zvPipeSetNumber(keys, kPipe_Key_JobKey, jobKey);
    zvPipeSetNumber(keys, kPipe_Key_JobID, jobId);
    sent = WriteCommand(zvPipeText(kPipe_Command_JobID), keys);
    return sent;
}

bool ZVPipe_Transport::SendJobCancel(unsigned jobKey, unsigned errorCode, CFStringRef message)
{
    bool sent = false;
    zvCFunctionTracer tracer("ZVPipe_Transport::SendJobCancel", &sent, zvCFunctionTracer::eZVRetBool);
    tracer.TracePrintf("JobKey = %u ErrorCode = %u", jobKey, errorCode);
    CFMutableDictionaryRef const keys = zvPipeNewKeys();
    zvCFRef const keysOwner(zvCFAssume, keys);
    zvPipeSetNumber(keys, kPipe_Key_JobKey, jobKey);
    zvPipeSetNumber(keys, kPipe_Key_ErrorCode, errorCode);
    // A missing or non-string message is still sent, as an empty text, so the key is always
    // present.
    zvPipeSetText(keys, kPipe_Key_Message, isText(message) ? message : CFSTR(""));
    sent = WriteCommand(zvPipeText(kPipe_Command_JobCancel), keys);
    return sent;
}

bool ZVPipe_Transport::SendJobDone(unsigned jobKey)
{
    bool sent = false;
    zvCFunctionTracer tracer("ZVPipe_Transport::SendJobDone", &sent, zvCFunctionTracer::eZVRetBool);
    tracer.TracePrintf("JobKey = %u", jobKey);
    CFMutableDictionaryRef const keys = zvPipeNewKeys();
    zvCFRef const keysOwner(zvCFAssume, keys);
    zvPipeSetNumber(keys, kPipe_Key_JobKey, jobKey);
    sent = WriteCommand(zvPipeText(kPipe_Command_JobDone), keys);
    return sent;
}
