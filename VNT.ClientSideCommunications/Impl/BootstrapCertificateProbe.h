#pragma once
// Fetches the certificate a server presents by starting a TLS handshake
// with it and keeping whatever certificate arrives; nothing is judged, so a
// self-signed or wrongly named certificate is captured as well. Runs on the
// caller's thread.
#include "LibraryLogger.h"

#include <memory>
#include <string>

namespace VNT::ClientCommunications {

// The Base64 of the server certificate's DER form on one line; empty when
// the handshake ended before a certificate came. A failed connect throws
// std::runtime_error "Unable to connect to <host>:<port> due to error <r>";
// a server that takes the connection but lets the handshake go quiet (1 s)
// before its certificate comes, a HandshakeStalledError. The whole probe,
// connect and handshake, ends within 10 s however the server dribbles.
std::string getCertificateByConnecting(std::shared_ptr<VNT::LibraryLogger::ILogger> const& logger,
                                       std::string const& host, unsigned short port);

} // namespace VNT::ClientCommunications
