#pragma once
// Where the process's user keeps his own files: the home folder and the
// base folders that $XDG_CONFIG_HOME, $XDG_CACHE_HOME and $XDG_STATE_HOME
// name. A variable counts only when it holds an absolute path; otherwise
// the folder lies under the home folder (".config", ".cache",
// ".local/state"). Empty when no home folder is known.
#include <string>

enum class ZVUserBase
{
    kConfig,
    kCache, // what the program can fetch or build again
    kState, // what must survive a cleaning of the caches
};

// The home folder of the effective user's password entry, whatever the
// environment says; empty when the account has none.
std::string zvAccountHomeFolder();

// $HOME when it is an absolute path, else zvAccountHomeFolder().
std::string zvHomeFolder();

std::string zvUserBaseFolder(ZVUserBase base);
