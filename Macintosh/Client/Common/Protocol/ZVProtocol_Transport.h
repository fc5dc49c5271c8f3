#pragma once
// The authorisation token of the requests to the local shared-engine
// service and the process-wide clock offset that keeps it acceptable.
//
// Token: "<time>:3:<system pass phrase>" enciphered by ZVProtocol_Encrypt,
// where time is the current Unix time plus the offset. The offset is the
// difference between the service's clock (the "Date" of its 401 answer,
// read as GMT as HTTP dates are) and the local clock; 0 at start. Any
// thread may read or set it; the last writer wins. Tokens and the pass
// phrase are never traced.
#include "CoreFoundation.h"

#include <atomic>
#include <string>

class ZVProtocol_Transport
{
public:
    ZVProtocol_Transport() = delete;

    // A fresh token; "" when the encryption fails.
    static std::string GetAuthorizationString();

    // Sets the offset from an HTTP date ("Thu, 01 Jan 2026 10:00:00 GMT");
    // a null, unreadable or implausible date changes nothing. Month and
    // day names compare without regard to case; an unknown month name
    // counts as January.
    static void ProcessServerDateDelta(CFStringRef date);
    static void ProcessServerDateDelta(char const* date);

    // Seconds to add to the local clock.
    static inline std::atomic<long> kTimeDelta{0};
};
