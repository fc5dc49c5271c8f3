#pragma once
// The send backend's dialogue with the login controller of the job's user:
// who prints, how the job is charged, and what became of it. The program
// speaks through the pipe client (ZVTransPipeLoginController); tests put a
// scripted controller in its place. Every call blocks and returns false
// when the message could not be exchanged. One backend thread uses it.
#include "CoreFoundation.h"
#include "Pipe/ZVPipeConstants.h"
#include "zvCFRef.h"

#include <string>

// The controller's answer to a job; owns its references.
struct ZVTransLoginInfo
{
    EPipe_CancelType cancelType = ePipe_CancelType_Proceed;
    unsigned jobKey = 0;
    zvCFRef<CFStringRef> account;
    zvCFRef<CFStringRef> accountType;
    zvCFRef<CFStringRef> releaseKey; // a secret: never traced
    zvCFRef<CFStringRef> document;
    zvCFRef<CFDictionaryRef> combinedJobInfo;
    bool costPreview = false;
};

class ZVTransLoginControllerIf
{
public:
    // "Command_Login" for the user's controller; all texts are CFStrings.
    virtual bool SendJobInfo(CFStringRef user, CFStringRef server, CFStringRef printer, CFStringRef application,
                             CFStringRef document) = 0;
    // Waits for "Command_UserJobInfo"; fields whose key is missing keep
    // their value.
    virtual bool GetLoginInfo(ZVTransLoginInfo& info) = 0;
    virtual bool SendJobId(unsigned jobKey, unsigned jobId) = 0;
    virtual bool SendJobCancel(unsigned jobKey, unsigned errorCode, CFStringRef message) = 0;
    virtual bool SendJobDone(unsigned jobKey) = 0;
    // Why the last call failed, in words for the held job, where more is
    // known than that no controller answered; empty otherwise.
    virtual std::string FailureReason() const { return {}; }

protected:
    ~ZVTransLoginControllerIf() = default;
};

// The login controller reached through the process's pipe client.
class ZVTransPipeLoginController final : public ZVTransLoginControllerIf
{
public:
    bool SendJobInfo(CFStringRef user, CFStringRef server, CFStringRef printer, CFStringRef application,
                     CFStringRef document) override;
    bool GetLoginInfo(ZVTransLoginInfo& info) override;
    bool SendJobId(unsigned jobKey, unsigned jobId) override;
    bool SendJobCancel(unsigned jobKey, unsigned errorCode, CFStringRef message) override;
    bool SendJobDone(unsigned jobKey) override;
    std::string FailureReason() const override;
};
