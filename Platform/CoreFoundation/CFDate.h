/*
 * Declares absolute time as a double count of seconds from a fixed reference instant, its offset
 * from the Unix epoch, and date creation and reading.
 */
#pragma once
// CFDate: an absolute time, seconds since 2001-01-01 00:00:00 UTC.
#include "CFBase.h"

typedef double CFAbsoluteTime;
typedef double CFTimeInterval;

inline constexpr CFTimeInterval kCFAbsoluteTimeIntervalSince1970 = 978307200.0;

CFAbsoluteTime CFAbsoluteTimeGetCurrent();

CFTypeID CFDateGetTypeID();
CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at);
CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date);
