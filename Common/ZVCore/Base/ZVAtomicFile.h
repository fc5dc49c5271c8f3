#pragma once
// Replaces a file as a whole: the text goes to a new temporary file in the
// same folder (created exclusively, never through a symbolic link), is
// flushed to disk and renamed over the old file, so readers see either the
// old or the new content and a failed write never leaves a cut file.
#include <string>
#include <string_view>
#include <sys/types.h>

// false, with errno set, when any step fails; the temporary file is removed.
bool zvWriteFileAtomically(std::string const& path, std::string_view text, mode_t mode);
