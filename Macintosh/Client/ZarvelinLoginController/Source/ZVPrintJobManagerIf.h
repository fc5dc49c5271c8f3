#pragma once
// What the pipe server asks of the print-job manager, and the answer the
// manager's print jobs give back through ZVPipe_Controller::SetLoginInfo.
// No call waits for a prompt, a server call or a file write: each takes the
// job list only to read or change it, and WithdrawJob not even that.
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
    // The job's backend no longer waits for its answer, and its connection
    // already says so (ZVPipeAnswerIf::AnswerAwaited). Never blocks, not
    // even while a prompt is open: the job's open prompt closes as if
    // cancelled, a job still queued is never prompted, and nothing is sent
    // or remembered for it.
    virtual void WithdrawJob(unsigned jobKey) = 0;

protected:
    ~ZVPrintJobManagerIf() = default;
};

// Where a print job's answer goes: the pipe connection that asked for it.
class ZVPipeAnswerIf
{
public:
    // An unknown connection key (the connection has ended) drops it.
    virtual void SetLoginInfo(unsigned connectionKey, EPipe_CancelType cancelType, ZVPipe_LoginInfo const* info) = 0;
    // True while the connection's backend still waits for the answer. Any
    // thread; never blocks on a prompt.
    virtual bool AnswerAwaited(unsigned connectionKey) = 0;
    // cupsd's id of the connection's job, as its backend sent it; 0 when it
    // was not sent or the connection has ended. Any thread.
    virtual unsigned CupsJobId(unsigned connectionKey) = 0;

protected:
    ~ZVPipeAnswerIf() = default;
};
