#pragma once
// Why a save of the shared preferences failed, and the one alert that tells
// the user so with the remedy for that cause. The cause is the setup
// helper's exit status (ZVSetupHelperClient.h), or what pkexec said of the
// administrator's rights.
#include "ZVNSUtils.h"

#include <string>

enum class ZVPrefsSaveCause
{
    kNone,            // nothing to tell: saved, or the password prompt was closed
    kNotAllowed,      // the administrator's rights were refused
    kNotWritable,     // the file system refuses even root: read-only, a locked file
    kNoSpace,         // the file system is full
    kNoProductFolder, // the product folder is missing and cannot be made
    kOther
};

// The cause of what zvRunSetupHelper gave.
ZVPrefsSaveCause zvPrefsSaveCause(int helperStatus);

struct ZVAlertText
{
    ZVAlertKind kind = ZVAlertKind::kFailure;
    std::string message;
    std::string informative;
};

// The failure's alert: what went wrong, short, over who or what can mend it,
// with the reminder that the changes are still in the window said once.
// fileSystem names the disk of a full or read-only file system; detail is
// the helper's own words, shown only where the cause is none of the known.
ZVAlertText zvPrefsSaveAlert(ZVPrefsSaveCause cause, std::string const& fileSystem, std::string const& detail);

// Where the file system that holds path (or would hold it: that of its
// nearest existing folder) is mounted; "/" when nothing can be looked up.
std::string zvFileSystemOf(std::string const& path);
