// ZVPipe_Transport's commands of the job's conversation.
#include "ZVPipe_Transport.h"

#include "ZVCF_Util.h"
#include "ZVCupsSignals.h"
#include "ZVPipe_Keys.h"
#include "ZVPipe_Timing.h"
#include "ZVZarvelinOfficePrefs.h"
#include "zvCFRef.h"
#include "zvCFunctionTracer.h"

#include <chrono>
#include <string>

namespace {

bool isText(CFTypeRef value)
{
    return value != nullptr && CFGetTypeID(value) == CFStringGetTypeID();
}

// Only the three outcomes the controller knows; anything else is an error,
// so that an unknown answer never lets a job go on.
EPipe_CancelType toCancelType(int value)
{
    switch (value) {
    case ePipe_CancelType_Proceed:
        return ePipe_CancelType_Proceed;
    case ePipe_CancelType_UserCancelled:
        return ePipe_CancelType_UserCancelled;
    default:
        return ePipe_CancelType_Error;
    }
}

CFStringRef copyText(CFDictionaryRef keys, char const* key)
{
    return ZVCF_Util::getString(keys, zvPipeText(key), true);
}

// The answer's values for the caller; the release key and the job
// information stay out of the trace.
void takeJobInfo(CFDictionaryRef keys, EPipe_CancelType& cancelType, unsigned& jobKey, CFStringRef& account,
                 CFStringRef& accountType, CFStringRef& releaseKey, CFStringRef& document,
                 CFDictionaryRef& combinedJobInfo, bool& costPreview)
{
    if (CFStringRef const text = ZVCF_Util::getString(keys, zvPipeText(kPipe_Key_CancelType), false))
        cancelType = toCancelType(CFStringGetIntValue(text));
    if (CFStringRef const text = ZVCF_Util::getString(keys, zvPipeText(kPipe_Key_JobKey), false))
        jobKey = static_cast<unsigned>(CFStringGetIntValue(text));
    account = copyText(keys, kPipe_Key_Account);
    accountType = copyText(keys, kPipe_Key_AccountType);
    releaseKey = copyText(keys, kPipe_Key_ReleaseKey);
    document = copyText(keys, kPipe_Key_Document);
    combinedJobInfo = ZVCF_Util::getDictionary(keys, zvPipeText(kPipe_Key_CombinedJobInfo), true);
    if (CFStringRef const text = ZVCF_Util::getString(keys, zvPipeText(kPipe_Key_CostPreview), false))
        costPreview = CFEqual(text, zvPipeText(kPipe_Value_True));
}

// Why the answer did not come, for the held job's message; empty where
// the controller simply went away.
std::string answerFailure(ZVPipe_ReadResult result, std::chrono::seconds limit)
{
    switch (result) {
    case ZVPipe_ReadResult::TimedOut:
        return "the print prompt went unanswered for " + std::to_string(limit.count()) + " s";
    case ZVPipe_ReadResult::TooLong:
        return "its answer was refused as longer than the " + std::to_string(kPipe_MaxAnswerLength) +
               " bytes an answer may have";
    default:
        return {};
    }
}

} // namespace

bool ZVPipe_Transport::SendJobInfo(CFStringRef server, CFStringRef printer, CFStringRef application,
                                   CFStringRef document)
{
    bool sent = false;
    zvCFunctionTracer tracer("ZVPipe_Transport::SendJobInfo", &sent, zvCFunctionTracer::eZVRetBool);
    if (!isText(server) || !isText(printer) || !isText(application) || !isText(document)) {
        tracer.Trace("Server, printer, application and document must be strings.", true);
        return sent;
    }
    CFMutableDictionaryRef const keys = zvPipeNewKeys();
    zvCFRef const keysOwner(zvCFAssume, keys);
    zvPipeSetText(keys, kPipe_Key_Server, server);
    zvPipeSetText(keys, kPipe_Key_Printer, printer);
    zvPipeSetText(keys, kPipe_Key_Application, application);
    zvPipeSetText(keys, kPipe_Key_Document, document);
    sent = WriteCommand(zvPipeText(kPipe_Command_Login), keys);
    return sent;
}

bool ZVPipe_Transport::GetLoginInfo(EPipe_CancelType& cancelType, unsigned& jobKey, CFStringRef& account,
                                    CFStringRef& accountType, CFStringRef& releaseKey, CFStringRef& document,
                                    CFDictionaryRef& combinedJobInfo, bool& costPreview)
{
    bool received = false;
    zvCFunctionTracer tracer("ZVPipe_Transport::GetLoginInfo", &received, zvCFunctionTracer::eZVRetBool);
    CFStringRef command = nullptr;
    CFDictionaryRef keys = nullptr;
    std::chrono::seconds const limit =
        zvPipeTiming().userAnswerLimit.value_or(std::chrono::seconds(ZVZarvelinOfficePrefs::zvGetLoginAnswerTimeout()));
    // One deadline for the whole answer: a controller that sends it a byte
    // at a time must not stretch the wait a read at a time.
    ZVPipe_ReadResult const result = ReadCommand(command, keys, std::chrono::steady_clock::now() + limit);
    if (result != ZVPipe_ReadResult::Message) {
        if (gError == 0)
            m_failure = answerFailure(result, limit);
        return received;
    }
    zvCFRef const commandOwner(zvCFAssume, command);
    zvCFRef const keysOwner(zvCFAssume, keys);
    if (!CFEqual(command, zvPipeText(kPipe_Command_UserJobInfo))) {
        tracer.Trace("Unexpected command:", command);
        return received;
    }
    takeJobInfo(keys, cancelType, jobKey, account, accountType, releaseKey, document, combinedJobInfo, costPreview);
    tracer.TracePrintf("CancelType = %d JobKey = %u CostPreview = %s", static_cast<int>(cancelType), jobKey,
                       costPreview ? "true" : "false");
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
