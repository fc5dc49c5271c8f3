#pragma once
// Who holds the pipe ports when the login controller can bind none of
// them, for the trace and the alert that tell why print jobs cannot reach
// this session's controller, and for the held job of a backend that finds
// them all taken. Asks the system through the pipe library's socket-owner
// look-up; any thread.
#include <string>
#include <sys/types.h>

// Each user listening on a port of the range with the ports it holds, in
// the order of its lowest port, e.g. "uid 65534 (nobody): 1950-1955;
// uid 1 (daemon): 1956, 1958-1960". Ports whose listener's owner cannot be
// told (none listens, or several users do) are "owner unknown".
std::string zvPipePortHolders();

// An account as these texts name it: "uid 65534 (nobody)", or the uid
// alone when it has no name.
std::string zvPipeAccountText(uid_t uid);
