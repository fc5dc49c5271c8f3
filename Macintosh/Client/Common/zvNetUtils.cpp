/*
 * Finds the machine's IP and MAC addresses by walking the list that getifaddrs, or a test's
 * replacement, gives. Every IP look-up goes through walkInterfaces. It loads the list and visits
 * each entry in order, keeping the addresses that pass the family, up, loopback, name and
 * link-local tests. When nothing was taken or an address could not be made text, it traces the
 * whole list. The WalkTrace subclasses send its messages to the Mac client tracer or the core
 * tracer. The list source is global state under a mutex, copied at the start of each use, so a
 * list is always freed by the pair that made it.
 */
#include "zvNetUtils.h"

#include "ZVStringConv.h"
#include "ZVTraceFunction.h"
#include "zvCFunctionTracer.h"
#include "zvInterfaceAddress.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <netpacket/packet.h>
#include <strings.h>

namespace {

// The pair that makes and frees a list; by default it is the system's own.
struct ListSource
{
    zvGetIfAddrsFunction get = ::getifaddrs;
    zvFreeIfAddrsFunction release = ::freeifaddrs;
};

// Guards g_source only; each use copies the pair under the lock and then runs without it.
std::mutex g_sourceLock;
ListSource g_source;

ListSource currentSource()
{
    std::lock_guard<std::mutex> const lock(g_sourceLock);
    // Returned by value, so a later zvSetInterfaceListSource cannot change the pair in the middle
    // of a walk.
    return g_source;
}

// Where a walk's messages go: each form traces through its own tracer.
class WalkTrace
{
public:
    virtual void note(std::string const& text) = 0;
    virtual void failure(std::string const& text) = 0;
    virtual void traceList(ifaddrs* list) = 0;

protected:
    // Protected and non-virtual, so a WalkTrace is never deleted through the base.
    ~WalkTrace() = default;
};

struct WalkRequest
{
    bool skipLinkLocal;
    unsigned char family;
    bool filterByName;
    std::vector<std::string> names;
};

// Owns the list that the source gave and hands it back to the same source.
class InterfaceList
{
public:
    explicit InterfaceList(ListSource const& source) : m_source(source) {}
    ~InterfaceList()
    {
        if (m_list != nullptr)
            m_source.release(m_list);
    }
    InterfaceList(InterfaceList const&) = delete;
    InterfaceList& operator=(InterfaceList const&) = delete;

    // Returns the source's result. A list that the source set is freed by the destructor whatever
    // load returned.
    int load() { return m_source.get(&m_list); }
    ifaddrs* get() const { return m_list; }

private:
    ListSource m_source;
    ifaddrs* m_list = nullptr;
};

std::string errnoText(char const* text, int error)
{
    return text + std::to_string(error) + ".";
}

// The preferences store a chosen interface as "<name>;", so ";" ends a
// name as a blank or a comma does.
std::vector<std::string> splitNames(std::string const& text)
{
    // For example, "en0; en1," gives {"en0", "en1"}, and text made only of separators gives no
    // names.
    constexpr char kSeparators[] = " \t\r\n,;";
    std::vector<std::string> names;
    std::size_t pos = text.find_first_not_of(kSeparators);
    while (pos != std::string::npos) {
        std::size_t const end = text.find_first_of(kSeparators, pos);
        // At the end of the text, substr with npos takes the rest.
        names.push_back(text.substr(pos, end == std::string::npos ? end : end - pos));
        pos = end == std::string::npos ? end : text.find_first_not_of(kSeparators, end);
    }
    return names;
}

bool isLinkLocal(std::string const& address, int family)
{
    // Compared as text: a "169.254" prefix for IPv4, and a case-blind "fe80" prefix for any other
    // family.
    if (family == AF_INET)
        return address.starts_with("169.254");
    return address.size() >= 4 && ::strncasecmp(address.c_str(), "fe80", 4) == 0;
}

bool isCandidate(ifaddrs const* entry, unsigned char family)
{
    // The family test also passes over each interface's link-level entries.
    return entry->ifa_addr != nullptr && (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_LOOPBACK) == 0 &&
           entry->ifa_addr->sa_family == family;
}

bool passesNameFilter(ifaddrs const* entry, WalkRequest const& request, WalkTrace& trace)
{
    if (!request.filterByName)
        return true;
    if (entry->ifa_name == nullptr) {
        trace.note("pCurInterfaceAddr->ifa_name is NULL - skipping interface.");
        return false;
    }
    if (std::find(request.names.begin(), request.names.end(), entry->ifa_name) == request.names.end()) {
        trace.note(std::string("Skipping interface '") + entry->ifa_name + "' - not in list.");
        return false;
    }
    return true;
}

void take(std::string const& address, int family, std::vector<std::string>& taken, WalkTrace& trace)
{
    // The first address is traced as the chosen one, and later ones with their index; for example,
    // the second is IPAddr[1].
    if (taken.empty())
        trace.note("strLocalIPAddress = '" + address + "'.");
    else
        trace.note(std::string("Machine has more than one ") + zvFamilyName(family) + " Address. IPAddr[" +
                   std::to_string(taken.size()) + "] = '" + address + "'.");
    taken.push_back(address);
}

// One entry of the walk; false when its address could not be made text.
bool visitEntry(ifaddrs const* entry, WalkRequest const& request, WalkTrace& trace, std::vector<std::string>& taken)
{
    // Entries of another family, or down, loopback or without an address, count as handled, not as
    // failures.
    if (!isCandidate(entry, request.family))
        return true;
    std::string address;
    // Conversion comes before the name filter, so an unconvertible address on an interface outside
    // the list still counts as a failure.
    if (!zvAddressText(entry->ifa_addr, address)) {
        int const ntopErrno = errno;
        trace.failure(std::string("inet_ntop(") + zvFamilyName(request.family) +
                      ") failed. errno = " + std::to_string(ntopErrno) + " ifa_name = '" +
                      (entry->ifa_name ? entry->ifa_name : "NULL") + "'.");
        return false;
    }
    if (!passesNameFilter(entry, request, trace))
        return true;
    if (request.skipLinkLocal && isLinkLocal(address, request.family))
        trace.note("Skipping link-local address '" + address + "'.");
    else
        take(address, request.family, taken, trace);
    return true;
}

// The interface walk shared by every form: the addresses taken, in list order.
bool walkInterfaces(WalkRequest const& request, WalkTrace& trace, std::vector<std::string>& taken)
{
    trace.note(std::string("bSkipLinkLocalAddr = ") + (request.skipLinkLocal ? "true" : "false"));
    trace.note("uchAddrFamilyReq = " + std::to_string(request.family));
    InterfaceList list(currentSource());
    int const rc = list.load();
    // errno is read right after load, before any tracing. It is reported both for a failed call
    // and for a success with a null list.
    int const loadErrno = errno;
    if (rc != 0) {
        trace.failure(errnoText("getifaddrs() failed. errno = ", loadErrno));
        return false;
    }
    if (list.get() == nullptr) {
        trace.failure(errnoText("pInterfaceAddressList == NULL. errno = ", loadErrno));
        return false;
    }
    bool ntopFailed = false;
    for (ifaddrs const* entry = list.get(); entry != nullptr; entry = entry->ifa_next)
        ntopFailed = !visitEntry(entry, request, trace, taken) || ntopFailed;
    // The full list is traced only to explain a failure or an empty result.
    if (ntopFailed || taken.empty())
        trace.traceList(list.get());
    return !taken.empty();
}

class MacWalkTrace final : public WalkTrace
{
public:
    explicit MacWalkTrace(zvCFunctionTracer& tracer) : m_tracer(tracer) {}
    void note(std::string const& text) override { m_tracer.Trace(text.c_str(), true); }
    void failure(std::string const& text) override { m_tracer.Trace(text.c_str(), true); }
    void traceList(ifaddrs* list) override { zvTraceInterfaceAddrList_Mac(list); }

private:
    zvCFunctionTracer& m_tracer;
};

class CoreWalkTrace final : public WalkTrace
{
public:
    explicit CoreWalkTrace(ZVTraceFunction& tracer) : m_tracer(tracer) {}
    void note(std::string const& text) override { write(eZVSeverityTrace, text); }
    // Notes go at trace severity and failures at fatal, each as its own record.
    void failure(std::string const& text) override { write(eZVSeverityFatal, text); }
    void traceList(ifaddrs* list) override { zvTraceInterfaceAddrList(list); }

private:
    void write(ZVSeverity severity, std::string const& text)
    {
        m_tracer << severity;
        if (m_tracer.isTracing())
            m_tracer << A2Wstring(text);
        m_tracer.log();
    }

    ZVTraceFunction& m_tracer;
};

bool coreWalk(ZVTraceFunction& tracer, std::string const& strInterfaceName, bool skipLinkLocal, unsigned char family,
              std::vector<std::string>& taken)
{
    CoreWalkTrace trace(tracer);
    trace.note("strInterfaceName = '" + strInterfaceName + "'");
    // Filtering is on for any non-empty text, even separators alone, which then match no
    // interface.
    WalkRequest const request{skipLinkLocal, family, !strInterfaceName.empty(), splitNames(strInterfaceName)};
    return walkInterfaces(request, trace, taken);
}

std::string macAddressText(sockaddr_ll const* link)
{
    // Twelve hex digits and the NUL.
    char text[13];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", link->sll_addr[0], link->sll_addr[1],
                  link->sll_addr[2], link->sll_addr[3], link->sll_addr[4], link->sll_addr[5]);
    return text;
}

// The six-byte link-level address of the first entry named exactly name.
sockaddr_ll const* findLinkAddress(ifaddrs const* list, std::string const& name)
{
    for (ifaddrs const* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr || name != entry->ifa_name || entry->ifa_addr == nullptr ||
            entry->ifa_addr->sa_family != AF_PACKET)
            continue;
        auto const link = reinterpret_cast<sockaddr_ll const*>(entry->ifa_addr);
        // Only a six-byte link address is taken; an entry with another length is passed over and
        // the search goes on.
        if (link->sll_halen == 6)
            return link;
    }
    return nullptr;
}

} // namespace

void zvSetInterfaceListSource(zvGetIfAddrsFunction get, zvFreeIfAddrsFunction release)
{
    std::lock_guard<std::mutex> const lock(g_sourceLock);
    // Both functions or neither: a single null restores the real pair, so a list is never freed by
    // a function that did not make it.
    g_source = get != nullptr && release != nullptr ? ListSource{get, release} : ListSource{};
}

bool zvGetLocalIPAddress_Mac(CFStringRef& address, bool bSkipLinkLocalAddr, unsigned char uchAddrFamilyReq,
                             unsigned long* count)
{
    bool result = false;
    zvCFunctionTracer tracer("zvGetLocalIPAddress_Mac", &result, zvCFunctionTracer::eZVRetBool);
    MacWalkTrace trace(tracer);
    std::vector<std::string> taken;
    // The Mac form filters by no name.
    result = walkInterfaces(WalkRequest{bSkipLinkLocalAddr, uchAddrFamilyReq, false, {}}, trace, taken);
    if (result)
        address = CFStringCreateWithCString(nullptr, taken.front().c_str(), kCFStringEncodingMacRoman);
    if (count != nullptr)
        *count = taken.size();
    return result;
}

bool zvGetLocalIPAddress(std::string& strLocalIPAddress, std::string const& strInterfaceName, bool bSkipLinkLocalAddr,
                         unsigned char uchAddrFamilyReq, std::vector<std::string>* list)
{
    bool result = false;
    ZVTraceFunction tracer(L"zvGetLocalIPAddress(str)", eFuncRetBoolAlpha, &result, true);
    strLocalIPAddress.clear();
    std::vector<std::string> taken;
    result = coreWalk(tracer, strInterfaceName, bSkipLinkLocalAddr, uchAddrFamilyReq, taken);
    if (result)
        strLocalIPAddress = taken.front();
    if (list != nullptr)
        list->insert(list->end(), taken.begin(), taken.end());
    return result;
}

bool zvGetLocalIPAddress(std::wstring& strLocalIPAddress, std::string const& strInterfaceName, bool bSkipLinkLocalAddr,
                         unsigned char uchAddrFamilyReq, std::vector<std::wstring>* list)
{
    bool result = false;
    ZVTraceFunction tracer(L"zvGetLocalIPAddress(wstr)", eFuncRetBoolAlpha, &result, true);
    strLocalIPAddress.clear();
    std::vector<std::string> taken;
    result = coreWalk(tracer, strInterfaceName, bSkipLinkLocalAddr, uchAddrFamilyReq, taken);
    if (result)
        strLocalIPAddress = A2Wstring(taken.front());
    if (list != nullptr)
        for (std::string const& address : taken)
            list->push_back(A2Wstring(address));
    return result;
}

int zvGetInterfaceMACAddr(std::string const& strInterfaceName, std::string& mac, int* error)
{
    int result = -1;
    zvCFunctionTracer tracer("zvGetInterfaceMACAddr", &result, zvCFunctionTracer::eZVRetInt);
    if (strInterfaceName.empty()) {
        tracer.Trace("strInterfaceName is empty().", true);
        return result;
    }
    InterfaceList list(currentSource());
    // rc is the source's return value; a success that gave a null list results in -1.
    if (int const rc = list.load(); rc != 0 || list.get() == nullptr) {
        if (error != nullptr)
            *error = errno;
        return result = rc != 0 ? rc : -1;
    }
    // No matching entry leaves result at -1 and mac unchanged.
    if (sockaddr_ll const* link = findLinkAddress(list.get(), strInterfaceName)) {
        mac = macAddressText(link);
        result = 0;
        tracer.TracePrintf("MAC address found. ifa_name = '%s' MACaddr = '%s'.", strInterfaceName.c_str(), mac.c_str());
    }
    return result;
}

std::vector<std::string> zvGetInterfaceNames()
{
    std::vector<std::string> names;
    InterfaceList list(currentSource());
    // A failed load gives the same empty vector as a machine with no usable interfaces.
    if (list.load() != 0)
        return names;
    for (ifaddrs const* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr || (entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        // An interface appears once for each of its addresses, so repeats are dropped and
        // first-seen order is kept.
        if (std::find(names.begin(), names.end(), entry->ifa_name) == names.end())
            names.emplace_back(entry->ifa_name);
    }
    return names;
}
