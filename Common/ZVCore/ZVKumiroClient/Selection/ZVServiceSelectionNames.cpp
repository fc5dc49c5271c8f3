/*
 * Maps settings to a discovery service name, taken from the explicit name or from the product
 * port, and expands host names to fully qualified ones for the selector.
 */
#include "ZVServiceSelectionNames.h"

#include "ZVStringConv.h"
#include "zvHostNames.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<unsigned short, char const*>, 8> kServiceNamesByPort{{
    {2064, "v1-zvnax"},
    {2910, "v1-zvyal"},
    {2938, "v1-zvvok"},
    {2939, "v1-zvruf"},
    {2941, "v1-zvlut"},
    {2942, "v1-zvgib"},
    {2943, "v1-zvhov"},
    {4940, "v1-zvjq"},
}};

} // namespace

std::string deriveZarvelinServiceName(ZVKumiroConnectionParametersIf const& settings)
{
    if (!settings.ServiceName().empty())
        return settings.ServiceName();
    // Without the gateway protocol, no port-based name is derived.
    if ((settings.AuthenticationProtocols() & kZVServiceGatewayProtocol) == 0)
        return {};
    for (auto const& [port, name] : kServiceNamesByPort)
        if (port == settings.Port())
            return name;
    return {};
}

std::string DnsResolveToFQDNIfPossible(std::string const& host)
{
    if (IsHostFQDN(host))
        return host;
    // A local host is looked up as an empty name, which the header describes as standing for this
    // machine.
    std::wstring const lookedUp = IsLocalHost(host) ? std::wstring() : A2Wstring(host);
    return W2Astring(GetFQDNHostnameFailOverToHost(lookedUp, 0, true));
}
