/*
 * Replaces a file's content by writing it to a uniquely named sibling, setting the mode, syncing
 * it and renaming it over the target. When any step fails, the sibling is unlinked and errno is
 * set back to the failing step's code.
 */
#include "ZVAtomicFile.h"

#include "ZVFdIO.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates a fresh temporary file next to path; -1 on failure.
int createTemporary(std::string const& path, std::string& temporaryPath)
{
    // mkostemp replaces the six X's with a unique suffix and opens the file exclusively; for
    // example, "conf" becomes something like "conf.k3Q9aZ".
    temporaryPath = path + ".XXXXXX";
    return ::mkostemp(temporaryPath.data(), O_CLOEXEC);
}

} // namespace

bool zvWriteFileAtomically(std::string const& path, std::string_view text, mode_t mode)
{
    std::string temporaryPath;
    int const fd = createTemporary(path, temporaryPath);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, mode) == 0 && zvWriteAll(fd, text) && ::fsync(fd) == 0;
    // Saved here because close and unlink can overwrite errno.
    int error = errno;
    // A close failure is reported only when every earlier step succeeded, so the first error's
    // errno is the one kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporaryPath.c_str());
        errno = error;
    }
    return ok;
}
