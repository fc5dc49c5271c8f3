#include "ZVTransLoginController.h"

#include "Pipe/ZVPipe_Transport.h"

#include <initializer_list>

ZVTransLoginInfo::~ZVTransLoginInfo()
{
    for (CFTypeRef held : {CFTypeRef(account), CFTypeRef(accountType), CFTypeRef(releaseKey), CFTypeRef(document),
                           CFTypeRef(combinedJobInfo)})
        CFRelease(held);
}

bool ZVTransPipeLoginController::SendJobInfo(CFStringRef user, CFStringRef server, CFStringRef printer,
                                             CFStringRef application, CFStringRef document)
{
    ZVPipe_Transport* const pipe = ZVPipe_Transport::Instance();
    pipe->SetPortName(user);
    return pipe->SendJobInfo(server, printer, application, document);
}

bool ZVTransPipeLoginController::GetLoginInfo(ZVTransLoginInfo& info)
{
    return ZVPipe_Transport::Instance()->GetLoginInfo(info.cancelType, info.jobKey, info.account, info.accountType,
                                                      info.releaseKey, info.document, info.combinedJobInfo,
                                                      info.costPreview);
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
