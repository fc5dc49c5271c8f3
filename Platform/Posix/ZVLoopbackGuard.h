#pragma once
// Loopback services that a process speaks to only while an account it
// trusts holds the far end of the connection. Any local user can listen on
// a loopback port while its service is down, and a listener checked before
// connecting proves nothing about the socket that then connects; so once a
// port is guarded, zvStartConnect checks every connection it makes to that
// port on a loopback address, reconnects included, before it hands the
// socket back and so before a byte is sent. A refused connection fails as
// ZVConnectStep::kUntrusted and leaves its refusal for the connect's caller
// to report. Thread-safe.
#include <string>
#include <sys/socket.h>

// Whether an account the process trusts holds the far end of the socket
// connected to server; refusal tells why not, naming the holder.
using ZVLoopbackHolderCheck = bool (*)(int socket, sockaddr const* server, std::string& refusal);

// From now on connections to the port on a loopback address are checked
// with check; guarding a port again replaces its check.
void zvGuardLoopbackPort(unsigned short port, ZVLoopbackHolderCheck check);

// Tests: no port is guarded any more.
void zvUnguardLoopbackPorts();

// The check that a connection to the address must pass, or null when the
// address is not a loopback one on a guarded port.
ZVLoopbackHolderCheck zvLoopbackGuardFor(sockaddr const* address);

// The refusal of the calling thread's last connection that a check refused,
// forgotten once taken or once a later guarded connection passes its check;
// empty when there is none.
std::string zvTakeLoopbackRefusal();

// Keeps a connection's refusal for zvTakeLoopbackRefusal, or forgets the
// last one when empty (zvStartConnect calls it).
void zvNoteLoopbackRefusal(std::string refusal);
