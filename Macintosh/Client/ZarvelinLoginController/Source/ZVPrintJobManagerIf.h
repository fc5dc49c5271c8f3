#pragma once
// What the pipe server asks of the print-job manager, and the answer the
// manager's print jobs give back through ZVPipe_Controller::SetLoginInfo.
// The calls may block while a prompt of any job is open.
#include "CoreFoundation.h"
#include "ZVPipeConstants.h"
#include "ZVPipe_LoginAnswer.h"
#include "zvCFRef.h"

class ZVPrintJobManagerIf
{
public:
    // Queues a print job for the connection; returns its print-job key.
    // Every text may be null.
    virtual unsigned AddJob(unsigned connectionKey, CFStringRef server, CFStringRef printer, CFStringRef document,
                            CFStringRef application) = 0;
    virtual void SetJobID(unsigned jobKey, unsigned jobId) = 0;
    virtual void zvMarkJobToRemove(unsigned jobKey) = 0;

protected:
    ~ZVPrintJobManagerIf() = default;
};

// Where a print job's answer goes: the pipe connection that asked for it.
class ZVPipeAnswerIf
{
public:
    // An unknown connection key (the connection has ended) drops it.
    virtual void SetLoginInfo(unsigned connectionKey, EPipe_CancelType cancelType, ZVPipe_LoginInfo const* info) = 0;

protected:
    ~ZVPipeAnswerIf() = default;
};
