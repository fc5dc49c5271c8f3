#include "ZVCacheFolderError.h"

#include "ZVPipe_Job.h"
#include "ZVStringUtil.h"
#include "zvCFStringUtils.h"

#include <algorithm>
#include <cerrno>

namespace {

// How the user releases the held job once the cause is mended. The alert
// speaks for every job its cause holds, so it names none: lpstat lists
// them with their numbers.
std::string releaseSteps()
{
    std::string steps =
        zvLoginCtrlText("HeldJobFindAndRelease", "To release it, find its number with lpstat -o, then run:\n"
                                                 "lp -i %0 -H resume");
    zvReplaceSubstring(steps, "%0", zvJobNumberText(0));
    return zvWithUnbrokenCommand(zvWithUnbrokenCommand(steps, "lpstat -o"), zvReleaseCommand(0));
}

// The job's message (reason) is the cause alone, on one line: the
// backend's line for the held job adds the job's own release command.
ZVUserFolderAlert heldFor(std::string title, std::string text, std::string const& folder)
{
    zvReplaceSubstring(text, "%0", folder);
    std::string reason = text;
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    return ZVUserFolderAlert{std::move(title), text + "\n" + releaseSteps(), true, std::move(reason)};
}

} // namespace

ZVCacheFolderError::ZVCacheFolderError(std::string const& text, std::string folder, int error)
    : std::runtime_error(text), m_folder(std::move(folder)), m_error(error)
{
}

ZVUserFolderCause zvUserFolderCause(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return ZVUserFolderCause::kNoSpace;
    case EACCES:
    case EPERM:
        return ZVUserFolderCause::kNoRights;
    case EROFS:
        return ZVUserFolderCause::kReadOnly;
    case EIO:
        return ZVUserFolderCause::kDiskError;
    default:
        return ZVUserFolderCause::kUnfit;
    }
}

// The job waits, held, for what the user mends, or has an administrator
// mend (a failing disk); a folder that is not private stays the failure it
// was, since printing again once it is moved aside is all there is to do.
// The error's own words (a call, an errno, a mode) are the trace's, never
// the alert's.
ZVUserFolderAlert zvUserFolderAlert(ZVCacheFolderError const& problem)
{
    switch (zvUserFolderCause(problem.error())) {
    case ZVUserFolderCause::kNoSpace:
        return heldFor(zvLoginCtrlText("UserFolderFull_Title", "There is no space left on your disk"),
                       zvLoginCtrlText("UserFolderFull", "The login controller could not write in “%0”: the disk has "
                                                         "no space left or your quota is used up. Free some space on "
                                                         "that disk, then release your held print job."),
                       problem.folder());
    case ZVUserFolderCause::kNoRights:
        return heldFor(
            zvLoginCtrlText("UserFolderRights_Title", "The login controller is not allowed to write in your folder"),
            zvLoginCtrlText("UserFolderRights", "The login controller is not allowed to write in “%0”. Make "
                                                "the folder yours and writable for you (or remove it), "
                                                "then release your held print job."),
            problem.folder());
    case ZVUserFolderCause::kReadOnly:
        return heldFor(zvLoginCtrlText("UserFolderReadOnly_Title", "Your folder is read-only"),
                       zvLoginCtrlText("UserFolderReadOnly", "The login controller could not write in “%0”: its disk "
                                                             "is mounted read-only. Have the disk mounted writable, "
                                                             "then release your held print job."),
                       problem.folder());
    case ZVUserFolderCause::kDiskError:
        return heldFor(
            zvLoginCtrlText("UserFolderDiskError_Title", "The disk that holds your folder reported an error"),
            zvLoginCtrlText("UserFolderDiskError", "The login controller could not write in “%0”: the disk "
                                                   "reported an input/output error. Ask your administrator "
                                                   "to check that disk, then release your held print job."),
            problem.folder());
    case ZVUserFolderCause::kUnfit:
        break;
    }
    std::string hint = zvLoginCtrlText("CacheFolderUnfit", "The folder “%0” must be yours alone (mode 0700): remove "
                                                           "or rename whatever is in its place, then print again.");
    zvReplaceSubstring(hint, "%0", problem.folder());
    return ZVUserFolderAlert{zvLoginCtrlText("CacheFolderFailed", "The login controller cannot use its cache folder"),
                             std::move(hint),
                             false,
                             {}};
}
