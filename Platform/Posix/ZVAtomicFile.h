#pragma once
// Replaces a file as a whole: the bytes go to a new temporary file in the
// same folder (O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC: never an existing file,
// never through a symbolic link), are flushed to disk and renamed over the
// old file, so readers see either the old or the new content and a failed
// write never leaves a cut file.
#include "ZVScopedFd.h"

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

// Called with the temporary file's descriptor and path after its mode is set
// and before the bytes go in, to give it an owner, a mode or an ACL of its
// own; false (errno set) stops the replacement.
using ZVPrepareTemporary = std::function<bool(int fd, std::string const& temporaryPath)>;

// false, with errno set, when any step fails: the temporary file is removed
// and the file at path is as it was.
bool zvWriteFileAtomically(std::string const& path, std::string_view bytes, mode_t mode,
                           ZVPrepareTemporary const& prepare = {});

// Makes a new file whole the same way, but links the temporary file into
// place instead of renaming it: nothing at path (a link included) is ever
// replaced, and a reader never sees the new file cut. false, with errno
// EEXIST, when something is at path already.
bool zvCreateFileAtomically(std::string const& path, std::string_view bytes, mode_t mode);

// A file replaced as a whole by bytes that come in pieces: they go to a
// temporary file next to path as they come (made as above), and Commit
// flushes it and renames it over path. A replacement that is not committed
// is removed, at the latest with the object. Each false sets errno.
class ZVAtomicFileReplacement
{
public:
    explicit ZVAtomicFileReplacement(std::string path);
    ~ZVAtomicFileReplacement();
    ZVAtomicFileReplacement(ZVAtomicFileReplacement const&) = delete;
    ZVAtomicFileReplacement& operator=(ZVAtomicFileReplacement const&) = delete;

    // Starts over with a new, empty temporary file.
    bool Begin(mode_t mode);
    bool Append(std::string_view bytes);
    bool Commit();
    void Discard();

private:
    std::string m_path;
    std::string m_temporaryPath;
    ZVScopedFd m_file;
};
