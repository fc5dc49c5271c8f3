#pragma once
// The one place where a program starts OpenSSL, before anything uses it.
// The lean start reads no configuration file: OpenSSL would otherwise load
// the system's openssl.cnf (and the modules it names) on first use, which
// costs a short-lived backend more time and resident pages than all its
// ciphering. The process then runs on OpenSSL's built-in defaults: TLS
// sessions set what they need themselves (protocol floor, verification).
// OpenSSL's state is left to the end of the process, not freed at exit.
//
// Call first thing in main, before any cipher, digest or TLS call; a later
// call does nothing. False when OpenSSL could not start (its first use
// would fail as well).
bool zvStartOpenSSLLean();
