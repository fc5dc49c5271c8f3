/*
 * Fixed answers: TLS and its legacy fallback are always on, and port tests pick the TLS-only ports
 * and the in-band upgrade ports.
 */
#include "ZVTransportPolicy.h"

bool zv_use_ssl()
{
    return true;
}

bool zv_use_ssl_enable_legacy_fallback()
{
    return true;
}

bool getTLSIsEnabled(unsigned long port, unsigned long tlsPort)
{
    return port == tlsPort || port == 2064 || port == 2939 || port == 2941;
}

bool getTryTLSProtocolUpgrade(unsigned long port)
{
    return port == 2938 || port == 2942;
}
