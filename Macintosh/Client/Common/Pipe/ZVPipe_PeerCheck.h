#pragma once
// Who holds the loopback sockets that the pipe and the backends' local
// services use. A login controller answers "TRUE" to a user name by its own
// say-so, and any local user can listen on a loopback port while its
// service is down, so the client asks the system who holds the sockets: the
// listener before it connects (to pass over ports held by others) and the
// far end of every connection it makes before a byte goes out (a listener
// checked before connecting proves nothing about the socket that then
// connects). Look-up seams for tests; call the setters from one thread.
#include "CFString.h"

#include <sys/socket.h>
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

// The same for a connection this process made to a loopback server: the
// server's end, which may still wait in its listener's queue (it then
// carries the listener's owner). server: the address connected to, or null
// to ask the socket.
using ZVPipe_ServerOwnerLookup = bool (*)(int socket, sockaddr const* server, uid_t& owner);
bool zvPipeFindServerOwner(int socket, sockaddr const* server, uid_t& owner);

// Put look-ups in place of zvPipeFindListenerOwner and
// zvPipeFindServerOwner (tests); null restores them.
void zvPipeSetListenerOwnerLookup(ZVPipe_ListenerOwnerLookup lookup);
void zvPipeSetServerOwnerLookup(ZVPipe_ServerOwnerLookup lookup);

// The local user whose login name is userName; false for a null or unknown
// name.
bool zvPipeFindUserId(CFStringRef userName, uid_t& uid);

// The owner of the socket listening on port, through the look-up in force.
bool zvPipeListenerOwner(unsigned port, uid_t& owner);

// Whether the socket listening on port, or the server's end of the
// connected socket, belongs to user. False whenever the owner cannot be
// found (traced).
bool zvPipeListenerOwnedBy(unsigned port, uid_t user);
bool zvPipeServerHeldBy(int socket, uid_t user);

// Guards the local service on 127.0.0.1:port (the routing daemon, the
// shared-engine service and its relay): from now on every connection this
// process makes to it must reach a socket held by root or by an account the
// administrator lists as "LocalServiceAccounts" in the shared preferences
// (ZVLoopbackGuard.h). A refused connection is traced, and
// zvTakeLoopbackRefusal() gives the line that tells its caller's user why
// nothing went there, naming the port and the holder.
void zvPipeGuardLocalService(unsigned port);
