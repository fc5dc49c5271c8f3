/*
 * Writes files whole through a temporary file next to the target: chmod, optional caller
 * preparation, write, fsync, close, then rename over the target or link to a new name. The free
 * functions do this in one call; ZVAtomicFileReplacement splits it into Begin, any number of
 * Appends and Commit, and removes an uncommitted temporary file in Discard or its destructor.
 */
#include "ZVAtomicFile.h"

#include "ZVFdIO.h"
#include "ZVScopedFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// A fresh file next to path; mkostemp adds O_CREAT|O_EXCL to the flags.
ZVScopedFd createTemporary(std::string const& path, std::string& temporaryPath)
{
    // mkostemp replaces the six X in place with a unique suffix, so temporaryPath holds the real
    // name afterwards.
    temporaryPath = path + ".XXXXXX";
    return ZVScopedFd(::mkostemp(temporaryPath.data(), O_CLOEXEC | O_NOFOLLOW));
}

bool fillTemporary(ZVScopedFd& file, std::string const& temporaryPath, std::string_view bytes, mode_t mode,
                   ZVPrepareTemporary const& prepare)
{
    // The steps run in order and stop at the first failure; fsync before close and rename makes
    // the bytes durable before the new name appears.
    return ::fchmod(file.get(), mode) == 0 && (!prepare || prepare(file.get(), temporaryPath)) &&
           zvWriteAll(file.get(), bytes) && ::fsync(file.get()) == 0 && file.close();
}

// Fills a temporary file and puts it at path (rename replaces, link does
// not); the temporary name never stays behind.
bool writeAndPlace(std::string const& path, std::string_view bytes, mode_t mode, ZVPrepareTemporary const& prepare,
                   bool replace)
{
    std::string temporaryPath;
    ZVScopedFd file = createTemporary(path, temporaryPath);
    if (!file)
        return false;
    // link fails with EEXIST when anything is at path, so an existing file is never touched.
    bool const placed =
        fillTemporary(file, temporaryPath, bytes, mode, prepare) &&
        (replace ? ::rename(temporaryPath.c_str(), path.c_str()) : ::link(temporaryPath.c_str(), path.c_str())) == 0;
    // After a rename the temporary name is gone; after a link, successful or not, it is still a
    // second name and is removed below.
    if (placed && replace)
        return true;
    // unlink may change errno, so the error of the failed step is kept and restored.
    int const error = errno;
    ::unlink(temporaryPath.c_str());
    errno = error;
    return placed;
}

} // namespace

bool zvWriteFileAtomically(std::string const& path, std::string_view bytes, mode_t mode,
                           ZVPrepareTemporary const& prepare)
{
    return writeAndPlace(path, bytes, mode, prepare, true);
}

bool zvCreateFileAtomically(std::string const& path, std::string_view bytes, mode_t mode)
{
    return writeAndPlace(path, bytes, mode, {}, false);
}

ZVAtomicFileReplacement::ZVAtomicFileReplacement(std::string path) : m_path(std::move(path)) {}

ZVAtomicFileReplacement::~ZVAtomicFileReplacement()
{
    Discard();
}

bool ZVAtomicFileReplacement::Begin(mode_t mode)
{
    Discard();
    m_file = createTemporary(m_path, m_temporaryPath);
    if (!m_file) {
        // The name mkostemp left after failing is none this object made, so Discard must not
        // unlink it.
        m_temporaryPath.clear();
        return false;
    }
    if (::fchmod(m_file.get(), mode) == 0)
        return true;
    // Discard unlinks the new file, which may change errno.
    int const error = errno;
    Discard();
    errno = error;
    return false;
}

bool ZVAtomicFileReplacement::Append(std::string_view bytes)
{
    if (!m_file) {
        // No temporary file is open: Begin was not called or did not succeed, or Commit or Discard
        // has ended it.
        errno = EBADF;
        return false;
    }
    return zvWriteAll(m_file.get(), bytes);
}

bool ZVAtomicFileReplacement::Commit()
{
    if (!m_file) {
        errno = EBADF;
        return false;
    }
    bool const placed =
        ::fsync(m_file.get()) == 0 && m_file.close() && ::rename(m_temporaryPath.c_str(), m_path.c_str()) == 0;
    // Saved before Discard, whose unlink may change errno.
    int const error = errno;
    if (placed)
        m_temporaryPath.clear();
    Discard();
    errno = error;
    return placed;
}

void ZVAtomicFileReplacement::Discard()
{
    m_file = ZVScopedFd();
    if (!m_temporaryPath.empty())
        ::unlink(m_temporaryPath.c_str());
    m_temporaryPath.clear();
}
