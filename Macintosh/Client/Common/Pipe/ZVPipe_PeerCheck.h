#pragma once
// Whether a login controller found on a loopback port runs as the job's
// user. A controller answers "TRUE" to a user name by its own say-so; the
// client also asks the system who owns the socket that listens on that
// port, so another local user's program cannot pose as the job's
// controller. The same look-up tells the backends whether a local service
// is the one they mean to reach. Stateless apart from the look-up seam;
// call from one thread.
#include "CFString.h"

#include <string>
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

// Whether a backend may send a byte to the local service listening on
// 127.0.0.1:port (the routing daemon, the shared-engine relay). Any local
// user can listen on such a port while the service is down, and the TLS
// there checks no certificate, so the service is known by who holds its
// listening socket: root, or an account the administrator lists as
// "LocalServiceAccounts" in the shared preferences. Asked before each
// connection, as a service may change hands between two; a refusal is
// traced.
struct ZVLocalServiceVerdict
{
    bool trusted = false;
    // Another owner's: the line that tells why nothing goes there, naming
    // the port and the owner's uid. Empty when no single owner listens (the
    // service is then as good as unreachable) or when trusted.
    std::string refusal;
};
ZVLocalServiceVerdict zvPipeCheckLocalService(unsigned port);
