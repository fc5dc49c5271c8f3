#pragma once
// Which Kumiro servers have their certificate judged by the program rather
// than by the connection's settings: the program installs one function
// that, for a server and port, gives the judge of that server's
// certificate, or none to leave the settings to decide. Every TLS session
// of a Kumiro connection asks it as the session is made. Any thread; the
// function itself must be safe to call from any thread.
#include "ZVSecureTransportClientConnectionManager.h"

#include <functional>
#include <string>

using ZVServerCertificateJudges =
    std::function<ZVServerCertificateJudge(std::string const& server, unsigned short port)>;

// Replaces the installed function (an empty one removes it).
void zvSetServerCertificateJudges(ZVServerCertificateJudges judges);
// The judge for the server, or none.
ZVServerCertificateJudge zvServerCertificateJudge(std::string const& server, unsigned short port);
