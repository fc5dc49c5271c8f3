#pragma once
// One trace record through a scope tracer of the backend: the parts are
// streamed only when the record will be written, then the record is logged.
#include "ZVTrace.h"

template <typename... Parts>
void zvTraceRecord(ZVTrace& tracer, Parts const&... parts)
{
    if (tracer.isTracing())
        (tracer << ... << parts);
    tracer.log();
}
