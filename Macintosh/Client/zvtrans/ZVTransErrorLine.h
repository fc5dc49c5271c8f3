#pragma once
// The send backend's error line for a failed request: "ERROR: message
// (code, 0x%08x)" on the CUPS status stream and in the log. Single
// threaded, like the backend.
#include "CFString.h"

#include <string_view>

class ZVCupsReporter;

// Nothing for code 0. Otherwise the message without its leading and
// trailing line feeds (the words of `failure`, which say what failed, when
// there is none or nothing is left: a held job's reason must say it in
// words), then the code in decimal and in hexadecimal, then `after` (what
// became of the job, for a held one). Always releases message and sets it
// to null.
void HandleErrorCode(ZVCupsReporter const& reporter, unsigned code, CFStringRef& message, char const* failure,
                     std::string_view after = {});
