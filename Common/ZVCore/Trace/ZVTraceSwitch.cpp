#include "ZVTraceSwitch.h"

#include "ZVFolders.h"
#include "ZVScopedFd.h"
#include "ZVStringConv.h"
#include "ZVStringUtil.h"
#include "ZVTrace.h"
#include "ZVUserFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kUserTraceFolderMode = 0700;

} // namespace

bool zvIsTraceSwitchOn(std::string const& path)
{
    // Root tests the switch in a folder that lp's group may write: a link
    // or a FIFO planted there must not make root open its target, and
    // nothing is opened for writing merely to be tested.
    ZVScopedFd const file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status = {};
    if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    // A file the program may not write would only make every trace record
    // fail.
    return ::faccessat(file.get(), "", W_OK, AT_EMPTY_PATH | AT_EACCESS) == 0;
}

bool zvStartTracingWhenFilePresent(std::wstring const& fileName)
{
    std::wstring const path = getTracingFile(fileName);
    return zvIsTraceSwitchOn(W2Astring(path)) && ZVTrace::startTracing(path, eZVSeverityTrace, true) == 0;
}

std::string zvTraceFileExposure(std::wstring const& fileName)
{
    std::string const path = W2Astring(getTracingFile(fileName));
    struct stat status = {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || (status.st_mode & S_IROTH) == 0)
        return {};
    return "The trace file " + path +
           " can be read by every user, and it holds users' names and job titles: \"chmod o-r " + path +
           "\" keeps it to its owner and group.";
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
