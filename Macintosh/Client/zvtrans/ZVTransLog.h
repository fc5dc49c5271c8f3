#pragma once
// The send backend's log: each call is one record of the error log, which
// lands in the trace file "ZVTransport.log" while tracing is on. Secrets
// (release keys) and the job information never reach it; the form below
// stands in for the job information. Single-threaded, like the backend.
#include "CoreFoundation.h"

#include <string>

// CoreFoundation formatting, with "%@".
void zvTransLog(CFStringRef format, ...);
// C formatting.
void zvTransLogPrintf(char const* format, ...) __attribute__((format(printf, 1, 2)));

// "NULL", or the number of entries of the job information.
std::string zvTransJobInfoForLog(CFDictionaryRef jobInfo);
