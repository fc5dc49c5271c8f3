#pragma once
// Replaces a file as a whole: the bytes go to a new temporary file in the
// same folder (O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC: never an existing file,
// never through a symbolic link), are flushed to disk and renamed over the
// old file, so readers see either the old or the new content and a failed
// write never leaves a cut file.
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
