#pragma once
// The controller's answer to a job ("Command_UserJobInfo"): what the
// login controller sends back for the job a backend announced, and what
// that backend reads. One record for both ends of the pipe.
#include "CoreFoundation.h"
#include "ZVPipeConstants.h"
#include "zvCFRef.h"

// What the controller answers for one job (the print job's settings, or why
// it held the job); every reference may be null.
// The release key and the job information are the user's secrets: no
// trace shows more than whether they came.
struct ZVPipe_LoginInfo
{
    zvCFRef<CFStringRef> account;
    zvCFRef<CFStringRef> accountType;
    zvCFRef<CFStringRef> releaseKey;
    zvCFRef<CFStringRef> document;
    zvCFRef<CFDictionaryRef> combinedJobInfo;
    bool costPreview = false;
    // Why the controller held the job (kPipe_Key_Message), in the user's
    // words on one line; sent only when set.
    zvCFRef<CFStringRef> reason;
};

// The answer as a backend reads it: the outcome and the controller's key of
// the job besides.
struct ZVPipe_LoginAnswer : ZVPipe_LoginInfo
{
    EPipe_CancelType cancelType = ePipe_CancelType_Proceed;
    unsigned jobKey = 0;
};
