#include "ZVTraceSwitch.h"

#include "ZVStringConv.h"
#include "ZVStringUtil.h"
#include "ZVTrace.h"

#include <cstdio>

bool zvStartTracingWhenFilePresent(std::wstring const& fileName)
{
    std::wstring const path = getTracingFile(fileName);
    // Opened, not merely looked for: a file the program may not write
    // would only make every trace record fail.
    std::FILE* const file = std::fopen(W2Astring(path).c_str(), "r+");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return ZVTrace::startTracing(path, eZVSeverityTrace, true) == 0;
}
