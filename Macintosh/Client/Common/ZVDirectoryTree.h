#pragma once
#include <string>

// Deletes the contents of parent/name, and the folder itself when asked.
// Entries whose names begin with "." are kept (so a folder holding them is
// not removed). A symbolic link is removed as a link; nothing is ever
// deleted through one, and a folder that is itself a link is not listed.
// Throws ZVException (severity 7) with message number 36000 (the folder
// cannot be listed: it is missing, a link, or more than
// kZVMaxDeletedTreeDepth folders deep; the listing result is the code),
// 36001 (the listing failed), 36002 (an entry name that cannot name an
// entry of the folder), 36003 (a file cannot be removed) or 36004 (the
// folder cannot be removed); what was deleted before stays deleted.
void zvDeleteDirectoryTree(std::wstring const& parent, std::wstring const& name, bool removeFolder);

inline constexpr unsigned kZVMaxDeletedTreeDepth = 128;
