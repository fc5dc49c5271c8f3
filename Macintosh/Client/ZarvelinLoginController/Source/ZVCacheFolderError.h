#pragma once
// Why the login controller could not use the user's cache folder: the
// folder, and the errno of the call that failed in it (0 when the folder is
// there but is not a private folder of this user). The folder lies in the
// user's own home, so its cause is the user's to mend, never a missing
// enrolment; the cause decides what the user is told and whether the job
// waits until it is mended.
#include <stdexcept>
#include <string>

class ZVCacheFolderError : public std::runtime_error
{
public:
    ZVCacheFolderError(std::string const& text, std::string folder, int error = 0);

    std::string const& folder() const { return m_folder; }
    int error() const { return m_error; }

private:
    std::string m_folder;
    int m_error;
};

// A failed write in one of the user's folders, by what mends it.
enum class ZVUserFolderCause
{
    kNoSpace,   // ENOSPC, EDQUOT: free space on that disk
    kNoRights,  // EACCES, EPERM: the folder's owner or rights
    kReadOnly,  // EROFS: the file system is mounted read-only
    kDiskError, // EIO: the disk (or its network share) failed the write
    kUnfit,     // any other error, or a folder that is not private
};

ZVUserFolderCause zvUserFolderCause(int error);

// What a job that failed at the folder tells its user, in the user's
// language. hold: the cause is one the user mends while the job waits
// (held, not cancelled); reason is then the text on one line, for the
// held job's message.
struct ZVUserFolderAlert
{
    std::string title;
    std::string text;
    bool hold = false;
    std::string reason;
};

ZVUserFolderAlert zvUserFolderAlert(ZVCacheFolderError const& problem);
