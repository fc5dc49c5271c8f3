#pragma once
// Per-user application preferences, one XML property-list file per
// application: "$XDG_CONFIG_HOME/zarvelin/<application id>.plist"
// ($HOME/.config when XDG_CONFIG_HOME is not an absolute path; the
// account's home folder when HOME is unset). While that file is missing,
// "$HOME/Library/Preferences/<application id>.plist", where earlier versions
// kept it, is read once and its values go to the new file on the next
// synchronization. kCFPreferencesCurrentApplication
// stands for the executable's file name. Everything lives in this user's
// home on this machine, so the host argument (current or any) names the
// same file; users other than kCFPreferencesCurrentUser are not served.
//
// Values are copied when set and kept in memory; synchronizing writes the
// changes made since the last synchronization over what the file holds by
// then (so changes of other processes to other keys survive), atomically,
// mode 0600 in folders made 0700, and reads the result back. Files larger
// than 16 MiB or not holding a dictionary read as empty. An application id
// must be a plain file name (no "/", not starting with "."). Thread-safe.
#include "CFBase.h"

extern const CFStringRef kCFPreferencesCurrentApplication;
extern const CFStringRef kCFPreferencesCurrentUser;
extern const CFStringRef kCFPreferencesCurrentHost;
extern const CFStringRef kCFPreferencesAnyHost;

// A copy the caller releases, or null when the key has no value.
CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID);

// A null value removes the key; a value that is no property list is ignored.
void CFPreferencesSetValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID, CFStringRef userName,
                           CFStringRef hostName);
// False when the file cannot be written (the changes stay pending) or the
// user or host is not served.
Boolean CFPreferencesSynchronize(CFStringRef applicationID, CFStringRef userName, CFStringRef hostName);
