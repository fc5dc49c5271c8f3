#pragma once
// Root's rights in a CUPS backend end before it reads a byte from another
// program. cupsd starts a backend as root only for LPR's reserved source
// ports (721-731); whatever needs root to open (print file, trace file,
// protocol keys) is opened before zvBackendLimitRights, and from then on
// the backend runs as CUPS's user with at most CAP_NET_BIND_SERVICE.
// Single-threaded: call before the process starts a thread.
#include <string>
#include <string_view>

enum class ZVBackendRights
{
    kNone,
    kReservedPorts, // CAP_NET_BIND_SERVICE, for LPR's source ports
};

// Started as root (effective uid 0): becomes CUPS's user (zvCupsUser) with
// that user's group and no other, keeps only what keep names (effective and
// permitted), and empties the bounding and ambient sets, so that nothing
// the backend runs later regains root. For good: no call gives a right
// back. Not root: the user stays, and only capabilities beyond keep that
// the process holds are given up (normally it holds none, so nothing
// changes; a later call with kNone drops the reserved ports). False when a
// step failed or the user is unknown; the process may then still be root,
// and the caller must end the job without reading anything more.
bool zvBackendLimitRights(ZVBackendRights keep);

// The user CUPS runs its filters and backends as: the last "User" line of
// cups-files.conf in $CUPS_SERVERROOT (else /etc/cups), read only from a
// regular file that root owns and others may not write; "lp" when there is
// no such line, or it names root.
std::string zvCupsUser();
// The same from the text of a cups-files.conf.
std::string zvCupsUserOf(std::string_view filesConf);
