#pragma once
// The names the transport selection looks services up by: the discovery
// service name of a product port, and a host's fully qualified name.
// Stateless; any thread. The resolver look-up blocks.
#include "ZVKumiroConnectionParameters.h"

#include <string>

// The settings' own service name when set; else, for settings that allow
// the service gateway, the name registered for the port (empty for a port
// the product does not serve).
std::string deriveZarvelinServiceName(ZVKumiroConnectionParametersIf const& settings);

// A name that is already fully qualified comes back as given; a local host
// stands for this machine. Lower-cased; the host itself when the resolver
// knows no better name.
std::string DnsResolveToFQDNIfPossible(std::string const& host);
