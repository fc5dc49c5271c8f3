#pragma once
#include "ZVTrace.h"

// One trace line at the severity, filled in only when it will be written
// (a record made with enabled false writes nothing).
template <typename Fill>
void zvTraceIf(bool enabled, ZVSeverity severity, Fill fill)
{
    ZVTrace record(enabled);
    record << severity;
    if (record.isTracing())
        fill(record);
    record.log();
}
