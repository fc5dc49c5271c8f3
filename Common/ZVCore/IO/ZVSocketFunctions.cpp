/*
 * Implements the free socket helpers: resolving a host to numeric address text, converting IPv4
 * addresses between dotted text and 32-bit numbers in either byte order, reading a socket's local
 * IPv4 address, splitting text, closing a guarded socket and spotting numeric IPv6 text.
 * Resolution goes through zvResolveStream into a ZVAddressList, whose entries the local helpers
 * search by family and print with getnameinfo. The wide-string forms convert and call the narrow
 * ones.
 */
#include "ZVSocketFunctions.h"

#include "ZVConnect.h"
#include "ZVResultCodes.h"
#include "ZVStringConv.h"
#include "ZVTextUtil.h"
#include "ZVTraceFunction.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

std::string numericText(addrinfo const& entry)
{
    char text[INET6_ADDRSTRLEN];
    // NI_NUMERICHOST prints the address itself without a reverse look-up; a failure yields empty
    // text.
    if (::getnameinfo(entry.ai_addr, entry.ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    return text;
}

addrinfo const* firstOfFamily(addrinfo const* list, int family)
{
    for (addrinfo const* entry = list; entry != nullptr; entry = entry->ai_next)
        if (entry->ai_family == family && entry->ai_addr != nullptr)
            return entry;
    return nullptr;
}

unsigned long reverseBytes(unsigned long value)
{
    // Only the low 32 bits count: 0x0A000001 becomes 0x0100000A.
    auto const low = static_cast<std::uint32_t>(value);
    return __builtin_bswap32(low);
}

} // namespace

std::string zvResolveHost(std::string const& host, bool ipv4Only)
{
    ZVAddressList list;
    if (int const error = zvResolveStream(host.c_str(), 0, ipv4Only ? AF_INET : AF_UNSPEC, IPPROTO_TCP, 0, list);
        error != 0) {
        zvTraceFatal(__FILE__, "std::string zvResolveHost(const std::string &, bool)", __LINE__,
                     L"zvResolveHost: getaddrinfo() failed iErr=" + std::to_wstring(error));
        return {};
    }
    // IPv4 wins even when an IPv6 entry comes first in the list.
    addrinfo const* found = firstOfFamily(list.get(), AF_INET);
    if (found == nullptr && !ipv4Only)
        found = firstOfFamily(list.get(), AF_INET6);
    return found != nullptr ? numericText(*found) : std::string();
}

std::wstring zvResolveHost(std::wstring const& host, bool ipv4Only)
{
    return A2Wstring(zvResolveHost(W2Astring(host), ipv4Only));
}

bool getIPFromHostName(std::wstring const& host, unsigned long& ip, std::wstring& ipText)
{
    ip = 0;
    if (host.empty())
        return false;
    // ipv4Only keeps out IPv6 text, which inet_pton with AF_INET below could not parse.
    ipText = zvResolveHost(host, true);
    in_addr address{};
    if (ipText.empty() || ::inet_pton(AF_INET, W2Astring(ipText).c_str(), &address) != 1)
        return false;
    ip = ntohl(address.s_addr);
    return true;
}

std::wstring getIPAddress(unsigned long ip, bool swap)
{
    in_addr address{};
    address.s_addr = static_cast<in_addr_t>(swap ? reverseBytes(ip) : ip);
    char text[INET_ADDRSTRLEN];
    return ::inet_ntop(AF_INET, &address, text, sizeof text) != nullptr ? A2Wstring(text) : std::wstring();
}

unsigned long sToIPAddress(std::wstring const& text, bool swap)
{
    unsigned long value = ::inet_addr(W2Astring(text).c_str());
    if (value == INADDR_NONE) {
        std::vector<std::wstring> const parts = ZVstrtok(text, L".");
        if (parts.size() != 4)
            return 0xFFFFFFFFUL;
        std::uint32_t hostOrder = 0;
        for (std::wstring const& part : parts)
            hostOrder = (hostOrder << 8) | (std::wcstoul(part.c_str(), nullptr, 10) % 256);
        value = htonl(hostOrder);
    }
    return swap ? reverseBytes(value) : value;
}

bool isIPAddress(std::wstring const& text)
{
    return ZVstrtok(text, L".").size() == 4;
}

unsigned long zvGetIPAddrFromSocket(int socket, std::wstring& ip)
{
    unsigned long result = eRC_Fail;
    // result is assigned before each return, not just returned, because the tracer holds its
    // address.
    ZVTraceFunction tracer(L"zvGetIPAddrFromSocket", eFuncRetResultCode, &result, true);
    // The text is added to the record only when tracing is on; the severity is set and the record
    // logged either way.
    auto line = [&](ZVSeverity severity, std::wstring const& text) {
        tracer << severity;
        if (tracer.isTracing())
            tracer << text;
        tracer.log();
    };
    if (socket == -1) {
        line(eZVSeverityFatal, L"Invalid socket - exiting.");
        return result = eRC_InvalidArgument;
    }
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        line(eZVSeverityFatal, L"getsockname() failed. err=" + std::to_wstring(errno));
        return result;
    }
    char text[INET_ADDRSTRLEN];
    if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) == nullptr) {
        line(eZVSeverityFatal, L"inet_ntoa() failed. err=" + std::to_wstring(errno));
        return result;
    }
    ip = A2Wstring(text);
    line(eZVSeverityTrace, L"strIPAddress = '" + ip + L"'.");
    return result = eRC_Success;
}

std::vector<std::wstring> ZVstrtok(std::wstring const& text, std::wstring const& delimiter)
{
    std::vector<std::wstring> pieces;
    if (!text.empty())
        zvSplit(pieces, text, delimiter);
    return pieces;
}

SafeSocket::~SafeSocket()
{
    if (!m_armed || m_socket == -1)
        return;
    ::shutdown(m_socket, SHUT_RDWR);
    // A temporary ZVScopedFd takes the descriptor and its reset closes it; the variable is then
    // set to -1 so it no longer names the closed descriptor.
    ZVScopedFd(m_socket).reset();
    m_socket = -1;
}

bool IsHostIPV6(std::string const& host)
{
    addrinfo hints{};
    // AI_NUMERICHOST makes getaddrinfo only parse the text, so a host name never reaches the
    // resolver and just gives false.
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_family = AF_UNSPEC;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0)
        return false;
    // Only the first entry is checked.
    bool const isIPv6 = list != nullptr && list->ai_family == AF_INET6;
    ::freeaddrinfo(list);
    return isIPv6;
}
