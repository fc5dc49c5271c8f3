#pragma once
// Whether the shared-engine keys are keys every local user can know, so
// that any of them could make the relay's token: the keys every copy of
// the package ships (told by the SHA-256 of each shipped set, built in from
// the packaging's keys files: no program holds the values), or the protocol
// keys, which every user may read.
//
// The user-side programs cannot read the shared-engine keys (root's alone).
// Whoever judges them as root (a backend in each job, the package's
// postinst through the setup helper) keeps a notice for those programs
// beside the keys, "ZVSharedEngineKeys.notice" (root's, mode 0644), while
// the keys are known: it names the files judged by device, inode, size and
// modification time, never a key or a digest of one. It is removed once
// the site's own keys (or none) are found. A notice stands only while the
// files it names are unchanged.
#include "ZVProtocolKeys.h"

#include <string>

enum class ZVSharedEngineKeysStanding
{
    kOwn,          // the site's own keys, or none (another line says so)
    kShipped,      // the keys the package ships
    kProtocolKeys, // the protocol keys, which are not the shipped ones
};

ZVSharedEngineKeysStanding zvJudgeSharedEngineKeys(ZVProtocolKeySettings const& engine,
                                                   ZVProtocolKeySettings const& protocol);

// The line that says so, naming the keys file at path and what to do; ""
// for kOwn.
std::string zvSharedEngineKeysWarning(ZVSharedEngineKeysStanding standing, std::string const& path);

// Judges the keys of the two files as read (zvSharedEngineKeysFile,
// zvProtocolKeysFile), keeps the notice to match and returns the warning
// line. A notice that cannot be written or removed is traced, and the
// caller goes on.
std::string zvKeepSharedEngineKeysNotice(ZVKeysFile const& engine, ZVKeysFile const& protocol);
// The same for this process's keys.
std::string zvKeepSharedEngineKeysNotice();

// For a program that cannot read the keys: whether a notice stands for the
// keys files as they are now. A notice counts only as a regular file (not a
// link) that root wrote, or the process's own user when not running as
// root, and that nobody else may change (zvIsTrustedSettingsFile).
bool zvSharedEngineKeysNoticeStands();

std::string zvSharedEngineKeysNoticePath();
