#pragma once
#include "ZVTrace.h"

// Held in a program's entry function: shuts tracing down (off, logger client
// dropped) when the function returns or unwinds.
class ZVTraceTerminator
{
public:
    ZVTraceTerminator() = default;
    ~ZVTraceTerminator()
    {
        try {
            ZVTrace::finalShutdown();
        } catch (...) {
            // Ignored: nothing may escape the entry function's unwinding.
        }
    }
    ZVTraceTerminator(ZVTraceTerminator const&) = delete;
    ZVTraceTerminator& operator=(ZVTraceTerminator const&) = delete;
};
