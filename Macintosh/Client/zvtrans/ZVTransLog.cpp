/*
 * Writes records to the error log through a new zvErrorLog per call. zvTransLog formats with
 * CoreFoundation and zvTransLogPrintf with C formatting into a fixed buffer. zvTransJobInfoForLog
 * stands for the job information by its entry count.
 */
#include "ZVTransLog.h"

#include "zvCFRef.h"
#include "zvErrorLog.h"

#include <cstdarg>
#include <cstdio>

void zvTransLog(CFStringRef format, ...)
{
    va_list args;
    va_start(args, format);
    zvCFRef const text(zvCFAssume, CFStringCreateWithFormatAndArguments(nullptr, nullptr, format, args));
    va_end(args);
    zvErrorLog log;
    log.WriteCFString(text.get());
}

void zvTransLogPrintf(char const* format, ...)
{
    // vsnprintf cuts longer output at 1023 characters and still ends the buffer with a terminator,
    // so a long record is shortened rather than lost.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    zvErrorLog log;
    log.Append(buffer);
}

std::string zvTransJobInfoForLog(CFDictionaryRef jobInfo)
{
    if (jobInfo == nullptr)
        return "NULL";
    return "{" + std::to_string(CFDictionaryGetCount(jobInfo)) + " entries}";
}
