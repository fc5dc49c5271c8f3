/*
 * Maps OSStatus values of this layer to fixed English texts through a linear table lookup. The
 * text is offered both as a C string for internal callers and as a CFString through
 * SecCopyErrorMessageString.
 */
#include "CFString.h"
#include "Internal/SecTrustChain.h"
#include "SecureTransport.h"

namespace {
struct StatusText
{
    OSStatus status;
    char const* text;
};

// Each status appears once. The lookup returns the first match, so a repeated status would hide
// its later text.
constexpr StatusText kTexts[] = {
    {0, "No error."},
    {errSecParam, "One or more parameters passed to a function were not valid."},
    {errSecAllocate, "Failed to allocate memory."},
    {errSSLProtocol, "SSL protocol error"},
    {errSSLNegotiation, "Cipher Suite negotiation failure"},
    {errSSLFatalAlert, "Fatal alert"},
    {errSSLWouldBlock, "I/O would block (not fatal)"},
    {errSSLClosedGraceful, "connection closed gracefully"},
    {errSSLClosedAbort, "connection closed via error"},
    {errSSLXCertChainInvalid, "invalid certificate chain"},
    {errSSLBadCert, "bad certificate format"},
    {errSSLInternal, "Internal error"},
    {errSSLUnknownRootCert, "valid cert chain, untrusted root"},
    {errSSLNoRootCert, "cert chain not verified by root"},
    {errSSLCertExpired, "chain had an expired cert"},
    {errSSLCertNotYetValid, "chain had a cert not yet valid"},
    {errSSLClosedNoNotify, "server closed session with no notification"},
    {errSSLServerAuthCompleted, "peer cert is valid, or was ignored if verification disabled"},
    {errSSLHostNameMismatch, "peer host name mismatch"},
    {errSSLBadConfiguration, "Configuration error"},
};
} // namespace

char const* zvSecErrorText(OSStatus status)
{
    for (StatusText const& entry : kTexts)
        if (entry.status == status)
            return entry.text;
    // A status absent from the table, such as a code from another framework, gets this text.
    return "unknown error";
}

CFStringRef SecCopyErrorMessageString(OSStatus status, void*)
{
    // The reserved argument is ignored. The string is created anew, so the caller releases it.
    return CFStringCreateWithCString(kCFAllocatorDefault, zvSecErrorText(status), kCFStringEncodingUTF8);
}
