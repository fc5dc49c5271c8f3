#pragma once
// A program that runs as root with a desktop (the printer set-up utility)
// is often started from a user's session with that user's environment
// kept (sudo -E, su -m, a launcher that keeps HOME): the user's HOME would
// give GTK the user's settings.ini (which may name modules) and CSS, and
// variables such as LIBGL_DRIVERS_PATH, GTK_THEME or LD_LIBRARY_PATH would
// make root load the user's code. Such a program keeps an allow-list of
// its environment instead: the display's variables and the locale's; HOME,
// the XDG base folders, the account names and the shell come from root's
// own password entry, and PATH is the system's. The product's own test and
// demo hooks (ZV_ROOT, ZV_APPKIT_*, ZV_TRACE) stay only when no user's
// login session started the process (its audit login uid is root's or
// unset), as in a root shell, a service or a test run as root.
#include <string>
#include <sys/types.h>
#include <vector>

// What the environment is made of besides the current variables.
struct ZVRootAccount
{
    std::string name;
    std::string home;
    std::string shell;
};

// The allow-listed environment ("NAME=value" entries, sorted) made from the
// current one; hooksKept: whether the product's hooks may stay.
std::vector<std::string> zvRootEnvironment(std::vector<std::string> const& current, ZVRootAccount const& root,
                                           bool hooksKept);

// true when no user's login session started this process: the audit login
// uid (/proc/self/loginuid) is 0 or unset.
bool zvStartedOutsideAUsersSession();

// As root (effective uid 0), when the environment is not already the
// allow-listed one: executes the program again (/proc/self/exe, the same
// argv) with that environment, so that the dynamic loader and every
// library see only it from the start. Returns for any other user and when
// the environment is clean already; false when root's password entry is
// missing or the execution failed (the caller must then end).
bool zvKeepOnlyRootsEnvironment(char** argv);
