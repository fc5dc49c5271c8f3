#pragma once
// The CUPS job options text that both backends read.
#include "CFString.h"

// The value of the option com.apple.print.JobInfo.PMApplicationName in a
// job options text (single quotes kept): application receives a new
// CFString that the caller releases, or stays untouched when the options
// are null or hold no such option.
void zvParseAppleJobAttributes(char const* options, CFStringRef& application);
