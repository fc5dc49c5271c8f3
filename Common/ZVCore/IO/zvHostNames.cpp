/*
 * Implements the host-name helpers: a test for dotted, non-numeric names, and a reverse look-up.
 * The look-up resolves a host with getaddrinfo, or this machine when the host is empty, and asks
 * getnameinfo for the name of its first IPv4 or IPv6 address. GetFQDNHostnameFailOverToHost builds
 * on that look-up, falls back to the given host when it gives nothing and may lower-case the
 * result.
 */
#include "zvHostNames.h"

#include "ZVStringConv.h"
#include "ZVTrace.h"

#include <arpa/inet.h>
#include <climits>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// An empty host names this machine, which the resolver knows by its host
// name only.
std::string lookupName(char const* host)
{
    if (host != nullptr && host[0] != '\0')
        return host;
    char name[HOST_NAME_MAX + 1] = {};
    // One byte is kept back from gethostname and the buffer starts zeroed, so the name stays
    // terminated even when truncated.
    return ::gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
}

std::string nameOfFirstAddress(addrinfo const* list, unsigned int niFlags)
{
    for (addrinfo const* entry = list; entry != nullptr; entry = entry->ai_next) {
        // Entries of other families or without an address are skipped, as are those getnameinfo
        // cannot name; the next one is tried.
        if (entry->ai_addr == nullptr || (entry->ai_family != AF_INET && entry->ai_family != AF_INET6))
            continue;
        char name[NI_MAXHOST];
        if (::getnameinfo(entry->ai_addr, entry->ai_addrlen, name, sizeof name, nullptr, 0,
                          static_cast<int>(niFlags)) == 0)
            return name;
    }
    return {};
}

} // namespace

bool IsHostFQDN(std::string const& host)
{
    unsigned char address[sizeof(in6_addr)];
    if (::inet_pton(AF_INET, host.c_str(), address) == 1 || ::inet_pton(AF_INET6, host.c_str(), address) == 1)
        return false;
    return host.find('.') != std::string::npos;
}

std::string zvGetHostName(char const* host, unsigned int niFlags)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    std::string const name = lookupName(host);
    if (int const rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &list); rc != 0) {
        zvTraceFatal(__FILE__, "std::string zvGetHostName(const char *, DWORD)", __LINE__,
                     L"zvGetHostName: getaddrinfo() failed iErr=" + std::to_wstring(rc));
        return {};
    }
    // The name is copied out before the list is freed.
    std::string result = nameOfFirstAddress(list, niFlags);
    ::freeaddrinfo(list);
    return result;
}

std::wstring zvGetHostName(std::wstring const& host, unsigned int niFlags)
{
    return A2Wstring(zvGetHostName(W2Astring(host).c_str(), niFlags));
}

std::wstring GetFQDNHostnameFailOverToHost(std::wstring const& host, unsigned int niFlags, bool lowerCase)
{
    std::wstring name = zvGetHostName(host, niFlags);
    if (name.empty()) {
        zvTraceFatal(__FILE__, "std::wstring GetFQDNHostnameFailOverToHost(const std::wstring &, DWORD, bool)",
                     __LINE__,
                     L"GetFQDNHostnameFailOverToHost: zvGetHostName() failed, defaulting to hostName='" + host + L"'");
        // Falling back to the host means the result is empty only when the host itself was empty
        // and the look-up of this machine failed.
        name = host;
    }
    if (lowerCase) {
        std::string narrow = W2Astring(name);
        name = A2Wstring(ToLower(narrow));
    }
    return name;
}
