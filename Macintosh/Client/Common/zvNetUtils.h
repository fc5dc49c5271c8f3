#pragma once
// The machine's network interfaces: its IP addresses, the trace of its
// interface list and an interface's MAC address. An address family is the
// platform's AF_INET or AF_INET6. Interfaces that are down, loopback or
// without an address are never taken. Safe on any thread.
#include "CFString.h"

#include <string>
#include <vector>

struct ifaddrs;

// Where the interface list comes from: getifaddrs/freeifaddrs unless a test
// puts a fake list in their place. Null for either restores the real pair.
using zvGetIfAddrsFunction = int (*)(ifaddrs** list);
using zvFreeIfAddrsFunction = void (*)(ifaddrs* list);
void zvSetInterfaceListSource(zvGetIfAddrsFunction get, zvFreeIfAddrsFunction release);

// The first address of the family as a new string in address (the caller
// releases; untouched when none), the number of addresses taken in *count
// (when given). With bSkipLinkLocalAddr, 169.254.x.x and fe80:: addresses
// are passed over. True when at least one address was taken. Traced
// through the Mac client tracer.
bool zvGetLocalIPAddress_Mac(CFStringRef& address, bool bSkipLinkLocalAddr, unsigned char uchAddrFamilyReq,
                             unsigned long* count);

// The core forms: strLocalIPAddress is cleared, then gets the first address
// taken; *list (when given) gets every address taken appended, in order.
// A non-empty strInterfaceName is a list of interface names separated by
// blanks, commas or semicolons; only interfaces named exactly so are
// taken. Failures are traced at severity 7.
bool zvGetLocalIPAddress(std::string& strLocalIPAddress, std::string const& strInterfaceName, bool bSkipLinkLocalAddr,
                         unsigned char uchAddrFamilyReq, std::vector<std::string>* list);
bool zvGetLocalIPAddress(std::wstring& strLocalIPAddress, std::string const& strInterfaceName, bool bSkipLinkLocalAddr,
                         unsigned char uchAddrFamilyReq, std::vector<std::wstring>* list);

// Every interface of the list, one field a line: through the Mac client
// tracer, or through the core tracer at severity 7.
void zvTraceInterfaceAddrList_Mac(ifaddrs* list);
void zvTraceInterfaceAddrList(ifaddrs* list);

// The link-level address of the interface named exactly strInterfaceName
// as 12 lower-case hex digits in mac: 0. -1 for an empty name or no such
// interface (mac untouched); when the list cannot be read, errno goes to
// *error (when given) and the result is the list call's, or -1.
int zvGetInterfaceMACAddr(std::string const& strInterfaceName, std::string& mac, int* error);

// The names of the machine's interfaces that are up and not loopback, each
// once, in list order; empty when the list cannot be read. For choosing
// an interface by name where a setting stores one.
std::vector<std::string> zvGetInterfaceNames();
