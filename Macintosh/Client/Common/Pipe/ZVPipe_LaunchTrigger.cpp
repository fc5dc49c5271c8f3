#include "ZVPipe_LaunchTrigger.h"

#include "ZVPathRoot.h"
#include "ZVScopedFd.h"
#include "zvCFunctionTracer.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace {

// The folder may be writable by others, so a planted symbolic link must
// never lead the (often privileged) backend to another file; a FIFO in its
// place must not block the open either.
//
// Root's and lp's backends touch the file, nobody else may: a user who
// could would fire every user's path unit at will. The folder is
// set-group-ID to lp, so a file either makes is lp's group's.
constexpr mode_t kTriggerMode = 0664;
constexpr int kOpenFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Creates the file; none when it cannot, with appeared set when another
// process made it meanwhile.
ZVScopedFd createTrigger(std::string const& path, zvCFunctionTracer& tracer, bool& appeared)
{
    ZVScopedFd fd(::open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, kTriggerMode));
    if (!fd) {
        appeared = errno == EEXIST;
        if (!appeared)
            tracer.TracePrintf("Can't create trigger file. errno = %d. name = '%s'.", errno, path.c_str());
        return fd;
    }
    // The umask may have taken permissions away; the other user's backend
    // must be able to touch the file later.
    if (::fchmod(fd.get(), kTriggerMode) != 0) {
        tracer.TracePrintf("chmod on trigger file failed. errno = %d. name = '%s'.", errno, path.c_str());
        return ZVScopedFd();
    }
    return fd;
}

ZVScopedFd openExistingTrigger(std::string const& path, zvCFunctionTracer& tracer)
{
    ZVScopedFd fd(::open(path.c_str(), kOpenFlags));
    struct stat status = {};
    if (fd && ::fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode))
        return fd;
    tracer.TracePrintf("utimes on trigger file failed. errno = %d. name = '%s'.", !fd ? errno : EINVAL, path.c_str());
    return ZVScopedFd();
}

bool touch(ZVScopedFd const& fd, std::string const& path, zvCFunctionTracer& tracer)
{
    bool const touched = ::futimens(fd.get(), nullptr) == 0;
    if (!touched)
        tracer.TracePrintf("utimes on trigger file failed. errno = %d. name = '%s'.", errno, path.c_str());
    return touched;
}

} // namespace

bool zvLaunchLoginController_LaunchD()
{
    bool launched = false;
    zvCFunctionTracer tracer("zvLaunchLoginController_LaunchD", &launched, zvCFunctionTracer::eZVRetBool);
    std::string const path = zvRootedPath(kPipe_LaunchTriggerFile);
    struct stat status = {};
    bool const exists = ::lstat(path.c_str(), &status) == 0;
    tracer.Trace("bTriggerFileExists =", exists ? "true" : "false", true);
    bool appeared = false;
    ZVScopedFd fd = exists ? ZVScopedFd() : createTrigger(path, tracer, appeared);
    if (exists || appeared)
        fd = openExistingTrigger(path, tracer);
    launched = fd && touch(fd, path, tracer);
    return launched;
}
