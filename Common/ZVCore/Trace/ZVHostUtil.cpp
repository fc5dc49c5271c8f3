/*
 * Looks up a host through getaddrinfo and appends each result's numeric address to the caller's
 * list, and optionally the name getnameinfo finds for it. Both public look-ups share one helper
 * that traces the host on entry and any resolver failure. The local-host test only compares
 * literal texts. The suffix and domain functions change nothing.
 */
#include "ZVHostUtil.h"

#include "ZVStringConv.h"
#include "ZVTraceFunction.h"

#include <memory>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Room for the longest numeric IPv6 text that inet_ntop writes, terminator included.
constexpr std::size_t kAddressTextSize = 47;
// The usual getnameinfo host-name bound (NI_MAXHOST), terminator included.
constexpr std::size_t kHostNameSize = 1025;

// Lets the unique_ptr below free the whole result chain on every way out of the loop.
struct AddressListFree
{
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// Only IPv4 and IPv6 entries give text; any other family, or a failed conversion, gives an empty
// string that the caller skips.
std::string addressText(addrinfo const& result)
{
    char text[kAddressTextSize] = "";
    void const* address = nullptr;
    if (result.ai_family == AF_INET)
        address = &reinterpret_cast<sockaddr_in const*>(result.ai_addr)->sin_addr;
    else if (result.ai_family == AF_INET6)
        address = &reinterpret_cast<sockaddr_in6 const*>(result.ai_addr)->sin6_addr;
    if (address == nullptr || ::inet_ntop(result.ai_family, address, text, sizeof text) == nullptr)
        return {};
    return text;
}

// With withNames each numeric text is followed by its looked-up name. With flags 0, getnameinfo
// returns the numeric form when no name exists, so the same text can appear twice.
void collectAddresses(wchar_t const* function, std::string const& host, std::vector<std::wstring>& list, bool withNames)
{
    ZVTraceFunction tracer(function, eFuncRetVoid, nullptr, true);
    if (tracer.isTracing())
        tracer << L"rkstrHostName='" << A2Wstring(host) << L"'.";
    tracer.log();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Asking for TCP streams only gives one result per address instead of one per socket type.
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    int const error = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (error != 0) {
        tracer << eZVSeverityFatal;
        if (tracer.isTracing())
            tracer << L"getaddrinfo failed. iErr=" << error << L" errMsg='" << A2Wstring(::gai_strerror(error))
                   << L"'.";
        tracer.log();
        return;
    }
    // Ownership is taken only after success; on failure nothing was allocated to free.
    std::unique_ptr<addrinfo, AddressListFree> const results(found);
    for (addrinfo const* result = found; result != nullptr; result = result->ai_next) {
        std::string const text = addressText(*result);
        if (!text.empty())
            list.push_back(A2Wstring(text));
        char name[kHostNameSize];
        if (withNames && ::getnameinfo(result->ai_addr, result->ai_addrlen, name, sizeof name, nullptr, 0, 0) == 0)
            list.push_back(A2Wstring(name));
    }
}

} // namespace

void GetAllAddresses(std::string const& host, std::vector<std::wstring>& list)
{
    collectAddresses(L"GetAllAddresses", host, list, true);
}

void GetAllIPAddresses(std::string const& host, std::vector<std::wstring>& list)
{
    collectAddresses(L"GetAllIPAddresses", host, list, false);
}

bool IsLocalHost(std::string const& host)
{
    std::string lower = host;
    return host == "127.0.0.1" || host == "::1" || ToLower(lower) == "localhost";
}

bool IsLocalHost(std::wstring const& host)
{
    return IsLocalHost(W2Astring(host));
}

void zvRemoveHostNameSuffix(std::wstring&) {}
void zvRemoveHostNameSuffix(std::string&) {}
void zvRemoveHostNameSuffixSz(wchar_t*) {}
void zvRemoveHostNameSuffixSz(char*) {}

// The flag pointer is ignored and never written.
int getComputerDomainOrWorkgroup(std::wstring& name, bool*)
{
    name.clear();
    return 0;
}
