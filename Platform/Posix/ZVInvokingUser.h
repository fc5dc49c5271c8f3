#pragma once
// A window program started as root from a user's session (sudo, or pkexec
// of an old menu entry) must not draw on that user's display as root: a
// toolkit reads the display's settings, themes, input methods and fonts,
// and the user controls every one of them. Such a program becomes again
// the user who started it, the one sudo (SUDO_UID) or pkexec (PKEXEC_UID)
// names, before anything of a toolkit runs, and starts over as that user;
// the steps that need root it asks for through pkexec like any user.
// (What a root shell that keeps a user's environment, su -m or sudo -E,
// makes the dynamic loader load happens before any program can refuse it.)
#include <string>
#include <sys/types.h>
#include <vector>

struct ZVInvokingUser
{
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
    std::string home;
    std::string shell;
};

enum class ZVInvokingUserStep
{
    kNotRoot, // nothing to do: the program goes on
    kNoUser,  // root, but neither sudo nor pkexec names another user
    kFailed,  // the user's password entry, the change of user or the new start failed
};

// What the invoking user's own session lends the new start; each empty
// when it lends nothing.
struct ZVInvokingUserSession
{
    std::string runtimeFolder; // the session's, the user's own
    std::string displayCookie; // the X display's cookie file, the user's own
};

// The environment of the new start: current without the variables of
// root's account and of sudo and pkexec, and without root's settings of
// the dynamic loader (LD_*), the display's cookie (XAUTHORITY) and the
// toolkit (GTK_*, GIO_*); with the user's HOME, USER, LOGNAME and SHELL,
// and the session's XDG_RUNTIME_DIR and XAUTHORITY where it lends them.
std::vector<std::string> zvInvokingUserEnvironment(std::vector<std::string> const& current, ZVInvokingUser const& user,
                                                   ZVInvokingUserSession const& session);

// As root: executes this program again (the same arguments) as the
// invoking user, with the user's groups and zvInvokingUserEnvironment, and
// no descriptor but the standard three. Returns only when the process is
// not root, or with why it could not (its descriptors still open).
ZVInvokingUserStep zvRunAsInvokingUser(char** argv);
