#pragma once
// Whether a login controller found on a loopback port runs as the job's
// user. A controller answers "TRUE" to a user name by its own say-so; the
// client also asks the system who owns the socket that listens on that
// port, so another local user's program cannot pose as the job's
// controller. Stateless apart from the look-up seam; call from one thread.
#include "CFString.h"

#include <sys/types.h>

// Sets owner to the user that owns the TCP socket listening for
// connections to 127.0.0.1:port. False when nothing listens there, when the
// system cannot be asked, or when sockets of different owners could take
// such a connection.
using ZVPipe_ListenerOwnerLookup = bool (*)(unsigned port, uid_t& owner);

// The system's answer (sock_diag on Linux).
bool zvPipeFindListenerOwner(unsigned port, uid_t& owner);

// Sets owner to the user that owns the other end of the IPv4 TCP
// connection socket, a connection accepted from this machine; one look-up
// of that connection, whatever else the host holds. False when the system
// cannot tell, or when the peer has closed its end or is gone.
bool zvPipeFindPeerOwner(int socket, uid_t& owner);

// Puts a look-up in place of zvPipeFindListenerOwner (tests); null restores
// it.
void zvPipeSetListenerOwnerLookup(ZVPipe_ListenerOwnerLookup lookup);

// True when the socket listening on port belongs to the local user whose
// login name is userName. False for a null or unknown name and whenever
// the owner cannot be found (traced).
bool zvPipeControllerOwnedBy(unsigned port, CFStringRef userName);
