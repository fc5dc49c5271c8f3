#pragma once
// Host-name tests and look-ups used to build service names: local host,
// numeric IPv6, fully qualified names and the reverse look-up of a host's
// canonical name. Stateless; safe on any thread; the look-ups block on the
// resolver.
#include "ZVHostUtil.h"
#include "ZVSocketFunctions.h"

#include <string>

// True when the text is not a numeric IPv4 or IPv6 address and holds a ".".
bool IsHostFQDN(std::string const& host);

// The name getnameinfo (with niFlags) gives for the first IPv4 or IPv6
// address of the host that has one; an empty host means this machine.
// Empty when there is none (a failing look-up is traced at severity 7).
std::string zvGetHostName(char const* host, unsigned int niFlags);
std::wstring zvGetHostName(std::wstring const& host, unsigned int niFlags);

// zvGetHostName of the host, or the host itself (traced at severity 7) when
// that gives nothing; lower-cased (ASCII letters) when lowerCase is true.
std::wstring GetFQDNHostnameFailOverToHost(std::wstring const& host, unsigned int niFlags, bool lowerCase);
