#include "ZVTraceSwitch.h"

#include "ZVStringConv.h"
#include "ZVStringUtil.h"
#include "ZVTrace.h"

#include <cstdio>

bool zvStartTracingIfFileExists(wchar_t const* fileName)
{
    std::wstring const path = getTracingFile(fileName);
    // "r+" opens only a file that exists and that this user may write.
    std::FILE* const file = std::fopen(W2Astring(path).c_str(), "r+");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return ZVTrace::startTracing(path, eZVSeverityTrace, true) == 0;
}
