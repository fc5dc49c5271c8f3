/*
 * Turns the setup helper's exit status into the alert shown when the preferences could not be
 * saved. zvPrefsSaveCause maps a status to a cause, and zvPrefsSaveAlert picks a title and
 * informative text for that cause. For the read-only and disk-full causes, zvFileSystemOf supplies
 * the mount point named in the text.
 */
#include "ZVPrefsSaveFailure.h"

#include "ZVGroups.h"
#include "ZVSetupDlgUtils.h"
#include "ZVSetupHelperClient.h"
#include "zvCFStringUtils.h"

#include <sys/stat.h>

namespace {

// The package that ships the product folder, and how an administrator puts
// it back.
constexpr char kReinstallCommand[] = "sudo apt install --reinstall zarvelin-client";

// Names the local "admin" group as looked up by zvLocalGroupName.
ZVAlertText notAllowed()
{
    return {ZVAlertKind::kFailure,
            zvSetupText("Prefs_NotAllowed_Title", "Only administrators can change these preferences"),
            zvFilledIn(zvSetupText("Prefs_NotAllowed", "Members of the group “%@” can save them with their own "
                                                       "password when asked. Your changes are still in the window."),
                       zvLocalGroupName("admin"))};
}

ZVAlertText notWritable(std::string const& fileSystem)
{
    return {ZVAlertKind::kFailure, zvSetupText("Prefs_NotWritable_Title", "The preferences file can't be changed"),
            zvFilledIn(zvSetupText("Prefs_NotWritable", "The file system at “%@” is read-only or locks the file, even "
                                                        "for administrators. Your changes are still in the window."),
                       fileSystem)};
}

ZVAlertText noSpace(std::string const& fileSystem)
{
    return {ZVAlertKind::kFailure, zvSetupText("Prefs_DiskFull_Title", "The disk is full"),
            zvFilledIn(zvSetupText("Prefs_DiskFull", "There is no space left on the file system at “%@”, which holds "
                                                     "the preferences. Free some space there, then save again. Your "
                                                     "changes are still in the window."),
                       fileSystem)};
}

ZVAlertText noProductFolder()
{
    return {ZVAlertKind::kFailure, zvSetupText("Prefs_NoFolder_Title", "The product folder is missing"),
            zvWithUnbrokenCommand(zvSetupText("Prefs_NoFolder",
                                              "The preferences can't be saved without it; your changes are still in "
                                              "the window. An administrator restores it by reinstalling the package: "
                                              "sudo apt install --reinstall zarvelin-client"),
                                  kReinstallCommand)};
}

// The helper's text, when it sent one, comes before the advice on a separate line.
ZVAlertText other(std::string const& detail)
{
    std::string const next =
        zvSetupText("Prefs_SaveAgain",
                    "Your changes are still in the window. Save again; if it fails again, contact your administrator.");
    return {ZVAlertKind::kFailure, zvSetupText("Prefs_SaveFailed", "Can't save the preferences file"),
            detail.empty() ? next : detail + "\n" + next};
}

} // namespace

// Success and a cancelled prompt both map to kNone; any status not listed maps to kOther.
ZVPrefsSaveCause zvPrefsSaveCause(int helperStatus)
{
    switch (helperStatus) {
    case 0:
    case kZVSetupHelperCanceled:
        return ZVPrefsSaveCause::kNone;
    case kZVSetupHelperDenied:
        return ZVPrefsSaveCause::kNotAllowed;
    case kZVSetupHelperNotWritable:
        return ZVPrefsSaveCause::kNotWritable;
    case kZVSetupHelperNoSpace:
        return ZVPrefsSaveCause::kNoSpace;
    case kZVSetupHelperNoProductFolder:
        return ZVPrefsSaveCause::kNoProductFolder;
    default:
        return ZVPrefsSaveCause::kOther;
    }
}

// Causes without their own text, kNone and kOther, fall to the generic alert built from detail.
ZVAlertText zvPrefsSaveAlert(ZVPrefsSaveCause cause, std::string const& fileSystem, std::string const& detail)
{
    switch (cause) {
    case ZVPrefsSaveCause::kNotAllowed:
        return notAllowed();
    case ZVPrefsSaveCause::kNotWritable:
        return notWritable(fileSystem);
    case ZVPrefsSaveCause::kNoSpace:
        return noSpace(fileSystem);
    case ZVPrefsSaveCause::kNoProductFolder:
        return noProductFolder();
    default:
        return other(detail);
    }
}

// Up from the nearest existing folder while the parent is on the same
// device: the last such folder is where that file system is mounted.
std::string zvFileSystemOf(std::string const& path)
{
    // For a path that does not exist yet, the first loop drops components until stat succeeds,
    // returning "/" once none is left above the root.
    std::string folder = path;
    struct stat here
    {
    };
    while (::stat(folder.c_str(), &here) != 0) {
        std::size_t const slash = folder.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return "/";
        folder.erase(slash);
    }
    // Climbs while the parent has the same device as the first existing folder. If "/a/b/c" is
    // missing, "/a/b" exists and "/a" lies on another device, the result is "/a/b".
    for (;;) {
        std::size_t const slash = folder.rfind('/');
        // A path with no slash, or the root itself, reports "/".
        if (slash == std::string::npos || folder == "/")
            return "/";
        std::string const parent = slash == 0 ? std::string("/") : folder.substr(0, slash);
        struct stat above
        {
        };
        if (::stat(parent.c_str(), &above) != 0 || above.st_dev != here.st_dev)
            return folder;
        folder = parent;
    }
}
