/*
 * Turns an interface list into lines of text, one field a line, and writes them through either the
 * Mac client tracer or the core tracer. Both tracers use describeList, so their content is the
 * same. Each entry gives a separator, its name, its flags with up and loopback state, and its
 * address family and size. IPv4 and IPv6 entries also give their numeric address text. The two
 * address helpers here are also used by the interface walks.
 */
#include "zvInterfaceAddress.h"
#include "zvNetUtils.h"

#include "ZVStringConv.h"
#include "ZVTraceFunction.h"
#include "zvCFunctionTracer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <string>
#include <vector>

namespace {

std::string const kSeparator(45, '-');

// The platform's address records carry no length; the size of the record
// for the family stands in for it.
std::size_t addressSize(int family)
{
    switch (family) {
    case AF_INET:
        return sizeof(sockaddr_in);
    case AF_INET6:
        return sizeof(sockaddr_in6);
    case AF_PACKET:
        return sizeof(sockaddr_ll);
    default:
        return sizeof(sockaddr);
    }
}

char const* yesNo(bool value)
{
    return value ? "yes" : "no";
}

void describeAddress(sockaddr const* address, std::vector<std::string>& lines)
{
    if (address == nullptr) {
        lines.push_back("ifa_addr:            NULL");
        return;
    }
    // The IP address is added only for AF_INET and AF_INET6; other families stop after the size
    // line.
    lines.push_back("ifa_addr:             not NULL");
    lines.push_back("ifa_addr->sa_family:  " + std::to_string(address->sa_family));
    // The printed sa_len comes from addressSize, not from the record itself: for example,
    // sizeof(sockaddr_in) for an AF_INET entry.
    lines.push_back("ifa_addr->sa_len:     " + std::to_string(addressSize(address->sa_family)));
    if (address->sa_family != AF_INET && address->sa_family != AF_INET6)
        return;
    std::string text;
    if (zvAddressText(address, text)) {
        lines.push_back("IP address:          '" + text + "'");
        return;
    }
    // errno is saved at once, before building the strings below can change it.
    int const ntopErrno = errno;
    lines.push_back(std::string("inet_ntop(") + zvFamilyName(address->sa_family) +
                    ") failed. errno = " + std::to_string(ntopErrno));
}

std::vector<std::string> describeList(ifaddrs const* list)
{
    if (list == nullptr)
        return {"pInterfaceAddressList == NULL."};
    std::vector<std::string> lines;
    for (ifaddrs const* entry = list; entry != nullptr; entry = entry->ifa_next) {
        lines.push_back(kSeparator);
        lines.push_back(std::string("Name:                '") + (entry->ifa_name ? entry->ifa_name : "NULL") + "'");
        lines.push_back("ifa_flags:           " + std::to_string(entry->ifa_flags));
        // The masked flag is an int; any set bit becomes true for yesNo.
        lines.push_back(std::string("Is up:               ") + yesNo(entry->ifa_flags & IFF_UP));
        lines.push_back(std::string("Is loopback:         ") + yesNo(entry->ifa_flags & IFF_LOOPBACK));
        describeAddress(entry->ifa_addr, lines);
    }
    lines.push_back(kSeparator);
    return lines;
}

} // namespace

// Any family other than AF_INET gives "IPv6", so it is only meaningful for those two families.
char const* zvFamilyName(int family)
{
    return family == AF_INET ? "IPv4" : "IPv6";
}

bool zvAddressText(sockaddr const* address, std::string& text)
{
    if (address->sa_family != AF_INET && address->sa_family != AF_INET6) {
        errno = EAFNOSUPPORT;
        return false;
    }
    // This is ample for the longest IPv6 text, since INET6_ADDRSTRLEN is 46.
    char buffer[255];
    void const* bytes = address->sa_family == AF_INET
                            ? static_cast<void const*>(&reinterpret_cast<sockaddr_in const*>(address)->sin_addr)
                            : static_cast<void const*>(&reinterpret_cast<sockaddr_in6 const*>(address)->sin6_addr);
    // inet_ntop sets errno when it fails, and the callers read it afterwards.
    if (::inet_ntop(address->sa_family, bytes, buffer, sizeof buffer) == nullptr)
        return false;
    text = buffer;
    return true;
}

void zvTraceInterfaceAddrList_Mac(ifaddrs* list)
{
    zvCFunctionTracer tracer("zvTraceInterfaceAddrList_Mac", nullptr, zvCFunctionTracer::eZVRetNone);
    // Each line is its own trace call; a null list gives the single line describeList returns for
    // it.
    for (std::string const& line : describeList(list))
        tracer.Trace(line.c_str(), true);
}

void zvTraceInterfaceAddrList(ifaddrs* list)
{
    ZVTraceFunction tracer(L"zvTraceInterfaceAddrList", eFuncRetVoid, nullptr, true);
    for (std::string const& line : describeList(list)) {
        // Each line is logged as a separate record at fatal severity, and the text is converted
        // only when the tracer is active.
        tracer << eZVSeverityFatal;
        if (tracer.isTracing())
            tracer << A2Wstring(line);
        tracer.log();
    }
}
