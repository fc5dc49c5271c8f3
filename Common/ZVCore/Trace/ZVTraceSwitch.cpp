#include "ZVTraceSwitch.h"

#include "ZVFolders.h"
#include "ZVStringConv.h"
#include "ZVStringUtil.h"
#include "ZVTrace.h"
#include "ZVUserFolders.h"

#include <cstdio>
#include <sys/stat.h>

namespace {

constexpr mode_t kUserTraceFolderMode = 0700;

} // namespace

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

bool zvStartUserTracingWhenSwitched(std::wstring const& fileName)
{
    struct stat status = {};
    if (::stat(W2Astring(getTracingFile(fileName)).c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    std::string const path = zvUserTraceFile(fileName);
    if (path.empty() || !zvMakeFolders(path.substr(0, path.rfind('/')), kUserTraceFolderMode))
        return false;
    return ZVTrace::startTracing(A2Wstring(path), eZVSeverityTrace, true) == 0;
}

std::string zvUserTraceFile(std::wstring const& fileName)
{
    std::string const base = zvUserBaseFolder(ZVUserBase::kState);
    return base.empty() ? std::string() : base + "/zarvelin/" + W2Astring(fileName);
}
