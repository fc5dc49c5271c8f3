#pragma once
// The account of the most recent print job, which the server-message
// reader compares each message's recipient with. Written by the print-job
// workflow and read by the reader thread, so both go through one mutex.
#include "CFString.h"
#include "zvCFRef.h"

// Replaces the name (retained; null forgets it).
void zvSetLastJobAccountName(CFStringRef account);
// The name, retained for the caller; empty before the first print job.
zvCFRef<CFStringRef> zvCopyLastJobAccountName();
