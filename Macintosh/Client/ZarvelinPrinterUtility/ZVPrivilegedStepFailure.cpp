#include "ZVPrivilegedStepFailure.h"

#include "ZVGroups.h"
#include "ZVNoBreakSpace.h"
#include "ZVPrinterSetup.h"
#include "ZVProductFolder.h"
#include "ZVProgramTexts.h"
#include "ZVScopedFd.h"
#include "ZVSetupDlgUtils.h"
#include "ZVSetupHelperClient.h"
#include "ZVStringUtil.h"
#include "ZVVersion.h"
#include "zvCFStringUtils.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace {

// How an administrator puts the package that ships the helper back: from
// the archive, or from the file it was installed from (which apt finds by
// a path alone); and how pkexec is installed.
constexpr char kReinstallCommand[] = "sudo apt install --reinstall zarvelin-client";
constexpr char kReinstallFromFileCommand[] = "sudo apt install --reinstall ./";
constexpr char kInstallPkexecCommand[] = "sudo apt install pkexec";
constexpr char kStartPolkitCommand[] = "sudo systemctl start polkit";
constexpr char kTextAgentOption[] = "pkttyagent --process";

// The sentences of a cause, then the step's note on a line of its own
// when it has one (a cause may end with a command, without a full stop).
std::string withNote(std::string const& text, std::string const& note)
{
    return note.empty() ? text : text + "\n" + note;
}

// polkit asks a member of the administrators' group for their own
// password; when the group has none, it asks for root's.
std::string whoMayAllow()
{
    std::string const administrators = zvLocalGroupName("admin");
    if (!zvGroupHasMembers(administrators))
        return zvSetupText("Helper_NotAllowed_Root", "The administrator's password was not given, or was not "
                                                     "accepted. On this computer the administrator is root: enter "
                                                     "root's password when asked.");
    return zvFilledIn(zvSetupText("Helper_NotAllowed", "An administrator's password was not given, or was not "
                                                       "accepted. The administrators are the members of the group "
                                                       "“%@”, each with their own password."),
                      administrators);
}

// Without an agent of the desktop, pkexec asks on the terminal this
// program was started from, and refuses even the right password: the
// helper's run gives pkexec no terminal input.
bool onATerminal()
{
    ZVScopedFd const terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    return terminal.get() >= 0;
}

ZVAlertText notAllowed(std::string const& note)
{
    std::string text = whoMayAllow();
    if (onATerminal())
        text += "\n" + zvWithUnbrokenCommand(zvSetupText("Helper_NotAllowed_Terminal",
                                                         "If the password was asked for on the terminal, no "
                                                         "authentication agent of the desktop asked for it: start "
                                                         "this program under a text agent registered for the "
                                                         "process of this program itself (pkttyagent --process), "
                                                         "as its manual page shows."),
                                             kTextAgentOption);
    return {ZVAlertKind::kFailure, zvSetupText("Helper_NotAllowed_Title", "Administrator rights were not given"),
            withNote(text, note)};
}

// polkit asks the agent registered for the process that starts pkexec,
// this program's: an agent started for the terminal's shell is never asked.
// The manual page gives the whole command that starts and ends both.
ZVAlertText noAgent(std::string const& note)
{
    std::string const text = zvSetupText(
        "Helper_NoAgent", "No authentication agent is running. Work in a desktop session, or start this program with "
                          "sudo. From a terminal, start it under a text agent registered for the process of this "
                          "program itself (pkttyagent --process), as its manual page shows.");
    return {ZVAlertKind::kFailure,
            zvSetupText("Helper_NoAgent_Title", "Nothing can ask for an administrator's password"),
            withNote(zvWithUnbrokenCommand(text, kTextAgentOption), note)};
}

ZVAlertText noPkexec(std::string const& note)
{
    return {ZVAlertKind::kFailure, zvSetupText("Helper_NoPkexec_Title", "pkexec is not installed"),
            withNote(zvWithUnbrokenCommand(zvSetupText("Helper_NoPkexec", "This program asks for administrator rights "
                                                                          "through pkexec. An administrator installs "
                                                                          "it with: sudo apt install pkexec"),
                                           kInstallPkexecCommand),
                     note)};
}

// pkexec cannot ask polkit: there is no system bus, or no polkit on it.
// systemd starts the bus with polkit's service.
ZVAlertText noPolkit(std::string const& note)
{
    return {
        ZVAlertKind::kFailure, zvSetupText("Helper_NoPolkit_Title", "The polkit service is not running"),
        withNote(zvWithUnbrokenCommand(zvSetupText("Helper_NoPolkit", "This program asks for administrator rights "
                                                                      "through polkit, whose service does not "
                                                                      "answer on this computer. An administrator "
                                                                      "starts it with: sudo systemctl start polkit"),
                                       kStartPolkitCommand),
                 note)};
}

// A failure of pkexec's that this table does not know: its own words say
// what happened, never a guess at the cause.
ZVAlertText pkexecFailed(std::string const& note, std::string const& words)
{
    std::string const said = zvToolCause(words);
    return {ZVAlertKind::kFailure, zvSetupText("Helper_PkexecFailed_Title", "pkexec failed"),
            withNote(said.empty() ? std::string()
                                  : zvFilledIn(zvSetupText("Helper_PkexecFailed", "It gave this reason: “%@”"), said),
                     note)};
}

ZVAlertText notStarted(std::string const& note)
{
    std::string const fromFile = kReinstallFromFileCommand + std::string(kZVPackageFile);
    std::string const text = zvFilledIn(
        zvSetupText("Helper_NotStarted", "The installation is damaged. An administrator repairs it by reinstalling "
                                         "the package, from the Debian archive:\nsudo apt install --reinstall "
                                         "zarvelin-client\nor from the package file, in the folder that holds "
                                         "it:\nsudo apt install --reinstall ./%@"),
        kZVPackageFile);
    return {ZVAlertKind::kFailure, zvSetupText("Helper_NotStarted_Title", "The set-up helper could not start"),
            withNote(zvWithUnbrokenCommand(zvWithUnbrokenCommand(text, kReinstallCommand), fromFile), note)};
}

// A folder mounted on its own (a read-only bind mount) is read-only where
// the file system around it may well be writable.
ZVAlertText notWritable(ZVMount const& fileSystem, std::string const& note)
{
    std::string const text =
        fileSystem.folderOnly
            ? zvSetupText("Prefs_NotWritableFolder", "The folder “%@” is mounted read-only, or the preferences file "
                                                     "is locked, even for administrators.")
            : zvSetupText("Prefs_NotWritable", "The file system at “%@” is read-only or locks the file, even for "
                                               "administrators.");
    return {ZVAlertKind::kFailure, zvSetupText("Prefs_NotWritable_Title", "The preferences file can't be changed"),
            withNote(zvFilledIn(text, fileSystem.point), note)};
}

ZVAlertText noSpace(ZVMount const& fileSystem, std::string const& note)
{
    return {ZVAlertKind::kFailure, zvSetupText("Prefs_DiskFull_Title", "The disk is full"),
            withNote(zvFilledIn(zvSetupText("Prefs_DiskFull", "There is no space left on the file system at “%@”, "
                                                              "which holds the preferences. Free some space there."),
                                fileSystem.point),
                     note)};
}

// The helper makes a missing folder: it fails only where something else
// stands in the folder's way, or the file system refuses it.
ZVAlertText noProductFolder(std::string const& note)
{
    return {ZVAlertKind::kFailure, zvSetupText("Prefs_NoFolder_Title", "The product folder can't be made"),
            withNote(zvFilledIn(zvSetupText("Prefs_NoFolder",
                                            "The preferences are kept in the folder “%@”, which the set-up helper "
                                            "could not make: something that is not a folder stands in its way, or "
                                            "the file system refuses it. An administrator must clear the way."),
                                ZVProductFolder::zvProductFolder()),
                     note)};
}

} // namespace

ZVPrivilegedEnd zvPrivilegedEnd(int helperStatus)
{
    switch (helperStatus) {
    case 0:
        return ZVPrivilegedEnd::kDone;
    case kZVSetupHelperCanceled:
        return ZVPrivilegedEnd::kDismissed;
    case kZVSetupHelperDenied:
        return ZVPrivilegedEnd::kNotAllowed;
    case kZVSetupHelperNoAgent:
        return ZVPrivilegedEnd::kNoAgent;
    case kZVSetupHelperNoPkexec:
        return ZVPrivilegedEnd::kNoPkexec;
    case kZVSetupHelperNoPolkit:
        return ZVPrivilegedEnd::kNoPolkit;
    case kZVSetupHelperPkexecFailed:
        return ZVPrivilegedEnd::kPkexecFailed;
    case kZVSetupHelperNotStarted:
        return ZVPrivilegedEnd::kNotStarted;
    case kZVSetupHelperNotWritable:
        return ZVPrivilegedEnd::kNotWritable;
    case kZVSetupHelperNoSpace:
        return ZVPrivilegedEnd::kNoSpace;
    case kZVSetupHelperNoProductFolder:
        return ZVPrivilegedEnd::kNoProductFolder;
    default:
        return ZVPrivilegedEnd::kStepFailed;
    }
}

ZVAlertText zvPrivilegedStepAlert(ZVPrivilegedEnd end, ZVAlertText const& stepFailed, std::string const& note,
                                  ZVMount const& fileSystem, std::string const& words)
{
    switch (end) {
    case ZVPrivilegedEnd::kNotAllowed:
        return notAllowed(note);
    case ZVPrivilegedEnd::kNoAgent:
        return noAgent(note);
    case ZVPrivilegedEnd::kNoPkexec:
        return noPkexec(note);
    case ZVPrivilegedEnd::kNoPolkit:
        return noPolkit(note);
    case ZVPrivilegedEnd::kPkexecFailed:
        return pkexecFailed(note, words);
    case ZVPrivilegedEnd::kNotStarted:
        return notStarted(note);
    case ZVPrivilegedEnd::kNotWritable:
        return notWritable(fileSystem, note);
    case ZVPrivilegedEnd::kNoSpace:
        return noSpace(fileSystem, note);
    case ZVPrivilegedEnd::kNoProductFolder:
        return noProductFolder(note);
    default:
        return stepFailed;
    }
}

ZVAlertText zvPrefsSaveAlert(int helperStatus, ZVMount const& fileSystem, std::string const& words)
{
    ZVAlertText const failed{
        ZVAlertKind::kFailure, zvSetupText("Prefs_SaveFailed", "Can't save the preferences file"),
        zvSetupText(
            "Prefs_SaveAgain",
            "Your changes are still in the window. Save again; if it fails again, contact your administrator.")};
    return zvPrivilegedStepAlert(zvPrivilegedEnd(helperStatus), failed,
                                 zvSetupText("Prefs_ChangesKept", "Then save again: your changes are still in the "
                                                                  "window."),
                                 fileSystem, words);
}

// A terminal takes the commands as typed: plain spaces, each on its line;
// the language's own spaces and colons stay. The line follows a colon, as
// does the alert's text after its title; the remedy ends at the terminal.
std::string zvPrivilegedStepLine(int helperStatus, std::string const& words)
{
    ZVPrivilegedEnd const end = zvPrivilegedEnd(helperStatus);
    if (end == ZVPrivilegedEnd::kStepFailed || end == ZVPrivilegedEnd::kDismissed)
        return words;
    ZVAlertText const alert = zvPrivilegedStepAlert(end, {}, zvSetupText("Cli_RunAgain", "Then run the command again."),
                                                    zvFileSystemOf(ZVProductFolder::zvProductFolder()), words);
    return zvWithPlainJoins(zvJoinedLine(zvAfterColon(alert.message), zvAfterColon(alert.informative)));
}

// The nearest existing folder, by its real path: the mounts name folders
// as the kernel resolves them, links and all.
ZVMount zvFileSystemOf(std::string const& path)
{
    std::string folder = path;
    struct stat here
    {
    };
    while (::stat(folder.c_str(), &here) != 0) {
        std::size_t const slash = folder.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return ZVMount{"/"};
        folder.erase(slash);
    }
    std::error_code failed;
    std::string const real = std::filesystem::canonical(folder, failed).string();
    return zvMountHolding(failed ? folder : real).value_or(ZVMount{"/"});
}
