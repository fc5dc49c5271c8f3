/*
 * Forwards each call of the login controller interface to the process's one pipe client,
 * ZVPipe_Transport::Instance(), and returns its result unchanged. GetLoginInfo turns the raw
 * references the transport fills into zvCFRef fields of the answer. FailureReason reads the same
 * shared instance, so it reflects whichever pipe call came last.
 */
#include "ZVTransLoginController.h"

#include "Pipe/ZVPipe_Transport.h"

bool ZVTransPipeLoginController::SendJobInfo(CFStringRef user, CFStringRef server, CFStringRef printer,
                                             CFStringRef application, CFStringRef document)
{
    ZVPipe_Transport* const pipe = ZVPipe_Transport::Instance();
    // The port is named from the user before anything is sent, so this job information goes out on
    // that user's port.
    pipe->SetPortName(user);
    return pipe->SendJobInfo(server, printer, application, document);
}

bool ZVTransPipeLoginController::GetLoginInfo(ZVTransLoginInfo& info)
{
    // The transport fills these out-values; when it returns false they are never adopted, and
    // info's reference fields keep what they held.
    CFStringRef account = nullptr;
    CFStringRef accountType = nullptr;
    CFStringRef releaseKey = nullptr;
    CFStringRef document = nullptr;
    CFDictionaryRef combinedJobInfo = nullptr;
    if (!ZVPipe_Transport::Instance()->GetLoginInfo(info.cancelType, info.jobKey, account, accountType, releaseKey,
                                                    document, combinedJobInfo, info.costPreview))
        return false;
    // Each returned reference moves into a zvCFRef owned by info, so the references end with info
    // and not with this call.
    info.account = zvCFRef(zvCFAssume, account);
    info.accountType = zvCFRef(zvCFAssume, accountType);
    info.releaseKey = zvCFRef(zvCFAssume, releaseKey);
    info.document = zvCFRef(zvCFAssume, document);
    info.combinedJobInfo = zvCFRef(zvCFAssume, combinedJobInfo);
    return true;
}

bool ZVTransPipeLoginController::SendJobId(unsigned jobKey, unsigned jobId)
{
    return ZVPipe_Transport::Instance()->SendJobId(jobKey, jobId);
}

bool ZVTransPipeLoginController::SendJobCancel(unsigned jobKey, unsigned errorCode, CFStringRef message)
{
    return ZVPipe_Transport::Instance()->SendJobCancel(jobKey, errorCode, message);
}

bool ZVTransPipeLoginController::SendJobDone(unsigned jobKey)
{
    return ZVPipe_Transport::Instance()->SendJobDone(jobKey);
}

std::string ZVTransPipeLoginController::FailureReason() const
{
    return ZVPipe_Transport::Instance()->FailureReason();
}
