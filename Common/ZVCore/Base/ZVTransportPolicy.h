#pragma once
// The transport's fixed policy switches.

// TLS is always used, with the legacy fallback allowed.
bool zv_use_ssl();
bool zv_use_ssl_enable_legacy_fallback();
// The port is the TLS port or one of the product's TLS-only ports (2064,
// 2939, 2941).
bool getTLSIsEnabled(unsigned long port, unsigned long tlsPort);
// The ports that upgrade a plain connection in-band (2938, 2942).
bool getTryTLSProtocolUpgrade(unsigned long port);
